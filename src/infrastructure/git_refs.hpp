#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/git_error.hpp"
#include "core/object_id.hpp"
#include "domain/repository_refs.hpp"

namespace wrenlock {

// Branches with upstream and ahead/behind, remotes grouped, tags newest first and the stash,
// from four git runs one after the other; the first failing run ends the listing.
std::expected<RepositoryRefs, GitError> list_repository_refs(std::string_view path);

// The failure text of the branch, tag and stash commands (standard error, then standard output).
GitError classify_ref_failure(std::string_view text);

// Names must have passed validate_ref_name: they go to git as plain arguments.
std::expected<void, GitError> create_branch_at(std::string_view path, std::string_view name,
                                               const ObjectId& start, bool switch_to);
std::expected<void, GitError> switch_to_branch(std::string_view path, std::string_view name);
std::expected<void, GitError> switch_to_tracking_branch(std::string_view path,
                                                        std::string_view remote_branch);
std::expected<void, GitError> rename_local_branch(std::string_view path, std::string_view name,
                                                  std::string_view new_name);
std::expected<void, GitError> delete_local_branch(std::string_view path, std::string_view name,
                                                  bool force);
// A blank message (after trimming) makes a lightweight tag, any other an annotated one.
std::expected<void, GitError> create_tag_at(std::string_view path, std::string_view name,
                                            const ObjectId& target, std::string_view message);
std::expected<void, GitError> delete_tag_reference(std::string_view path, std::string_view name);

// "stash push"; NothingToStash when git found nothing to put aside.
std::expected<void, GitError> save_stash(std::string_view path, std::string_view message,
                                         bool include_untracked);
std::expected<void, GitError> run_stash_action(std::string_view path, std::uint32_t index,
                                               StashAction action);

}  // namespace wrenlock
