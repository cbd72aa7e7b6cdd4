/*
 * Builds a patch that holds only the chosen lines of a git diff. build_partial_patch walks the raw
 * lines, keeps everything before the first hunk as the header, and collects each hunk with
 * unchosen changes turned into context or dropped. Hunks left with a change go through
 * write_partial_hunk, in diff order, because a running offset corrects the start of each later
 * one. lines_selectable answers separately whether a diff allows such a choice.
 */
#include "domain/partial_patch.hpp"

#include <charconv>

#include "core/text.hpp"

namespace wrenlock {

namespace {

// Lines cut after each line feed, each keeping it.
template <class Fn>
void for_each_raw_line(std::string_view text, Fn&& fn) {
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        fn(text.substr(start, end - start));
        start = end;
    }
}

}  // namespace

bool lines_selectable(std::string_view diff_text) {
    std::size_t start = 0;
    while (start < diff_text.size()) {
        auto end = diff_text.find('\n', start);
        if (end == std::string_view::npos) end = diff_text.size();
        auto line = diff_text.substr(start, end - start);
        start = end + 1;
        // Without this, a CR before the line feed would hide the " 160000" ending of a submodule's
        // index line.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.size() < 3) continue;
        // The file's header lines come before its first hunk, so stopping here keeps hunk content
        // from being mistaken for a mode or rename line.
        if (line.starts_with("@@ ")) return true;
        if (line.starts_with("new file mode") || line.starts_with("deleted file mode") ||
            line.starts_with("old mode") || line.starts_with("rename from") ||
            line.starts_with("copy from") ||
            (line.starts_with("index ") && line.ends_with(" 160000")))
            return false;
    }
    return false;
}

