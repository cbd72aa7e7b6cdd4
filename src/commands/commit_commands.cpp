/*
 * Answers three requests about a repository's history: the details of a commit, the diff of one
 * file in it, and the blame of a file. Each command makes one call that reads and one that turns
 * the record into text. Errors from the details and blame readers go through map_git_error, while
 * the diff error is passed on as it is.
 */
#include <optional>
#include <string>

#include "commands/command_bodies.hpp"
#include "infrastructure/git_commits.hpp"

namespace wrenlock {

CommandOutcome commit_details_command(const Call&, const std::string& path,
                                      const CommitId& commit) {
    auto record = read_commit_details(path, commit.id);
    if (!record) return std::unexpected(map_git_error(std::move(record.error())));
    return CommandValue::written(commit_details_text(*record));
}

CommandOutcome file_diff_command(const Call&, const std::string& path, const std::string& commit,
                                 const std::string& file,
                                 const std::optional<std::string>& old_file, bool full) {
    // The view borrows the characters of old_file, which the caller keeps alive for the whole
    // call. An absent name stays distinct from an empty one.
    const auto old_view = old_file ? std::optional<std::string_view>(*old_file) : std::nullopt;
    auto diff = commit_file_diff(path, commit, file, old_view, full);
    if (!diff) return std::unexpected(std::move(diff.error()));
    return CommandValue::written(file_diff_text(*diff));
}

CommandOutcome file_blame_command(const Call&, const std::string& path,
                                  const std::optional<CommitId>& commit, const std::string& file) {
    // Without a commit the reader receives no id, so the choice of what to blame is left to
    // read_file_blame.
    const auto id = commit ? std::optional<ObjectId>(commit->id) : std::nullopt;
    auto blame = read_file_blame(path, id, file);
    if (!blame) return std::unexpected(map_git_error(std::move(blame.error())));
    return CommandValue::written(blame_text(*blame));
}

}  // namespace wrenlock
