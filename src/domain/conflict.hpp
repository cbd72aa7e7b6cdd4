#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.hpp"

namespace wrenlock {

// Lines outside any conflict block, copied byte for byte with their terminators.
struct ConflictText {
    std::string text;
    bool operator==(const ConflictText&) const = default;
};

// One conflict block; the marker lines belong to no field.
struct ConflictBlock {
    std::string ours;
    std::string theirs;
    std::optional<std::string> base;  // present (maybe empty) only in the diff3 style
    std::string ours_label;
    std::string theirs_label;
    bool operator==(const ConflictBlock&) const = default;
};

using ConflictSegment = std::variant<ConflictText, ConflictBlock>;

enum class ConflictChoice : std::uint8_t { Ours, Theirs, Both };

// A whole version of the file: index stage 2 (ours) or 3 (theirs).
enum class ConflictSide : std::uint8_t { Ours, Theirs };

// What the index and the working tree say about one conflicted file.
struct ConflictFileState {
    std::optional<std::string> text;  // absent when the file cannot be shown as text
    bool has_ours = false;
    bool has_theirs = false;
};

struct ConflictView {
    std::optional<std::vector<ConflictSegment>> segments;
    std::string fingerprint;
    bool has_ours = false;
    bool has_theirs = false;
};

// The label of a marker line made of exactly seven `marker` characters, optionally followed by a
// space and the label; trailing CR/LF are ignored. Nothing when the line is no such marker.
std::optional<std::string> conflict_marker_label(std::string_view line, char marker);

// The segments of a file with conflict markers; nothing when it holds no block or ends inside one.
std::optional<std::vector<ConflictSegment>> parse_conflict_file(std::string_view text);

// The text with one choice applied per block, in order; nothing when the number of choices is not
// the number of blocks.
std::optional<std::string> build_resolved_text(std::span<const ConflictSegment> segments,
                                               std::span<const ConflictChoice> choices);

ConflictView conflict_side_view(const ConflictFileState& state);

void to_json(Json& j, const ConflictSegment& segment);
void to_json(Json& j, const ConflictView& view);

// The stages of `ls-files -u -z` records, in output order; malformed records are skipped.
std::vector<std::uint8_t> parse_unmerged_entries(std::string_view output);

}  // namespace wrenlock
