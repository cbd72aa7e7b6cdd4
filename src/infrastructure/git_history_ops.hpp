#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/app_error.hpp"
#include "core/git_error.hpp"
#include "core/object_id.hpp"
#include "domain/history_ops.hpp"
#include "infrastructure/git_operation.hpp"

namespace wrenlock {

// Every commit from `from` up to HEAD on the current branch, newest first (five git runs).
std::expected<RebaseCandidates, GitError> list_rebase_candidates(std::string_view path,
                                                                 const ObjectId& from);

// The commits of HEAD that its upstream lacks, less those reachable from `base` (never candidates,
// and on a branch far ahead of its upstream by far the most); nothing when there is no usable
// upstream.
std::optional<std::unordered_set<ObjectId>> read_unpushed_commits(
    std::string_view path, const std::optional<ObjectId>& base = std::nullopt);

// Prepares the scratch folder and runs git's interactive rebase with the prepared todo.
std::expected<void, GitError> rebase_interactively(std::string_view path,
                                                   const std::optional<ObjectId>& base,
                                                   std::span<const RebaseStep> steps);

// Every check, then the rebase.
std::expected<void, AppError> plan_interactive_rebase(std::string_view path, std::string_view from,
                                                      std::string_view head,
                                                      std::span<const RebaseStepDto> steps);

// Rewrites HEAD's message only: staged changes stay staged and out of the commit.
std::expected<void, GitError> amend_head_message(std::string_view path, std::string_view message);

std::expected<void, AppError> reword_commit_impl(std::string_view path, std::string_view commit,
                                                 std::string_view head, std::string_view subject,
                                                 std::string_view body);

}  // namespace wrenlock
