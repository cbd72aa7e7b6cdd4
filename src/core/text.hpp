#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace wrenlock {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes one code point at `pos`, advancing it. An invalid or truncated sequence yields
// U+FFFD and advances over its maximal valid prefix (at least one byte), as a lossy decoder must.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The length of the well-formed UTF-8 sequence at `pos`, or how many bytes of it were valid
// before it broke (negated, at least 1 for a bad lead byte), following the Unicode table of
// well-formed byte sequences.
int utf8_sequence_at(std::string_view s, std::size_t pos);

void append_utf8(std::string& out, char32_t cp);

// Unicode White_Space property.
bool is_unicode_white_space(char32_t cp);

// A C0 or C1 control character, or DEL: U+0000-U+001F and U+007F-U+009F.
constexpr bool is_control_character(char32_t cp) {
    return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
}

// Removes leading and trailing Unicode white space. The input must be UTF-8.
std::string_view trim_unicode(std::string_view text);
std::string_view trim_unicode_start(std::string_view text);
std::string_view trim_unicode_end(std::string_view text);

bool is_blank(std::string_view text);

// Number of code points.
std::size_t code_point_count(std::string_view text);

// Full Unicode lower-casing (ICU, root locale).
std::string to_lower_unicode(std::string_view text);
// The same, appended to `out`.
void append_lower_unicode(std::string& out, std::string_view text);

// Calls `fn` with each line of `text` cut at a line feed, less the carriage return before that
// line feed; no piece follows a final line feed. A `fn` that returns bool stops the walk by
// returning false.
template <class Fn>
void for_each_line(std::string_view text, Fn&& fn) {
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        const bool cut = end != std::string_view::npos;
        if (!cut) end = text.size();
        auto line = text.substr(start, end - start);
        if (cut && line.ends_with('\r')) line.remove_suffix(1);
        if constexpr (std::is_same_v<decltype(fn(line)), bool>) {
            if (!fn(line)) return;
        } else {
            fn(line);
        }
        start = end + 1;
    }
}

// The lines of program output, as for_each_line cuts them.
std::vector<std::string_view> split_output_lines(std::string_view output);

// Eight bytes from `p` as one word, in memory order.
inline std::uint64_t load_word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The high bit of each byte of `w` that is a control character, '"', '\\' or outside ASCII: the
// bytes a JSON string does not hold as they are. Each term is the usual test for "some byte is
// below / equal to": it may flag a wrong byte too, never a word without a right one.
constexpr std::uint64_t json_special_bytes(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101u, high = 0x8080808080808080u;
    const auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & high; };
    const std::uint64_t below_space = (w - ones * 0x20) & ~w & high;
    return (w & high) | below_space | has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\'));
}
// No byte of `w` is one of those.
constexpr bool is_plain_json_word(std::uint64_t w) {
    return json_special_bytes(w) == 0;
}

// How many of the bytes of `w`, in memory order, come before the first that is not plain (8 when
// none): a wrongly flagged byte only ever follows a rightly flagged one, so the first flag holds.
constexpr unsigned plain_json_prefix(std::uint64_t w) {
    const std::uint64_t special = json_special_bytes(w);
    if (special == 0) return 8;
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<unsigned>(std::countr_zero(special)) / 8;
    } else {
        return static_cast<unsigned>(std::countl_zero(special)) / 8;
    }
}

// Every byte below 0x80.
constexpr bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Space, tab, line feed, carriage return, vertical tab or form feed.
constexpr bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
constexpr bool is_ascii_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
// The next run of non-space bytes at or after `pos` (empty at the end), `pos` moved past it.
std::string_view next_ascii_word(std::string_view text, std::size_t& pos);
// The runs of non-space bytes, in order.
std::vector<std::string_view> split_ascii_words(std::string_view text);

// The value of one hexadecimal digit of either case; -1 for any other byte.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An optional single '+', then ASCII digits only, worth at most 255.
std::optional<std::uint8_t> parse_decimal_byte(std::string_view text);

constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lowercase(std::string_view text);
bool equals_ascii_nocase(std::string_view a, std::string_view b);
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix);

bool contains(std::string_view haystack, std::string_view needle);
bool contains_nul(std::string_view text);

}  // namespace wrenlock
