#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "core/git_error.hpp"

namespace wrenlock {

// The operation in progress in a repository, as git's own state files show it.
enum class OperationKind : std::uint8_t { None, Merge, Rebase, CherryPick, Revert };

// The name's `--git-path` exists (following symbolic links).
std::expected<bool, GitError> git_path_exists(std::string_view repository, std::string_view name);

std::expected<OperationKind, GitError> detect_operation_state(std::string_view repository);

// `kind` must not be None.
std::expected<void, GitError> abort_operation_git(std::string_view repository, OperationKind kind);
std::expected<void, GitError> continue_operation_git(std::string_view repository,
                                                     OperationKind kind);
std::expected<void, GitError> skip_operation_git(std::string_view repository, OperationKind kind);

// The scratch folder as an absolute path: git runs the sequence editor and the exec lines from
// the top of the work tree, so a path relative to our working directory would not reach it.
std::expected<std::filesystem::path, GitError> rebase_scratch_folder(std::string_view path);

// Removes the scratch folder, ignoring failures. Only a non-empty path whose last component is
// the scratch folder's name is touched, and symbolic links are removed, never followed.
void remove_scratch_folder(const std::filesystem::path& folder);

// Removes the interactive rebase's scratch folder once nothing is in progress; never fails.
void remove_rebase_scratch(std::string_view repository);

}  // namespace wrenlock
