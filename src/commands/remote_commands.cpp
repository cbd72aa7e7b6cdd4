/*
 * Starts clone, fetch, pull and push through RemoteService and lets a caller cancel one of them.
 * The caller supplies an operation id with each start, and cancel_remote_command takes such an id
 * to name the operation to stop. The call's events are passed along with each operation, and
 * credentials are optional throughout.
 */
#include <string>

#include "application/remote_service.hpp"
#include "application/workspace_service.hpp"
#include "commands/command_bodies.hpp"

namespace wrenlock {

CommandOutcome clone_repository_command(const Call& call, const CloneRequestDto& request,
                                        const OptionalCredentials& credentials,
                                        const std::string& operation_id) {
    // Clone alone also needs the WorkspaceService, and it alone returns data: a summary.
    auto summary = run_clone(call.service<WorkspaceService>(), call.service<RemoteService>(),
                             call.events(), request, credentials, operation_id);
    // The error is passed on as it is, with no map_git_error step.
    if (!summary) return std::unexpected(std::move(summary.error()));
    return Json(*summary);
}

CommandOutcome fetch_remotes_command(const Call& call, const std::string& path,
                                     const OptionalCredentials& credentials,
                                     const std::string& operation_id) {
    return null_or_error(
        run_fetch(call.service<RemoteService>(), call.events(), path, credentials, operation_id));
}

CommandOutcome pull_branch_command(const Call& call, const std::string& path, PullMode mode,
                                   const OptionalCredentials& credentials,
                                   const std::string& operation_id) {
    return null_or_error(run_pull(call.service<RemoteService>(), call.events(), path, mode,
                                  credentials, operation_id));
}

CommandOutcome push_branch_command(const Call& call, const std::string& path,
                                   const PushRequestDto& request,
                                   const OptionalCredentials& credentials,
                                   const std::string& operation_id) {
    return null_or_error(run_push(call.service<RemoteService>(), call.events(), path, request,
                                  credentials, operation_id));
}

CommandOutcome cancel_remote_command(const Call& call, const std::string& operation_id) {
    call.service<RemoteService>().cancel(operation_id);
    // The answer is null whatever the id was, so it does not tell the caller whether an operation
    // was really stopped.
    return Json(nullptr);
}

}  // namespace wrenlock
