/*
 * Lists the references of a repository and changes its branches, tags and stashes, one git
 * function per command. Listing returns the references as Json, while the changing commands answer
 * through null_or_error. Only stash_apply_command reads before it acts: it lists the references
 * again to check the stash entry it was given.
 */
#include <cstdint>
#include <string>

#include "commands/command_bodies.hpp"
#include "domain/repository_refs.hpp"
#include "infrastructure/git_refs.hpp"

namespace wrenlock {

CommandOutcome repository_refs_command(const Call&, const std::string& path) {
    auto refs = list_repository_refs(path);
    if (!refs) return std::unexpected(map_git_error(std::move(refs.error())));
    return Json(*refs);
}

CommandOutcome create_branch_command(const Call&, const std::string& path, const std::string& name,
                                     const CommitId& start, bool switch_to) {
    // CommitId is unwrapped here, as the git functions take the bare id.
    return null_or_error(create_branch_at(path, name, start.id, switch_to));
}

CommandOutcome switch_branch_command(const Call&, const std::string& path,
                                     const std::string& name) {
    return null_or_error(switch_to_branch(path, name));
}

CommandOutcome track_remote_branch_command(const Call&, const std::string& path,
                                           const std::string& name) {
    return null_or_error(switch_to_tracking_branch(path, name));
}

CommandOutcome rename_branch_command(const Call&, const std::string& path, const std::string& name,
                                     const std::string& new_name) {
    return null_or_error(rename_local_branch(path, name, new_name));
}

CommandOutcome delete_branch_command(const Call&, const std::string& path, const std::string& name,
                                     bool force) {
    // force is handed on as given; no check is made here of what the branch contains.
    return null_or_error(delete_local_branch(path, name, force));
}

CommandOutcome create_tag_command(const Call&, const std::string& path, const std::string& name,
                                  const CommitId& target, const std::string& message) {
    return null_or_error(create_tag_at(path, name, target.id, message));
}

CommandOutcome delete_tag_command(const Call&, const std::string& path, const std::string& name) {
    return null_or_error(delete_tag_reference(path, name));
}

CommandOutcome stash_save_command(const Call&, const std::string& path, const std::string& message,
                                  bool include_untracked) {
    return null_or_error(save_stash(path, message, include_untracked));
}

// Positions in the stash shift whenever an entry comes or goes: act only when the entry at
// `index` is still the one the user saw.
CommandOutcome stash_apply_command(const Call&, const std::string& path, std::uint32_t index,
                                   const CommitId& id, StashAction action) {
    // The list is read anew on each call, because a position remembered from an earlier listing
    // may now belong to another entry.
    auto refs = list_repository_refs(path);
    if (!refs) return std::unexpected(map_git_error(std::move(refs.error())));
    // Stays false when no entry has this index, so a stash that has gone is refused in the same
    // way as one that has moved.
    bool current = false;
    for (const auto& entry : refs->stashes) {
        if (entry.index == index) {
            // Both index and id must match. If the user saw entry A at 0 and a new stash B was
            // saved since, B is now at 0 and A at 1: the ids differ at index 0 and the call ends
            // in StaleStash.
            current = entry.id == id.id;
            break;
        }
    }
    if (!current) return std::unexpected(AppError(ErrorCode::StaleStash));
    return null_or_error(run_stash_action(path, index, action));
}

}  // namespace wrenlock
