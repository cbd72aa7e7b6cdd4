/*
 * Runs merges, rebases, cherry-picks and reverts, and compares two branches, each through one git
 * function. Only the merge and the comparison build an answer of their own; the other commands
 * pass their result through null_or_error. Git errors are mapped before they leave a command.
 */
#include <string>

#include "commands/command_bodies.hpp"
#include "infrastructure/git_merge_ops.hpp"

namespace wrenlock {

namespace {

Json comparison_dto(const BranchComparison& comparison) {
    // Starting from an explicit array makes a comparison without commits come out as [] rather
    // than null.
    Json commits = Json::array();
    for (const auto& c : comparison.commits) {
        Json j = Json::object();
        j["summary"] = c.summary;
        j["body"] = c.body;
        commits.push_back(std::move(j));
    }
    Json out = Json::object();
    out["commits"] = std::move(commits);
    // The total comes from its own field, not from the length of the list above, so do not derive
    // one from the other.
    out["totalCommits"] = comparison.total_commits;
    out["changedFiles"] = comparison.changed_files;
    return out;
}

}  // namespace

CommandOutcome merge_reference_command(const Call&, const std::string& path,
                                       const std::string& reference) {
    auto up_to_date = run_merge(path, reference);
    if (!up_to_date) return std::unexpected(map_git_error(std::move(up_to_date.error())));
    // The answer is inverted: run_merge reports whether the branch was already up to date, the
    // command whether the merge changed something. An up-to-date result of true is therefore sent
    // as false.
    return Json(!*up_to_date);
}

CommandOutcome rebase_onto_command(const Call&, const std::string& path,
                                   const std::string& reference) {
    return null_or_error(run_rebase_onto(path, reference));
}

CommandOutcome cherry_pick_commit_command(const Call&, const std::string& path,
                                          const CommitId& commit) {
    return null_or_error(run_cherry_pick(path, commit.id));
}

CommandOutcome revert_commit_command(const Call&, const std::string& path, const CommitId& commit) {
    return null_or_error(run_revert(path, commit.id));
}

CommandOutcome compare_branches_command(const Call&, const std::string& path,
                                        const std::string& source, const std::string& target) {
    auto comparison = read_branch_comparison(path, source, target);
    if (!comparison) return std::unexpected(map_git_error(std::move(comparison.error())));
    return comparison_dto(*comparison);
}

}  // namespace wrenlock
