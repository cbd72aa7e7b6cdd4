#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json.hpp"
#include "core/json_writer.hpp"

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

// The diff parse_unified_diff reads from `text`, written into `w` as write_file_diff writes it,
// without the lines being held in between; its kind (Binary or Text).
FileDiff::Kind write_unified_diff(JsonTextWriter& w, std::string_view text);

// A hunk's lines as JSON text, as the writers below put them.
void append_diff_lines(std::string& out, const std::vector<DiffLine>& lines);

// {"kind": "binary"} | {"kind": "tooLarge"} | {"kind": "text", "hunks": [...]}
// A diff's JSON, through either writer of core/json_writer (the value and the text are the same).
template <class W>
void write_file_diff(W& w, const FileDiff& diff) {
    w.begin_object();
    w.key("kind");
    switch (diff.kind) {
        case FileDiff::Kind::Binary:
            w.string("binary");
            w.end_object();
            return;
        case FileDiff::Kind::TooLarge:
            w.string("tooLarge");
            w.end_object();
            return;
        case FileDiff::Kind::Text:
            break;
    }
    w.string("text");
    w.key("hunks");
    w.begin_array();
    for (const auto& hunk : diff.hunks) {
        w.begin_object();
        w.key("header");
        w.string(hunk.header);
        w.key("lines");
        if constexpr (std::is_same_v<W, JsonTextWriter>) {
            append_diff_lines(w.value_text(), hunk.lines);
            w.end_object();
            continue;
        }
        w.begin_array();
        for (const auto& line : hunk.lines) {
            w.begin_object();
            w.key("kind");
            w.string(diff_line_kind_name(line.kind));
            w.key("oldLine");
            if (line.old_line)
                write_number(w, *line.old_line);
            else
                w.null();
            w.key("newLine");
            if (line.new_line)
                write_number(w, *line.new_line);
            else
                w.null();
            w.key("content");
            w.string(line.content);
            w.end_object();
        }
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

void to_json(Json& j, const FileDiff& diff);
// The same JSON as text, written without a tree (large diffs are answered this way).
std::string file_diff_text(const FileDiff& diff);
// About the size of that text without escapes, to reserve it in one piece.
std::size_t file_diff_text_size(const FileDiff& diff);

}  // namespace wrenlock
