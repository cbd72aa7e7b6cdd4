#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/git_error.hpp"
#include "domain/conflict.hpp"

namespace wrenlock {

// A conflicted file is shown as text up to this size; one byte more is read to notice a larger one.
inline constexpr std::size_t kConflictFileLimit = 8388608;

// The index stages git lists for the file ("ls-files -u").
std::expected<std::vector<std::uint8_t>, GitError> list_unmerged_stages(std::string_view repository,
                                                                        std::string_view file);

// The repository path joined with `file`; fails when the file or a folder on its way is a
// symbolic link.
std::expected<std::string, GitError> join_without_symlinks(std::string_view repository,
                                                           std::string_view file);

std::expected<ConflictFileState, GitError> read_conflict_entries(std::string_view repository,
                                                                 std::string_view file);

// Keeps one whole version and stages it; when that side deleted the file, the deletion is
// staged. A file without unmerged entries is refused with staleDiff and nothing runs.
std::expected<void, AppError> take_conflict_side(std::string_view repository, std::string_view file,
                                                 ConflictSide side);

// Replaces the file's content with `text` (through a synced temporary sibling renamed over it,
// keeping its permission bits) and stages it.
std::expected<void, GitError> stage_resolved_file(std::string_view repository,
                                                  std::string_view file, std::string_view text);

// The per-block resolution, refused with staleDiff when the file is no longer what was shown.
std::expected<void, AppError> write_conflict_resolution(std::string_view path,
                                                        std::string_view file,
                                                        std::span<const ConflictChoice> choices,
                                                        std::string_view fingerprint);

}  // namespace wrenlock
