/*
 * Binds the history rewriting and conflict commands to the functions that do the git work, without
 * using any shared service from the call. The two reading commands turn a git error into an
 * application error and a result into Json. The writing commands pass their result through
 * null_or_error, so they hand no data of their own back.
 */
#include <string>
#include <vector>

#include "commands/command_bodies.hpp"
#include "domain/conflict.hpp"
#include "domain/history_ops.hpp"
#include "infrastructure/git_conflicts.hpp"
#include "infrastructure/git_history_ops.hpp"

namespace wrenlock {

CommandOutcome rebase_candidates_command(const Call&, const std::string& path,
                                         const CommitId& from) {
    auto listing = list_rebase_candidates(path, from.id);
    // The error must be dealt with before the listing is dereferenced: reading the value of an
    // expected that holds an error is undefined behaviour.
    if (!listing) return std::unexpected(map_git_error(std::move(listing.error())));
    return Json(*listing);
}

// Here from and head are plain strings, not CommitId as in rebase_candidates_command, so the
// parameter types do not mark them as commit ids.
CommandOutcome run_interactive_rebase_command(const Call&, const std::string& path,
                                              const std::string& from, const std::string& head,
                                              const std::vector<RebaseStepDto>& steps) {
    return null_or_error(plan_interactive_rebase(path, from, head, steps));
}

CommandOutcome reword_commit_command(const Call&, const std::string& path,
                                     const std::string& commit, const std::string& head,
                                     const std::string& subject, const std::string& body) {
    return null_or_error(reword_commit_impl(path, commit, head, subject, body));
}

CommandOutcome read_conflict_command(const Call&, const std::string& path,
                                     const std::string& file) {
    auto state = read_conflict_entries(path, file);
    if (!state) return std::unexpected(map_git_error(std::move(state.error())));
    // The entries are not sent raw: conflict_side_view reduces them first to the form the caller
    // gets.
    return Json(conflict_side_view(*state));
}

CommandOutcome resolve_conflict_side_command(const Call&, const std::string& path,
                                             const std::string& file, ConflictSide side) {
    return null_or_error(take_conflict_side(path, file, side));
}

CommandOutcome apply_conflict_resolution_command(const Call&, const std::string& path,
                                                 const std::string& file,
                                                 const std::vector<ConflictChoice>& choices,
                                                 const std::string& fingerprint) {
    // The choices and the fingerprint are passed on untouched; this layer compares neither with
    // the file.
    return null_or_error(write_conflict_resolution(path, file, choices, fingerprint));
}

}  // namespace wrenlock
