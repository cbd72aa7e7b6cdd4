#include <string>
#include <vector>

#include "application/remote_service.hpp"
#include "commands/bindings.hpp"
#include "domain/arguments.hpp"
#include "infrastructure/git_operation.hpp"

namespace wrenlock {

template <>
struct ArgDecoder<OperationKind> {
    static std::expected<OperationKind, std::string> decode(const Json& j) {
        return decode_enum<OperationKind>(j, {{"none", OperationKind::None},
                                              {"merge", OperationKind::Merge},
                                              {"rebase", OperationKind::Rebase},
                                              {"cherryPick", OperationKind::CherryPick},
                                              {"revert", OperationKind::Revert}});
    }
};

namespace {

const char* operation_name(OperationKind kind) {
    switch (kind) {
        case OperationKind::Merge:
            return "merge";
        case OperationKind::Rebase:
            return "rebase";
        case OperationKind::CherryPick:
            return "cherryPick";
        case OperationKind::Revert:
            return "revert";
        case OperationKind::None:
            break;
    }
    return "none";
}

using OperationStep = std::expected<void, GitError> (*)(std::string_view, OperationKind);

// Acts only while the repository is still in the state the user was shown.
CommandOutcome run_if_current(const std::string& path, OperationKind shown, OperationStep step) {
    if (auto ok = check_repository_path(path); !ok) return std::unexpected(ok.error());
    auto detected = detect_operation_state(path);
    if (!detected) return std::unexpected(map_git_error(std::move(detected.error())));
    if (*detected != shown) return Json(nullptr);
    if (auto done = step(path, *detected); !done)
        return std::unexpected(map_git_error(std::move(done.error())));
    return Json(nullptr);
}

}  // namespace

void install_operation_commands(CommandTable& table, const Environment& env) {
    (void)env;
    // The network subsystem registers its own; the registry keeps whichever comes first.
    table.services().add(std::make_shared<RemoteService>());
    const auto remotes = [] { return std::vector<RoleSpec>{role<RemoteService>("remotes")}; };

    table.bind(CommandDef{"repository_operation",
                          remotes(),
                          {arg<std::string>("path")},
                          [](const Call& call) -> CommandOutcome {
                              const auto& path = call.arg<std::string>("path");
                              if (auto ok = check_repository_path(path); !ok)
                                  return std::unexpected(ok.error());
                              auto kind = detect_operation_state(path);
                              if (!kind)
                                  return std::unexpected(map_git_error(std::move(kind.error())));
                              return Json(operation_name(*kind));
                          }});

    table.bind(CommandDef{"abort_operation",
                          remotes(),
                          {arg<std::string>("path"), arg<OperationKind>("operation")},
                          [](const Call& call) -> CommandOutcome {
                              const auto& path = call.arg<std::string>("path");
                              if (auto ok = check_repository_path(path); !ok)
                                  return std::unexpected(ok.error());
                              const auto shown = call.arg<OperationKind>("operation");
                              if (shown == OperationKind::None) return Json(nullptr);
                              return run_if_current(path, shown, abort_operation_git);
                          }});

    table.bind(CommandDef{"continue_operation",
                          remotes(),
                          {arg<std::string>("path"), arg<OperationKind>("operation")},
                          [](const Call& call) -> CommandOutcome {
                              return run_if_current(call.arg<std::string>("path"),
                                                    call.arg<OperationKind>("operation"),
                                                    continue_operation_git);
                          }});

    table.bind(CommandDef{"skip_operation",
                          remotes(),
                          {arg<std::string>("path"), arg<OperationKind>("operation")},
                          [](const Call& call) -> CommandOutcome {
                              return run_if_current(call.arg<std::string>("path"),
                                                    call.arg<OperationKind>("operation"),
                                                    skip_operation_git);
                          }});
}

}  // namespace wrenlock
