#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace wrenlock {

enum class DiffLineKind : std::uint8_t { Context, Added, Removed, Note };

std::string_view diff_line_kind_name(DiffLineKind kind);

struct DiffLine {
    std::string content;  // without the marker, the line feed and a carriage return before it
    std::optional<std::uint32_t> old_line;
    std::optional<std::uint32_t> new_line;
    DiffLineKind kind = DiffLineKind::Context;

    bool operator==(const DiffLine&) const = default;
};

struct DiffHunk {
    std::string header;  // the whole "@@ " line, function context included
    std::vector<DiffLine> lines;

    bool operator==(const DiffHunk&) const = default;
};

// One file's diff, whatever the two sides compared.
struct FileDiff {
    enum class Kind : std::uint8_t { Binary, TooLarge, Text };
    Kind kind = Kind::Text;
    std::vector<DiffHunk> hunks;  // Text only

    static FileDiff binary() { return {Kind::Binary, {}}; }
    static FileDiff too_large() { return {Kind::TooLarge, {}}; }
    static FileDiff text(std::vector<DiffHunk> hunks = {}) {
        return {Kind::Text, std::move(hunks)};
    }

    bool operator==(const FileDiff&) const = default;
};

// git's unified diff of one file, already decoded as UTF-8. Never fails: unknown lines are
// skipped, unreadable range numbers count from 0.
FileDiff parse_unified_diff(std::string_view text);

// A file's whole content shown as added lines (an untracked file, a symbolic link's target).
FileDiff synthesize_untracked_diff(std::string_view bytes);

// Writes `key` as the number, or null when absent.
void write_optional_line_number(Json& object, std::string_view key,
                                std::optional<std::uint32_t> value);

Json diff_line_dto(const std::vector<DiffLine>& lines);

// {"kind": "binary"} | {"kind": "tooLarge"} | {"kind": "text", "hunks": [...]}
void to_json(Json& j, const FileDiff& diff);

}  // namespace wrenlock
