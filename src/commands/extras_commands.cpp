/*
 * Runs the commands for submodules, worktrees, LFS and remotes. The listing commands read records
 * from the git layer and shape them into Json through the small helpers at the top, where absent
 * values become null. Commands that only change something end in null_or_error, so success carries
 * no data. The two that take credentials and an operation id, the submodule update and the LFS
 * pull, also use the RemoteService and the call's events.
 */
#include <memory>
#include <optional>
#include <string>

#include "application/remote_service.hpp"
#include "commands/command_bodies.hpp"
#include "core/text.hpp"
#include "domain/remote.hpp"
#include "infrastructure/git_extras.hpp"
#include "infrastructure/git_remote.hpp"

namespace wrenlock {

namespace {

Json id_or_null(const std::optional<ObjectId>& id) {
    // An absent id is sent as null, so the key is present in every entry and readers need not test
    // for it.
    return id ? Json(short_object_id(*id)) : Json(nullptr);
}

Json text_or_null(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

Json lfs_status_dto(const LfsStatus& status) {
    return Json{{"installed", status.installed}, {"patterns", status.patterns}};
}

Json worktrees_dto(const std::vector<WorktreeEntry>& entries) {
    // Starts as an explicit array, so an empty list is written as [] and not as null.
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
    // An explicit array here too: a repository without submodules answers [].
    Json out = Json::array();
    for (const auto& e : entries)
        out.push_back(Json{{"path", e.path},
                           {"shortId", id_or_null(e.id)},
                           {"state", submodule_state_name(e.state)}});
    return out;
}

}  // namespace

CommandOutcome submodules_command(const Call&, const std::string& path) {
    auto entries = list_submodules(path);
    // The list readers fail with a git error, which has to be mapped before it can be returned as
    // the outcome's error.
    if (!entries) return std::unexpected(map_git_error(std::move(entries.error())));
    return submodules_dto(*entries);
}

// The network commands of the extras never hand credentials to the user's helpers.
CommandOutcome update_submodule_command(const Call& call, const std::string& path,
                                        const std::string& submodule,
                                        const OptionalCredentials& credentials,
                                        const std::string& operation_id) {
    // The whole run is delegated to run_remote_operation, which receives the service, the events
    // and the operation id. Only the git arguments are specific to submodules, so lfs_pull_command
    // differs by spelling out its steps to fit a check between them.
    return null_or_error(run_remote_operation(call.service<RemoteService>(), call.events(),
                                              operation_id, path,
                                              submodule_update_arguments(submodule), credentials));
}

CommandOutcome worktrees_command(const Call&, const std::string& path) {
    auto entries = list_worktrees(path);
    if (!entries) return std::unexpected(map_git_error(std::move(entries.error())));
    return worktrees_dto(*entries);
}

CommandOutcome add_worktree_command(const Call&, const std::string& path, const std::string& target,
                                    const std::string& branch, bool create_branch) {
    // Only the target folder is trimmed of surrounding white space. The branch name goes on as
    // received, and create_branch is passed along for add_worktree_git to act on.
    return null_or_error(add_worktree_git(path, trim_unicode(target), branch, create_branch));
}

CommandOutcome remove_worktree_command(const Call&, const std::string& path,
                                       const std::string& target, bool force) {
    // Removed as received: git matches the folder it recorded.
    return null_or_error(remove_worktree_git(path, target, force));
}

CommandOutcome lfs_status_command(const Call&, const std::string& path) {
    // Has no error branch, because read_lfs_status returns a plain status and not an expected
    // value.
    return lfs_status_dto(read_lfs_status(path));
}

CommandOutcome lfs_track_command(const Call&, const std::string& path, const std::string& pattern) {
    return null_or_error(run_lfs_track(path, pattern));
}

CommandOutcome lfs_untrack_command(const Call&, const std::string& path,
                                   const std::string& pattern) {
    return null_or_error(run_lfs_untrack(path, pattern));
}

CommandOutcome lfs_pull_command(const Call& call, const std::string& path,
                                const OptionalCredentials& credentials,
                                const std::string& operation_id) {
    // Registered before the filter check, so a cancel sent meanwhile stops the pull before
    // it starts.
    OperationRegistration registration(call.service<RemoteService>(), operation_id);
    // A failed check returns before the emitter exists and before the pull is run. The
    // registration is a local object, so it ends with this return as well.
    if (auto filter = ensure_lfs_filter(path); !filter) return null_or_error(std::move(filter));
    // The emitter and the registration are named locals because the options below take their
    // callback and flag from them. Both must live until run_remote_command has returned; a
    // temporary would be gone before the pull starts.
    RemoteProgressEmitter emitter(call.events(), operation_id);
    // The credentials are lent as a pointer into the caller's optional, null when none were given.
    // The options must therefore not outlive this call.
    const RemoteRunOptions options{registration.flag(), emitter.callback(),
                                   credentials ? &*credentials : nullptr};
    return null_or_error(run_remote_command(path, lfs_pull_arguments(), options));
}

CommandOutcome add_remote_command(const Call&, const std::string& path, const std::string& name,
                                  const std::string& url) {
    return null_or_error(add_remote_git(path, name, url));
}

CommandOutcome remove_remote_command(const Call&, const std::string& path,
                                     const std::string& name) {
    return null_or_error(remove_remote_git(path, name));
}

CommandOutcome remote_url_command(const Call&, const std::string& path, const std::string& name) {
    auto url = read_remote_url(path, name);
    // Reading a URL can fail with a git error, so it is mapped as in the list commands;
    // null_or_error would not fit, since success has a value to return.
    if (!url) return std::unexpected(map_git_error(std::move(url.error())));
    return Json(*url);
}

CommandOutcome set_remote_url_command(const Call&, const std::string& path, const std::string& name,
                                      const std::string& url) {
    return null_or_error(set_remote_url_git(path, name, url));
}

}  // namespace wrenlock
