/*
 * Splits a file with conflict markers into plain text and conflict blocks, joins them again with
 * one choice per block, and renders the pieces as JSON. Parsing is a state machine fed line by
 * line, with conflict_marker_label recognising the markers. Lines keep their terminators
 * throughout, so joining adds nothing of its own. Choices pair with blocks by position and must
 * follow the parser's order. A separate parser reads index stages from git's listing.
 */
#include "domain/conflict.hpp"

#include "core/fingerprint.hpp"
#include "core/text.hpp"

namespace wrenlock {

namespace {

constexpr std::size_t kMarkerLength = 7;

std::string_view without_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

enum class ParseState { Outside, Ours, Base, Theirs };

// Takes seven '=' alone or with a single space after them; "======= x" has a label and stays
// content.
bool is_separator(std::string_view line) {
    auto label = conflict_marker_label(line, '=');
    return label && label->empty();
}

}  // namespace

std::optional<std::string> conflict_marker_label(std::string_view line, char marker) {
    // Without this, the "=======\r\n" of a CRLF file would fail both the length test and the space
    // test below.
    line = without_line_end(line);
    if (line.size() < kMarkerLength) return std::nullopt;
    for (std::size_t i = 0; i < kMarkerLength; ++i)
        if (line[i] != marker) return std::nullopt;
    if (line.size() == kMarkerLength) return std::string();
    // An eighth marker character, as in "<<<<<<<<", makes the line ordinary text.
    if (line[kMarkerLength] != ' ') return std::nullopt;
    return std::string(line.substr(kMarkerLength + 1));
}

std::optional<std::vector<ConflictSegment>> parse_conflict_file(std::string_view text) {
    std::vector<ConflictSegment> segments;
    std::string pending;
    ConflictBlock block;
    bool any_block = false;
    auto state = ParseState::Outside;

    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // `end` goes past the line feed so that `line` includes it; a last line without one runs
        // to the end of the text.
        end = end == std::string_view::npos ? text.size() : end + 1;
        const auto line = text.substr(start, end - start);
        start = end;

        switch (state) {
            case ParseState::Outside:
                if (auto label = conflict_marker_label(line, '<')) {
                    if (!pending.empty()) {
                        segments.emplace_back(ConflictText{std::move(pending)});
                        // A moved-from string has an unspecified value, so it is emptied before it
                        // collects text again.
                        pending.clear();
                    }
                    block = ConflictBlock{};
                    block.ours_label = std::move(*label);
                    state = ParseState::Ours;
                } else {
                    pending += line;
                }
                break;
            // Each state looks only for the markers that may come next, so a '<' or '>' marker
            // line in this part is kept as content.
            case ParseState::Ours:
                if (is_separator(line)) {
                    state = ParseState::Theirs;
                } else if (conflict_marker_label(line, '|')) {
                    // Created even if no base line follows, which keeps an empty base apart from a
                    // missing one and lets the Base state dereference it.
                    block.base.emplace();
                    state = ParseState::Base;
                } else {
                    block.ours += line;
                }
                break;
            case ParseState::Base:
                if (is_separator(line))
                    state = ParseState::Theirs;
                else
                    *block.base += line;
                break;
            case ParseState::Theirs:
                if (auto label = conflict_marker_label(line, '>')) {
                    block.theirs_label = std::move(*label);
                    segments.emplace_back(std::move(block));
                    any_block = true;
                    state = ParseState::Outside;
                } else {
                    block.theirs += line;
                }
                break;
        }
    }
    // One unclosed block rejects the whole file, even when complete blocks came before it.
    if (state != ParseState::Outside) return std::nullopt;
    if (!pending.empty()) segments.emplace_back(ConflictText{std::move(pending)});
    if (!any_block) return std::nullopt;
    return segments;
}

std::optional<std::string> build_resolved_text(std::span<const ConflictSegment> segments,
                                               std::span<const ConflictChoice> choices) {
    std::string out;
    std::size_t next = 0;
    for (const auto& segment : segments) {
        if (const auto* text = std::get_if<ConflictText>(&segment)) {
            out += text->text;
            continue;
        }
        const auto& block = std::get<ConflictBlock>(segment);
        // Too few choices are caught here, before the index is used; too many are caught after the
        // loop.
        if (next == choices.size()) return std::nullopt;
        switch (choices[next++]) {
            case ConflictChoice::Ours:
                out += block.ours;
                break;
            case ConflictChoice::Theirs:
                out += block.theirs;
                break;
            // No line break is needed between the sides: in a parsed block a marker line follows
            // each side, so a side that is not empty ends with its own line feed.
            case ConflictChoice::Both:
                out += block.ours;
                out += block.theirs;
                break;
        }
    }
    if (next != choices.size()) return std::nullopt;
    return out;
}

ConflictView conflict_side_view(const ConflictFileState& state) {
    ConflictView view;
    // Text that does not parse still gets a fingerprint but no segments; without text the
    // fingerprint stays empty too.
    if (state.text) {
        view.segments = parse_conflict_file(*state.text);
        view.fingerprint = text_fingerprint(*state.text);
    }
    view.has_ours = state.has_ours;
    view.has_theirs = state.has_theirs;
    return view;
}

void to_json(Json& j, const ConflictSegment& segment) {
    j = Json::object();
    if (const auto* text = std::get_if<ConflictText>(&segment)) {
        j["kind"] = "text";
        j["text"] = text->text;
        return;
    }
    const auto& block = std::get<ConflictBlock>(segment);
    j["kind"] = "conflict";
    j["ours"] = block.ours;
    j["theirs"] = block.theirs;
    // null stands for a block without a base section, "" for one whose base section is empty.
    j["base"] = block.base ? Json(*block.base) : Json(nullptr);
    j["oursLabel"] = block.ours_label;
    j["theirsLabel"] = block.theirs_label;
}

void to_json(Json& j, const ConflictView& view) {
    j = Json::object();
    if (view.segments) {
        Json segments = Json::array();
        for (const auto& s : *view.segments) segments.push_back(Json(s));
        j["segments"] = std::move(segments);
    } else {
        j["segments"] = nullptr;
    }
    j["fingerprint"] = view.fingerprint;
    j["hasOurs"] = view.has_ours;
    j["hasTheirs"] = view.has_theirs;
}

// Takes the third word before the tab of each NUL-ended record: "100644 <id> 2\ta b.c" yields 2.
// Cutting at the tab first keeps words of the file name from being counted.
std::vector<std::uint8_t> parse_unmerged_entries(std::string_view output) {
    std::vector<std::uint8_t> stages;
    std::size_t start = 0;
    while (true) {
        auto end = output.find('\0', start);
        const bool last = end == std::string_view::npos;
        if (last) end = output.size();
        auto record = output.substr(start, end - start);
        if (auto tab = record.find('\t'); tab != std::string_view::npos)
            record = record.substr(0, tab);

        std::size_t pos = 0, index = 0;
        std::optional<std::string_view> third;
        while (pos < record.size()) {
            while (pos < record.size() && is_ascii_space(record[pos])) ++pos;
            if (pos == record.size()) break;
            auto word_end = pos;
            while (word_end < record.size() && !is_ascii_space(record[word_end])) ++word_end;
            if (index++ == 2) {
                third = record.substr(pos, word_end - pos);
                break;
            }
            pos = word_end;
        }
        // A record with fewer than three words, such as the empty piece after the final NUL, adds
        // nothing, nor does a third word that is no number up to 255.
        if (third)
            if (auto stage = parse_decimal_byte(*third)) stages.push_back(*stage);
        if (last) break;
        start = end + 1;
    }
    return stages;
}

}  // namespace wrenlock