// Takes the start out of one side of a hunk header: "-12,5" with sign '-' gives 12, and "-12"
// without a count gives 12 too. Trailing characters or a number above 32 bits give nothing.
std::optional<std::uint32_t> parse_hunk_start(std::string_view word, char sign) {
    if (!word.starts_with(sign)) return std::nullopt;
    auto digits = word.substr(1);
    digits = digits.substr(0, digits.find(','));
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

void write_partial_hunk(const PartialHunk& hunk, std::string& patch, std::int64_t& offset,
                        bool reverse) {
    std::int64_t old_count = 0;
    std::int64_t new_count = 0;
    // The line count serves as "no line on this side", since no index in the loops can equal it.
    std::size_t last_old = hunk.lines.size();
    std::size_t last_new = hunk.lines.size();
    for (std::size_t i = 0; i < hunk.lines.size(); ++i) {
        if (hunk.lines[i].kind != PartialKind::Added) {
            ++old_count;
            last_old = i;
        }
        if (hunk.lines[i].kind != PartialKind::Removed) {
            ++new_count;
            last_new = i;
        }
    }
    std::int64_t old_start = hunk.old_start;
    std::int64_t new_start = hunk.new_start;
    // One side's start is trusted and the other derived from it: the new side in reverse, the old
    // side otherwise. With offset 2 and lines on both sides, old start 10 gives new start 12, and
    // in reverse 12 gives 10. A side without lines names the line before it, one less than usual,
    // which the 1s correct: "-0,0" with offset 0 pairs with "+1".
    if (reverse) {
        old_start = new_start + (new_count == 0 ? 1 : 0) - (old_count == 0 ? 1 : 0) - offset;
    } else {
        new_start = old_start + offset + (old_count == 0 ? 1 : 0) - (new_count == 0 ? 1 : 0);
    }
    if (old_start < 0) old_start = 0;
    if (new_start < 0) new_start = 0;

    patch += "@@ -" + std::to_string(old_start) + "," + std::to_string(old_count) + " +" +
             std::to_string(new_start) + "," + std::to_string(new_count) + " @@\n";

    // git's "no newline" marker must stay on exactly the side that ends without one.
    for (std::size_t i = 0; i < hunk.lines.size(); ++i) {
        const auto& line = hunk.lines[i];
        const bool ends_old = i == last_old;
        const bool ends_new = i == last_new;
        auto emit = [&](char marker, bool with_note) {
            patch += marker;
            patch += line.content;
            if (with_note) patch += line.note;
        };
        switch (line.kind) {
            case PartialKind::Added:
                emit('+', ends_new);
                break;
            case PartialKind::Removed:
                emit('-', ends_old);
                break;
            case PartialKind::Context:
                // A context line with a note may be last on one side only, so it is split into a
                // removal and an addition. If the old file ends in "a" without a line break and
                // only a new line "b" after it is staged, this writes "-a" with the note, then
                // "+a" and "+b". The counts still hold, as a context line already counts once on
                // each side.
                if (!line.note.empty() && ends_old != ends_new) {
                    emit('-', ends_old);
                    emit('+', ends_new);
                } else {
                    emit(' ', ends_old && ends_new);
                }
                break;
        }
    }
    // Hunks that are not written leave the offset alone, because the file does not change there.
    offset += new_count - old_count;
}

std::optional<std::string> build_partial_patch(std::string_view diff_text,
                                               const LineSelection& selection, ApplyAction action) {
    // In reverse, the patch's new side has to match the text being changed; when staging, its old
    // side does. This decides what becomes of unchosen lines below.
    const bool reverse = action != ApplyAction::Stage;
    std::string header;
    std::string body;
    std::optional<PartialHunk> current;
    std::uint32_t hunk_counter = 0;
    std::uint32_t hunk_index = 0;
    std::uint32_t line_counter = 0;
    std::int64_t offset = 0;
    bool wrote_any = false;
    bool unreadable = false;
    bool last_kept = false;

    auto flush = [&] {
        if (current && current->has_change) {
            write_partial_hunk(*current, body, offset, reverse);
            wrote_any = true;
        }
    };

    for_each_raw_line(diff_text, [&](std::string_view line) {
        if (unreadable) return;
        // Lines inside a hunk start with a space, "+", "-" or a backslash, so "@@ " can only open
        // the next hunk. The finished one is written before it is replaced.
        if (line.size() >= 3 && line.starts_with("@@ ")) {
            flush();
            std::size_t pos = 0;
            // Skips the leading "@@" word, so the next two words are the old and the new range.
            next_ascii_word(line, pos);
            const auto old_start = parse_hunk_start(next_ascii_word(line, pos), '-');
            const auto new_start = parse_hunk_start(next_ascii_word(line, pos), '+');
            if (!old_start || !new_start) {
                unreadable = true;
                return;
            }
            current = PartialHunk{{}, *old_start, *new_start, false};
            hunk_index = hunk_counter++;
            line_counter = 0;
            last_kept = false;
            return;
        }
        if (!current) {
            header += line;
            return;
        }
        const char marker = line.front();
        if (marker != ' ' && marker != '+' && marker != '-' && marker != '\\') return;
        const bool chosen = selection.contains(LineRef{hunk_index, line_counter});
        // Counted before the line is kept or dropped, and for note lines too, so positions stay
        // those of the shown diff.
        ++line_counter;
        const auto content = line.substr(1);
        auto keep = [&](PartialKind kind) {
            current->lines.push_back(PartialLine{content, {}, kind});
            last_kept = true;
        };
        switch (marker) {
            case ' ':
                keep(PartialKind::Context);
                break;
            case '+':
                if (chosen) {
                    keep(PartialKind::Added);
                    current->has_change = true;
                } else if (reverse) {
                    keep(PartialKind::Context);
                } else {
                    last_kept = false;
                }
                break;
            case '-':
                if (chosen) {
                    keep(PartialKind::Removed);
                    // The mirror case: when staging, an unchosen removal is still in the old text
                    // and becomes context; in reverse it is absent and dropped.
                    current->has_change = true;
                } else if (!reverse) {
                    keep(PartialKind::Context);
                } else {
                    last_kept = false;
                }
                break;
            case '\\':
                // The note belongs to the line right before it. If that line was dropped, the note
                // goes too, rather than landing on an earlier kept line.
                if (last_kept && !current->lines.empty()) current->lines.back().note = line;
                break;
        }
    });
    // One unreadable header discards the whole patch, including hunks already written.
    if (unreadable) return std::nullopt;
    // No header follows the last hunk to trigger its writing.
    flush();
    if (!wrote_any) return std::nullopt;
    return header + body;
}

}  // namespace wrenlock
