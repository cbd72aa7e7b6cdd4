#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "core/git_error.hpp"
#include "core/json.hpp"
#include "domain/diff.hpp"
#include "domain/partial_patch.hpp"

namespace wrenlock {

// Staged: index against HEAD; Unstaged: working tree against index.
enum class DiffSide : std::uint8_t { Staged, Unstaged };

struct WorkingDiffRead {
    std::optional<std::string> text;  // git's output, when complete and valid UTF-8
    FileDiff diff;
};

// git's diff of one tracked file; output beyond `limit` gives TooLarge (and no text).
std::expected<WorkingDiffRead, GitError> read_working_diff(std::string_view repo, DiffSide side,
                                                           std::string_view file,
                                                           std::optional<std::string_view> old_file,
                                                           std::size_t limit);

// An untracked file shown whole as added lines, read without git. Only regular files and
// symbolic links are read; anything else shows no hunks, like a folder.
std::expected<FileDiff, GitError> read_untracked_diff(std::string_view repo, std::string_view file,
                                                      std::size_t limit);

inline constexpr std::size_t kBinaryWindow = 8000;

struct WorkingDiff {
    FileDiff diff;
    std::string fingerprint;  // of git's exact output; empty when there is none
    bool lines_selectable = false;
};

// {diff, fingerprint, linesSelectable}
void to_json(Json& j, const WorkingDiff& diff);
// The same JSON as text, written without a tree.
std::string working_diff_text(const WorkingDiff& diff);

std::expected<WorkingDiff, AppError> working_file_diff(std::string_view repo, std::string_view file,
                                                       std::optional<std::string_view> old_file,
                                                       DiffSide side, bool untracked, bool full);

// The working_diff answer: working_diff_text(working_file_diff(…)), written as git's text is
// read, without the lines of a large diff held in between.
std::expected<std::string, AppError> working_file_diff_text(
    std::string_view repo, std::string_view file, std::optional<std::string_view> old_file,
    DiffSide side, bool untracked, bool full);

// git apply to the index (Stage, Unstage) or the working tree (Discard).
std::expected<void, GitError> apply_patch_to_index(std::string_view repo, std::string_view patch,
                                                   ApplyAction action);

// Applies the chosen lines of the diff whose fingerprint the caller was shown; a diff that
// changed since gives staleDiff and nothing is touched.
std::expected<void, AppError> apply_line_selection(std::string_view repo, std::string_view file,
                                                   ApplyAction action,
                                                   const LineSelection& selection,
                                                   std::string_view fingerprint);

}  // namespace wrenlock
