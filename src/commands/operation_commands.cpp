/*
 * Reports which multi-step git operation a repository is in and lets the user abort, continue or
 * skip it. The three acting commands share run_if_current, which detects the state again and calls
 * the given git step only when it matches the kind the caller passed.
 */
#include <string>
#include <vector>

#include "commands/command_bodies.hpp"
#include "infrastructure/git_operation.hpp"

namespace wrenlock {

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
    // Reached for None, which leaves the switch by break, so the caller gets a name and not null
    // when nothing is in progress.
    return "none";
}

using OperationStep = std::expected<void, GitError> (*)(std::string_view, OperationKind);

// Acts only while the repository is still in the state the user was shown.
CommandOutcome run_if_current(const std::string& path, OperationKind shown, OperationStep step) {
    auto detected = detect_operation_state(path);
    if (!detected) return std::unexpected(map_git_error(std::move(detected.error())));
    // A mismatch is answered with null, just like success. If the user was shown a merge and a
    // rebase is now found, no step runs and no error is raised.
    if (*detected != shown) return Json(nullptr);
    if (auto done = step(path, *detected); !done)
        return std::unexpected(map_git_error(std::move(done.error())));
    return Json(nullptr);
}

}  // namespace

CommandOutcome repository_operation_command(const Call&, const std::string& path) {
    auto kind = detect_operation_state(path);
    if (!kind) return std::unexpected(map_git_error(std::move(kind.error())));
    return Json(operation_name(*kind));
}

CommandOutcome abort_operation_command(const Call&, const std::string& path,
                                       OperationKind operation) {
    // Without this return, None would match a repository with nothing in progress and
    // abort_operation_git would be called for it.
    if (operation == OperationKind::None) return Json(nullptr);
    return run_if_current(path, operation, abort_operation_git);
}

CommandOutcome continue_operation_command(const Call&, const std::string& path,
                                          OperationKind operation) {
    return run_if_current(path, operation, continue_operation_git);
}

CommandOutcome skip_operation_command(const Call&, const std::string& path,
                                      OperationKind operation) {
    return run_if_current(path, operation, skip_operation_git);
}

}  // namespace wrenlock
