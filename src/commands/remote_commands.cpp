#include <memory>
#include <string>

#include "application/remote_service.hpp"
#include "application/workspace_service.hpp"
#include "commands/bindings.hpp"
#include "commands/remote_arguments.hpp"

namespace wrenlock {

void install_remote_commands(CommandTable& table, const Environment& env) {
    (void)env;
    table.services().add(std::make_shared<RemoteService>());
    const auto remotes = role<RemoteService>("remotes");

    table.bind(CommandDef{
        "clone_repository",
        {role<WorkspaceService>("service"), remotes},
        {arg<CloneRequestDto>("request"), optional_arg<CredentialsDto>("credentials"),
         arg<std::string>("operationId")},
        [](const Call& call) -> CommandOutcome {
            auto summary = run_clone(
                call.service<WorkspaceService>(), call.service<RemoteService>(), call.events(),
                call.arg<CloneRequestDto>("request"), call.opt<CredentialsDto>("credentials"),
                call.arg<std::string>("operationId"));
            if (!summary) return std::unexpected(std::move(summary.error()));
            return write_repository_summary(*summary);
        }});

    table.bind(CommandDef{
        "fetch_remotes",
        {remotes},
        {arg<std::string>("path"), optional_arg<CredentialsDto>("credentials"),
         arg<std::string>("operationId")},
        [](const Call& call) -> CommandOutcome {
            return null_or_error(run_fetch(
                call.service<RemoteService>(), call.events(), call.arg<std::string>("path"),
                call.opt<CredentialsDto>("credentials"), call.arg<std::string>("operationId")));
        }});

    table.bind(CommandDef{
        "pull_branch",
        {remotes},
        {arg<std::string>("path"), arg<PullMode>("mode"),
         optional_arg<CredentialsDto>("credentials"), arg<std::string>("operationId")},
        [](const Call& call) -> CommandOutcome {
            return null_or_error(run_pull(call.service<RemoteService>(), call.events(),
                                          call.arg<std::string>("path"), call.arg<PullMode>("mode"),
                                          call.opt<CredentialsDto>("credentials"),
                                          call.arg<std::string>("operationId")));
        }});

    table.bind(CommandDef{
        "push_branch",
        {remotes},
        {arg<std::string>("path"), arg<PushRequestDto>("request"),
         optional_arg<CredentialsDto>("credentials"), arg<std::string>("operationId")},
        [](const Call& call) -> CommandOutcome {
            return null_or_error(run_push(
                call.service<RemoteService>(), call.events(), call.arg<std::string>("path"),
                call.arg<PushRequestDto>("request"), call.opt<CredentialsDto>("credentials"),
                call.arg<std::string>("operationId")));
        }});

    table.bind(CommandDef{"cancel_remote",
                          {remotes},
                          {arg<std::string>("operationId")},
                          [](const Call& call) -> CommandOutcome {
                              call.service<RemoteService>().cancel(
                                  call.arg<std::string>("operationId"));
                              return Json(nullptr);
                          }});
}

}  // namespace wrenlock
