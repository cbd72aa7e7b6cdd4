#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git_error.hpp"
#include "domain/working_tree.hpp"
#include "infrastructure/git_cli.hpp"

namespace wrenlock {

// One status run, then at most one count run per list (none for an empty list or one longer
// than kWorkingChangesLimit); both lists are capped, their totals kept.
std::expected<WorkingChanges, GitError> read_working_changes(std::string_view path);

// Line counts of the index against HEAD (`staged`) or of the work tree against the index.
std::expected<ChangeCounts, GitError> list_working_changes(std::string_view path, bool staged);

// Runs `base` followed by each batch of `paths` in turn; stops at the first failure, leaving
// the earlier batches applied. No paths: nothing runs.
std::expected<void, GitError> run_in_path_batches(std::string_view path, const GitArgs& base,
                                                  const std::vector<std::string>& paths);

// False when HEAD does not resolve yet (no commit); other failures are errors.
std::expected<bool, GitError> head_exists(std::string_view path);

std::expected<void, GitError> stage_all(std::string_view path);
std::expected<void, GitError> stage_paths(std::string_view path,
                                          const std::vector<std::string>& paths);
// Empty `paths` with `all` false does nothing; `all` unstages everything ("." as the one path).
std::expected<void, GitError> unstage_paths(std::string_view path, bool all,
                                            const std::vector<std::string>& paths);
// Restores the tracked files from the index, then, only if that worked, deletes the untracked.
std::expected<void, GitError> discard_paths(std::string_view path,
                                            const std::vector<std::string>& tracked,
                                            const std::vector<std::string>& untracked);

// The full message of HEAD without its trailing white space, or nothing before the first commit.
std::expected<std::optional<std::string>, GitError> read_last_commit_message(std::string_view path);

// Commits what is staged with `message` (fed on standard input), amending HEAD when asked.
std::expected<void, GitError> commit_staged(std::string_view path, std::string_view message,
                                            bool amend);

}  // namespace wrenlock
