#include "domain/diff.hpp"

#include <algorithm>
#include <charconv>

#include "core/text.hpp"

namespace wrenlock {

namespace {

constexpr std::string_view kNoNewline = "No newline at end of file";

std::uint32_t range_start(std::string_view word) {
    auto digits = word.substr(1);
    digits = digits.substr(0, digits.find(','));
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

// The line count of a range ("-12,5": 5; "-12": 1), 0 when unreadable.
std::uint32_t range_count(std::string_view word) {
    const auto comma = word.find(',');
    if (comma == std::string_view::npos) return 1;
    const auto digits = word.substr(comma + 1);
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

}  // namespace

std::string_view diff_line_kind_name(DiffLineKind kind) {
    switch (kind) {
        case DiffLineKind::Context:
            return "context";
        case DiffLineKind::Added:
            return "added";
        case DiffLineKind::Removed:
            return "removed";
        case DiffLineKind::Note:
            return "note";
    }
    return "context";
}

namespace {

// Reads git's unified diff of one file in order: sink.hunk(header, lines it announces, bytes
// left), then sink.line(kind, content, old, new) for each of its lines. True for a binary diff
// (a "Binary files" line or a binary patch before any hunk), where reading stops.
template <class Sink>
bool read_unified_diff(std::string_view text, Sink& sink) {
    std::uint32_t old_counter = 0;
    std::uint32_t new_counter = 0;
    bool binary = false;
    bool in_hunk = false;
    for_each_line(text, [&](std::string_view piece) {
        if (piece.size() >= 3 && piece.starts_with("@@ ")) {
            old_counter = 0;
            new_counter = 0;
            std::uint64_t counted = 0;
            std::size_t pos = 0;
            next_ascii_word(piece, pos);  // "@@"
            for (int i = 0; i < 2; ++i) {
                const auto word = next_ascii_word(piece, pos);
                if (word.starts_with('-'))
                    old_counter = range_start(word);
                else if (word.starts_with('+'))
                    new_counter = range_start(word);
                else
                    continue;
                counted += range_count(word);
            }
            in_hunk = true;
            sink.hunk(piece, counted,
                      text.size() - static_cast<std::size_t>(piece.data() - text.data()));
            return true;
        }
        if (!in_hunk) {
            if (piece.starts_with("Binary files ") || piece == "GIT binary patch") {
                binary = true;
                return false;
            }
            return true;
        }
        if (piece.empty()) return true;
        switch (piece.front()) {
            case ' ':
                sink.line(DiffLineKind::Context, piece.substr(1), old_counter++, new_counter++);
                break;
            case '+':
                sink.line(DiffLineKind::Added, piece.substr(1), std::nullopt, new_counter++);
                break;
            case '-':
                sink.line(DiffLineKind::Removed, piece.substr(1), old_counter++, std::nullopt);
                break;
            case '\\': {
                // Skip the backslash and the character after it, whole (the text is UTF-8).
                std::size_t pos = 1;
                if (pos < piece.size()) next_code_point(piece, pos);
                sink.line(DiffLineKind::Note, piece.substr(pos), std::nullopt, std::nullopt);
                break;
            }
            default:
                break;
        }
        return true;
    });
    return binary;
}

void append_number_or_null(std::string& out, std::optional<std::uint32_t> n) {
    if (!n) {
        out += "null";
        return;
    }
    char buffer[16];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, *n).ptr);
}

// One line as write_file_diff writes it, in a few appends of its constant parts: a 10 MB diff
// has 800,000 lines.
void append_diff_line(std::string& out, DiffLineKind kind, std::string_view content,
                      std::optional<std::uint32_t> old_line,
                      std::optional<std::uint32_t> new_line) {
    out += "{\"kind\":\"";
    out += diff_line_kind_name(kind);
    out += "\",\"oldLine\":";
    append_number_or_null(out, old_line);
    out += ",\"newLine\":";
    append_number_or_null(out, new_line);
    out += ",\"content\":";
    append_json_string(out, content);
    out += '}';
}

}  // namespace

FileDiff parse_unified_diff(std::string_view text) {
    struct Builder {
        FileDiff diff = FileDiff::text();
        void hunk(std::string_view header, std::uint64_t counted, std::size_t rest) {
            diff.hunks.push_back(DiffHunk{std::string(header), {}});
            // Room for the lines the header announces, so that a large hunk is not regrown
            // (each regrowth moves every line); never more than the rest of the text can hold.
            diff.hunks.back().lines.reserve(std::min<std::uint64_t>(counted + 1, rest / 2));
        }
        void line(DiffLineKind kind, std::string_view content, std::optional<std::uint32_t> o,
                  std::optional<std::uint32_t> n) {
            diff.hunks.back().lines.push_back({std::string(content), o, n, kind});
        }
    } builder;
    if (read_unified_diff(text, builder)) return FileDiff::binary();
    return std::move(builder.diff);
}

FileDiff::Kind write_unified_diff(JsonTextWriter& w, std::string_view text) {
    // The hunks go straight from git's text to the answer's: the lines of a large diff are
    // never held in between. The kind is known at the first hunk, or at the end.
    struct Writer {
        JsonTextWriter& w;
        std::string* lines = nullptr;  // the open hunk's lines array
        bool first_line = true;
        void hunk(std::string_view header, std::uint64_t, std::size_t) {
            if (lines == nullptr) {
                w.string("text");
                w.key("hunks");
                w.begin_array();
            } else {
                lines->push_back(']');
                w.end_object();
            }
            w.begin_object();
            w.key("header");
            w.string(header);
            w.key("lines");
            lines = &w.value_text();
            lines->push_back('[');
            first_line = true;
        }
        void line(DiffLineKind kind, std::string_view content, std::optional<std::uint32_t> o,
                  std::optional<std::uint32_t> n) {
            if (!first_line) lines->push_back(',');
            first_line = false;
            append_diff_line(*lines, kind, content, o, n);
        }
    } writer{w};
    w.begin_object();
    w.key("kind");
    const bool binary = read_unified_diff(text, writer);
    if (binary) {
        w.string("binary");
    } else if (writer.lines == nullptr) {
        w.string("text");
        w.key("hunks");
        w.begin_array();
        w.end_array();
    } else {
        writer.lines->push_back(']');
        w.end_object();
        w.end_array();
    }
    w.end_object();
    return binary ? FileDiff::Kind::Binary : FileDiff::Kind::Text;
}

FileDiff synthesize_untracked_diff(std::string_view bytes) {
    if (bytes.empty()) return FileDiff::text();
    const auto text = decode_utf8_lossy(bytes);
    DiffHunk hunk;
    std::uint32_t number = 0;
    for_each_line(text, [&](std::string_view line) {
        hunk.lines.push_back({std::string(line), std::nullopt, ++number, DiffLineKind::Added});
        return true;
    });
    if (!text.ends_with('\n'))
        hunk.lines.push_back(
            {std::string(kNoNewline), std::nullopt, std::nullopt, DiffLineKind::Note});
    hunk.header = "@@ -0,0 +1," + std::to_string(number) + " @@";
    std::vector<DiffHunk> hunks;
    hunks.push_back(std::move(hunk));
    return FileDiff::text(std::move(hunks));
}

void append_diff_lines(std::string& out, const std::vector<DiffLine>& lines) {
    out += '[';
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += ',';
        append_diff_line(out, lines[i].kind, lines[i].content, lines[i].old_line,
                         lines[i].new_line);
    }
    out += ']';
}

void to_json(Json& out, const FileDiff& diff) {
    out = json_value_of([&](auto& w) { write_file_diff(w, diff); });
}

std::size_t file_diff_text_size(const FileDiff& diff) {
    // A line's keys, kind and numbers take at most 80 bytes besides its content.
    std::size_t n = 64;
    for (const auto& hunk : diff.hunks) {
        n += hunk.header.size() + 32;
        for (const auto& line : hunk.lines) n += line.content.size() + 80;
    }
    return n;
}

std::string file_diff_text(const FileDiff& diff) {
    JsonTextWriter w;
    w.reserve(file_diff_text_size(diff));
    write_file_diff(w, diff);
    return w.take();
}

}  // namespace wrenlock
