#include <memory>
#include <optional>
#include <string>

#include "application/remote_service.hpp"
#include "commands/bindings.hpp"
#include "commands/remote_arguments.hpp"
#include "commands/services.hpp"
#include "core/text.hpp"
#include "domain/arguments.hpp"
#include "domain/ref_name.hpp"
#include "domain/remote.hpp"
#include "infrastructure/git_extras.hpp"
#include "infrastructure/git_remote.hpp"

namespace wrenlock {

namespace {

using Check = std::expected<void, AppError>;

Json id_or_null(const std::optional<ObjectId>& id) {
    return id ? Json(short_object_id(*id)) : Json(nullptr);
}

Json text_or_null(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

// The network commands of the extras never hand credentials to the user's helpers.
CommandOutcome run_lfs_pull(RemoteService& service, EventSink& events, const std::string& path,
                            const std::optional<CredentialsDto>& credentials,
                            const std::string& operation_id) {
    if (auto ok = check_repository_path(path); !ok) return std::unexpected(ok.error());
    if (auto ok = check_credentials(credentials); !ok) return std::unexpected(ok.error());
    // Registered before the filter check, so a cancel sent meanwhile stops the pull before
    // it starts.
    OperationRegistration registration(service, operation_id);
    if (auto filter = ensure_lfs_filter(path); !filter) return null_or_error(std::move(filter));
    RemoteProgressEmitter emitter(events, operation_id);
    const RemoteRunOptions options{registration.flag(), emitter.callback(),
                                   credentials ? &*credentials : nullptr};
    return null_or_error(run_remote_command(path, lfs_pull_arguments(), options));
}

CommandOutcome run_submodule_update(RemoteService& service, EventSink& events,
                                    const std::string& path, const std::string& submodule,
                                    const std::optional<CredentialsDto>& credentials,
                                    const std::string& operation_id) {
    if (auto ok = check_path_argument(submodule); !ok) return std::unexpected(ok.error());
    if (auto ok = check_repository_path(path); !ok) return std::unexpected(ok.error());
    if (auto ok = check_credentials(credentials); !ok) return std::unexpected(ok.error());
    return null_or_error(run_remote_operation(service, events, operation_id, path,
                                              submodule_update_arguments(submodule), credentials));
}

Check check_remote_name(const std::string& name) {
    if (!validate_ref_name(name)) return std::unexpected(AppError(ErrorCode::InvalidName));
    return {};
}

// The URL git receives: trimmed.
std::expected<std::string, AppError> checked_remote_url(const std::string& url) {
    std::string trimmed(trim_unicode(url));
    if (!validate_remote_url(trimmed))
        return std::unexpected(AppError(ErrorCode::InvalidRemoteUrl));
    return trimmed;
}

Json lfs_status_dto(const LfsStatus& status) {
    return Json{{"installed", status.installed}, {"patterns", status.patterns}};
}

Json worktrees_dto(const std::vector<WorktreeEntry>& entries) {
    Json out = Json::array();
    for (const auto& e : entries)
        out.push_back(Json{{"path", e.path},
                           {"shortId", id_or_null(e.head)},
                           {"branch", text_or_null(e.branch)},
                           {"isCurrent", e.is_current},
                           {"isMain", e.is_main},
                           {"locked", e.locked},
                           {"missing", e.missing}});
    return out;
}

Json submodules_dto(const std::vector<SubmoduleEntry>& entries) {
    Json out = Json::array();
    for (const auto& e : entries)
        out.push_back(Json{{"path", e.path},
                           {"shortId", id_or_null(e.id)},
                           {"state", submodule_state_name(e.state)}});
    return out;
}

}  // namespace

void install_extras_commands(CommandTable& table, const Environment& env) {
    (void)env;
    table.services().add(std::make_shared<ExtrasService>());
    const auto extras = [] { return std::vector<RoleSpec>{role<ExtrasService>("extras")}; };
    // Registered by the remote commands, which are installed first.
    const auto remotes = [] { return std::vector<RoleSpec>{role<RemoteService>("remotes")}; };

    table.bind(CommandDef{
        "submodules", extras(), {arg<std::string>("path")}, [](const Call& call) -> CommandOutcome {
            const auto& path = call.arg<std::string>("path");
            if (auto ok = check_repository_path(path); !ok) return std::unexpected(ok.error());
            auto entries = list_submodules(path);
            if (!entries) return std::unexpected(map_git_error(std::move(entries.error())));
            return submodules_dto(*entries);
        }});

    table.bind(CommandDef{
        "update_submodule",
        remotes(),
        {arg<std::string>("path"), arg<std::string>("submodule"),
         optional_arg<CredentialsDto>("credentials"), arg<std::string>("operationId")},
        [](const Call& call) -> CommandOutcome {
            return run_submodule_update(
                call.service<RemoteService>(), call.events(), call.arg<std::string>("path"),
                call.arg<std::string>("submodule"), call.opt<CredentialsDto>("credentials"),
                call.arg<std::string>("operationId"));
        }});

    table.bind(CommandDef{
        "worktrees", extras(), {arg<std::string>("path")}, [](const Call& call) -> CommandOutcome {
            const auto& path = call.arg<std::string>("path");
            if (auto ok = check_repository_path(path); !ok) return std::unexpected(ok.error());
            auto entries = list_worktrees(path);
            if (!entries) return std::unexpected(map_git_error(std::move(entries.error())));
            return worktrees_dto(*entries);
        }});

    table.bind(CommandDef{"add_worktree",
                          extras(),
                          {arg<std::string>("path"), arg<std::string>("target"),
                           arg<std::string>("branch"), arg<bool>("createBranch")},
                          [](const Call& call) -> CommandOutcome {
                              const auto& target = call.arg<std::string>("target");
                              const auto& branch = call.arg<std::string>("branch");
                              const auto& path = call.arg<std::string>("path");
                              if (auto ok = check_worktree_target(target); !ok)
                                  return std::unexpected(ok.error());
                              if (!validate_ref_name(branch))
                                  return std::unexpected(AppError(ErrorCode::InvalidName));
                              if (auto ok = check_repository_path(path); !ok)
                                  return std::unexpected(ok.error());
                              return null_or_error(
                                  add_worktree_git(path, trim_unicode(target), branch,
                                                   call.arg<bool>("createBranch")));
                          }});

    table.bind(CommandDef{
        "remove_worktree",
        extras(),
        {arg<std::string>("path"), arg<std::string>("target"), arg<bool>("force")},
        [](const Call& call) -> CommandOutcome {
            const auto& target = call.arg<std::string>("target");
            const auto& path = call.arg<std::string>("path");
            if (auto ok = check_worktree_target(target); !ok) return std::unexpected(ok.error());
            if (auto ok = check_repository_path(path); !ok) return std::unexpected(ok.error());
            // Removed as received: git matches the folder it recorded.
            return null_or_error(remove_worktree_git(path, target, call.arg<bool>("force")));
        }});

    table.bind(CommandDef{
        "lfs_status", extras(), {arg<std::string>("path")}, [](const Call& call) -> CommandOutcome {
            const auto& path = call.arg<std::string>("path");
            if (auto ok = check_repository_path(path); !ok) return std::unexpected(ok.error());
            return lfs_status_dto(read_lfs_status(path));
        }});

    table.bind(CommandDef{"lfs_track",
                          extras(),
                          {arg<std::string>("path"), arg<std::string>("pattern")},
                          [](const Call& call) -> CommandOutcome {
                              auto pattern = check_lfs_pattern(call.arg<std::string>("pattern"));
                              if (!pattern) return std::unexpected(pattern.error());
                              const auto& path = call.arg<std::string>("path");
                              if (auto ok = check_repository_path(path); !ok)
                                  return std::unexpected(ok.error());
                              return null_or_error(run_lfs_track(path, *pattern));
                          }});

    table.bind(CommandDef{"lfs_untrack",
                          extras(),
                          {arg<std::string>("path"), arg<std::string>("pattern")},
                          [](const Call& call) -> CommandOutcome {
                              auto pattern = check_lfs_pattern(call.arg<std::string>("pattern"));
                              if (!pattern) return std::unexpected(pattern.error());
                              const auto& path = call.arg<std::string>("path");
                              if (auto ok = check_repository_path(path); !ok)
                                  return std::unexpected(ok.error());
                              return null_or_error(run_lfs_untrack(path, *pattern));
                          }});

    table.bind(CommandDef{"lfs_pull",
                          remotes(),
                          {arg<std::string>("path"), optional_arg<CredentialsDto>("credentials"),
                           arg<std::string>("operationId")},
                          [](const Call& call) -> CommandOutcome {
                              return run_lfs_pull(call.service<RemoteService>(), call.events(),
                                                  call.arg<std::string>("path"),
                                                  call.opt<CredentialsDto>("credentials"),
                                                  call.arg<std::string>("operationId"));
                          }});

    table.bind(
        CommandDef{"add_remote",
                   remotes(),
                   {arg<std::string>("path"), arg<std::string>("name"), arg<std::string>("url")},
                   [](const Call& call) -> CommandOutcome {
                       const auto& name = call.arg<std::string>("name");
                       const auto& path = call.arg<std::string>("path");
                       if (auto ok = check_remote_name(name); !ok)
                           return std::unexpected(ok.error());
                       auto url = checked_remote_url(call.arg<std::string>("url"));
                       if (!url) return std::unexpected(url.error());
                       if (auto ok = check_repository_path(path); !ok)
                           return std::unexpected(ok.error());
                       return null_or_error(add_remote_git(path, name, *url));
                   }});

    table.bind(CommandDef{"remove_remote",
                          remotes(),
                          {arg<std::string>("path"), arg<std::string>("name")},
                          [](const Call& call) -> CommandOutcome {
                              const auto& name = call.arg<std::string>("name");
                              const auto& path = call.arg<std::string>("path");
                              if (auto ok = check_remote_name(name); !ok)
                                  return std::unexpected(ok.error());
                              if (auto ok = check_repository_path(path); !ok)
                                  return std::unexpected(ok.error());
                              return null_or_error(remove_remote_git(path, name));
                          }});

    table.bind(CommandDef{"remote_url",
                          remotes(),
                          {arg<std::string>("path"), arg<std::string>("name")},
                          [](const Call& call) -> CommandOutcome {
                              const auto& name = call.arg<std::string>("name");
                              const auto& path = call.arg<std::string>("path");
                              if (auto ok = check_remote_name(name); !ok)
                                  return std::unexpected(ok.error());
                              if (auto ok = check_repository_path(path); !ok)
                                  return std::unexpected(ok.error());
                              auto url = read_remote_url(path, name);
                              if (!url)
                                  return std::unexpected(map_git_error(std::move(url.error())));
                              return Json(*url);
                          }});

    table.bind(
        CommandDef{"set_remote_url",
                   remotes(),
                   {arg<std::string>("path"), arg<std::string>("name"), arg<std::string>("url")},
                   [](const Call& call) -> CommandOutcome {
                       const auto& name = call.arg<std::string>("name");
                       const auto& path = call.arg<std::string>("path");
                       if (auto ok = check_remote_name(name); !ok)
                           return std::unexpected(ok.error());
                       auto url = checked_remote_url(call.arg<std::string>("url"));
                       if (!url) return std::unexpected(url.error());
                       if (auto ok = check_repository_path(path); !ok)
                           return std::unexpected(ok.error());
                       return null_or_error(set_remote_url_git(path, name, *url));
                   }});
}

}  // namespace wrenlock
