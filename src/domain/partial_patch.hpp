#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace wrenlock {

// Stage works forward on the unstaged diff; Unstage (staged diff) and Discard (unstaged diff)
// work in reverse.
enum class ApplyAction : std::uint8_t { Stage, Unstage, Discard };

// A chosen line: positions from 0 in the hunks of the shown diff and in that hunk's lines
// (context, added, removed and note lines all count).
struct LineRef {
    std::uint32_t hunk = 0;
    std::uint32_t line = 0;
    bool operator==(const LineRef&) const = default;
};

struct LineRefHash {
    std::size_t operator()(const LineRef& r) const noexcept {
        return (static_cast<std::size_t>(r.hunk) << 32) ^ r.line;
    }
};

using LineSelection = std::unordered_set<LineRef, LineRefHash>;

// False for a diff whose lines cannot be chosen: a new, deleted, renamed or copied file, a mode
// change, a submodule, or a diff without any hunk.
bool lines_selectable(std::string_view diff_text);

enum class PartialKind : std::uint8_t { Context, Added, Removed };

struct PartialLine {
    std::string_view content;  // after the marker, line terminator included
    std::string_view note;     // git's whole backslash line after it, or empty
    PartialKind kind = PartialKind::Context;
};

struct PartialHunk {
    std::vector<PartialLine> lines;
    std::uint32_t old_start = 0;
    std::uint32_t new_start = 0;
    bool has_change = false;
};

std::optional<std::uint32_t> parse_hunk_start(std::string_view word, char sign);

// Appends the hunk with recomputed counts and starts; `offset` carries the change in line count
// of the hunks written before it.
void write_partial_hunk(const PartialHunk& hunk, std::string& patch, std::int64_t& offset,
                        bool reverse);

// A patch of only the chosen changes of `diff_text` (git's raw output, line terminators kept),
// or nothing when no chosen line is a change or a hunk header cannot be read.
std::optional<std::string> build_partial_patch(std::string_view diff_text,
                                               const LineSelection& selection, ApplyAction action);

}  // namespace wrenlock
