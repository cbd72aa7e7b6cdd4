#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"

namespace wrenlock {

// What happened to one file on one side (index or work tree, or in a commit).
enum class FileStatus { Added, Modified, Deleted, Renamed, Copied, TypeChanged };

// "added", "modified", "deleted", "renamed", "copied", "typeChanged".
std::string_view file_status_name(FileStatus status);

// A, D, R, C, T map to their status; every other letter (M, U, X, ...) is Modified.
FileStatus file_status_from_letter(char32_t letter);

// One changed file in one list of the working changes.
struct FileChange {
    std::string path;                     // the new path after a rename or copy
    std::optional<std::string> old_path;  // only for R and C
    FileStatus status = FileStatus::Modified;
    bool untracked = false;
    bool conflicted = false;
    std::optional<std::uint32_t> additions;
    std::optional<std::uint32_t> deletions;

    bool operator==(const FileChange&) const = default;
};

// Keeps `old_path` only for the letters R and C; no counts, neither untracked nor conflicted.
FileChange file_change_from_status(std::string path, std::optional<std::string> old_path,
                                   char32_t letter);

// {path, oldPath, status, untracked, conflicted, additions, deletions}
void to_json(Json& j, const FileChange& change);

struct StatusEntries {
    std::vector<FileChange> staged;
    std::vector<FileChange> unstaged;
};

// Parses `git status --porcelain=v2 -z` output (already decoded as UTF-8). Unknown or
// malformed records are skipped.
StatusEntries parse_status_entries(std::string_view output);

struct LineCounts {
    std::optional<std::uint32_t> additions;
    std::optional<std::uint32_t> deletions;

    bool operator==(const LineCounts&) const = default;
};

// Line counts by (new) path.
using ChangeCounts = std::unordered_map<std::string, LineCounts>;

// Parses `git diff --numstat -z` output; a later record for a path replaces an earlier one.
ChangeCounts parse_change_counts(std::string_view output);

// Sets the counts of every entry whose path is in `counts`; the others keep null counts.
void apply_change_counts(std::vector<FileChange>& changes, const ChangeCounts& counts);

// Lists are capped at this many entries, and only lists this long or shorter get counts.
inline constexpr std::size_t kWorkingChangesLimit = 2000;

struct WorkingChanges {
    std::vector<FileChange> staged;
    std::vector<FileChange> unstaged;
    std::size_t total_staged = 0;
    std::size_t total_unstaged = 0;
};

// {staged, unstaged, totalStaged, totalUnstaged}
void to_json(Json& j, const WorkingChanges& changes);

// Path lists go to git in batches whose byte total (each path's length plus one) stays
// within this, so no command line grows without bound.
inline constexpr std::size_t kPathBatchBytes = 20000;

// Consecutive batches as [begin, end) index ranges, never empty. A path is added to the open
// batch unless its total plus the path's length exceeds the limit; a longer path stands alone.
std::vector<std::pair<std::size_t, std::size_t>> path_batches(std::span<const std::string> paths,
                                                              std::size_t limit = kPathBatchBytes);

}  // namespace wrenlock
