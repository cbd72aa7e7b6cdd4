#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/git_error.hpp"
#include "domain/lfs_patterns.hpp"
#include "domain/submodule_status.hpp"
#include "domain/worktree_list.hpp"
#include "infrastructure/git_cli.hpp"

namespace wrenlock {

// What git says when its LFS extension is missing becomes this text.
inline constexpr std::string_view kLfsMissingText = "Git LFS n'est pas installé sur cette machine.";
inline constexpr std::string_view kAttributesNotRegularText =
    "Le fichier .gitattributes du dépôt n'est pas un fichier ordinaire (un lien symbolique, par "
    "exemple) : il n'est pas modifié.";

// One git-lfs sub-command in the repository.
std::expected<void, GitError> run_lfs(std::string_view path,
                                      const std::array<std::string, 4>& args);

// Installs the LFS filter in the repository's own configuration unless one is configured.
std::expected<void, GitError> ensure_lfs_filter(std::string_view path);

// `pattern` has been through check_lfs_pattern. git-lfs writes the .gitattributes of the folder
// it runs in, following a symbolic link wherever it points: when that entry exists and is not a
// regular file, both refuse with kAttributesNotRegularText and git-lfs does not run.
std::expected<void, GitError> run_lfs_track(std::string_view path, std::string_view pattern);
std::expected<void, GitError> run_lfs_untrack(std::string_view path, std::string_view pattern);

// The patterns of the repository's top-level .gitattributes (none when it is missing,
// unreadable, not UTF-8 or not a regular file), and whether git-lfs answers; git-lfs is
// asked only when there is a pattern.
LfsStatus read_lfs_status(std::string_view path);

GitArgs lfs_pull_arguments();
// `submodule` has been through validate_repo_path; it is taken literally.
GitArgs submodule_update_arguments(std::string_view submodule);

std::expected<std::vector<WorktreeEntry>, GitError> list_worktrees(std::string_view path);
// `target` as git receives it: already trimmed and checked.
std::expected<void, AppError> add_worktree_git(std::string_view path, std::string_view target,
                                               std::string_view branch, bool create_branch);
std::expected<void, GitError> remove_worktree_git(std::string_view path, std::string_view target,
                                                  bool force);

// git is asked only when the repository has a .gitmodules file (links followed).
std::expected<std::vector<SubmoduleEntry>, GitError> list_submodules(std::string_view path);

}  // namespace wrenlock
