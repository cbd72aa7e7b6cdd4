/*
 * Decodes, checks, trims, lower-cases and splits text held as bytes that need not be valid UTF-8.
 * Validation, lossy decoding, trimming, counting and Unicode lower-casing step through the text
 * with next_code_point, which moves forward on every call, so their loops end. It reports a broken
 * sequence as U+FFFD, which a text may also hold legitimately, so callers that must tell the two
 * apart look at the bytes consumed. Trimming and splitting return views into the caller's bytes,
 * which must outlive them.
 */
#include "core/text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/errorcode.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace wrenlock {

// Decodes the character at pos and moves pos past it; pos must be below s.size(), as the first
// byte is read unchecked. A broken sequence consumes only the bytes that fitted, and the byte that
// broke it is read afresh: E2 82 41 gives U+FFFD for two bytes, then "A".
char32_t next_code_point(std::string_view s, std::size_t& pos) {
    const auto n = s.size();
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    std::size_t need;
    char32_t cp;
    // These bounds apply to the second byte, where some leads narrow them; the loop widens them
    // again for the bytes after it.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // After E0, a second byte below A0 would encode a value that fits in two bytes; after ED,
        // one above 9F would encode a surrogate.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        // F0 needs at least 90 to reach U+10000, and F4 at most 8F to stay within U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        ++pos;
        return kReplacementCharacter;
    }
    std::size_t i = pos + 1;
    for (std::size_t k = 0; k < need; ++k, ++i) {
        if (i >= n) {
            pos = i;
            return kReplacementCharacter;
        }
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < lo || b > hi) {
            pos = i;
            return kReplacementCharacter;
        }
        lo = 0x80;
        hi = 0xBF;
        // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    pos = i;
    return cp;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // ASCII eight bytes at a time: megabyte texts are mostly ASCII.
        for (std::uint64_t word; pos + 8 <= bytes.size(); pos += 8) {
            std::memcpy(&word, bytes.data() + pos, 8);
            // A top bit set in any of the eight bytes means non-ASCII, whatever the byte order.
            // One character is then decoded below and the fast loop resumes after it.
            if (word & 0x8080808080808080u) break;
        }
        if (pos >= bytes.size()) break;
        const auto start = pos;
        const auto cp = next_code_point(bytes, pos);
        // Length alone does not prove a genuine U+FFFD, since a truncated four-byte sequence such
        // as F0 9F 98 also consumes three bytes; hence the byte comparison.
        if (cp == kReplacementCharacter &&
            !(pos - start == 3 && bytes.compare(start, 3, "\xEF\xBF\xBD") == 0))
            return false;
    }
    return true;
}

// Returns the length (2 to 4) of the valid multi-byte sequence at pos, or minus the number of
// bytes in a broken one, the same number next_code_point would skip: E2 82 at the end of the text
// gives -2. An ASCII byte gives -1, so it has to be told apart before the call. pos must lie
// inside s.
int utf8_sequence_at(std::string_view s, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return -1;
    }
    for (int k = 1; k < length; ++k) {
        if (pos + k >= s.size()) return -k;
        const unsigned char c = byte(pos + k);
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        if (c < lo || c > hi) return -k;
    }
    return length;
}

// The range is not checked: cp should be at most U+10FFFF and no surrogate. U+20AC becomes E2 82
// AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string decode_utf8_lossy(std::string_view bytes) {
    // Fast path: most output is ASCII or valid UTF-8.
    std::size_t i = 0;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    if (i == bytes.size()) return std::string(bytes);
    std::string out;
    // A replacement takes three bytes and stands for at least one, so it adds at most two; the
    // spare 8 cover four of them before the string has to grow.
    out.reserve(bytes.size() + 8);
    out.append(bytes.substr(0, i));
    std::size_t pos = i;
    while (pos < bytes.size()) {
        const auto start = pos;
        const auto cp = next_code_point(bytes, pos);
        // Valid characters are copied byte for byte, and each broken sequence becomes a single
        // U+FFFD.
        if (cp == kReplacementCharacter &&
            !(pos - start == 3 && bytes.compare(start, 3, "\xEF\xBF\xBD") == 0))
            append_utf8(out, kReplacementCharacter);
        else
            out.append(bytes.substr(start, pos - start));
    }
    return out;
}

bool is_unicode_white_space(char32_t c) {
    // U+200B and U+FEFF are not in this list, so trimming keeps them.
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2000:
        case 0x2001:
        case 0x2002:
        case 0x2003:
        case 0x2004:
        case 0x2005:
        case 0x2006:
        case 0x2007:
        case 0x2008:
        case 0x2009:
        case 0x200A:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return false;
    }
}

std::string_view trim_unicode_start(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t next = pos;
        // Decoding advances next, not pos, so pos still points at the first character to keep when
        // the loop stops. A broken sequence reads as U+FFFD, which is not white space, and is
        // kept.
        if (!is_unicode_white_space(next_code_point(s, next))) break;
        pos = next;
    }
    return s.substr(pos);
}

std::string_view trim_unicode_end(std::string_view s) {
    // An ASCII byte is a character of its own whatever precedes it (a broken sequence ends before
    // it), so everything up to the last ASCII byte that is not white space stays, and only the
    // rest is walked: a long text ending in line feeds costs its tail only.
    std::size_t start = s.size();
    for (; start > 0; --start) {
        const auto b = static_cast<unsigned char>(s[start - 1]);
        if (b < 0x80 && !is_unicode_white_space(b)) break;
    }
    // Walk forward, remembering where the last non-space ended.
    std::size_t pos = start, end = start;
    while (pos < s.size()) {
        const auto cp = next_code_point(s, pos);
        // For "a" followed by U+3000, the walk starts at 1 and meets only white space, so end
        // stays 1 and "a" is left.
        if (!is_unicode_white_space(cp)) end = pos;
    }
    return s.substr(0, end);
}

std::string_view trim_unicode(std::string_view s) {
    // Most texts start and end with a visible ASCII character: nothing to trim, nothing to scan.
    const auto visible = [](char c) { return c > ' ' && c < 0x7F; };
    if (!s.empty() && visible(s.front()) && visible(s.back())) return s;
    // Most texts are ASCII, whose only Unicode white space is the ASCII one.
    if (is_ascii(s)) {
        while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
        while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
        return s;
    }
    return trim_unicode_end(trim_unicode_start(s));
}

bool is_blank(std::string_view text) {
    return trim_unicode_start(text).empty();
}

// A broken sequence counts as one, so the result equals the number of characters decode_utf8_lossy
// would produce.
std::size_t code_point_count(std::string_view text) {
    std::size_t pos = 0, n = 0;
    while (pos < text.size()) {
        next_code_point(text, pos);
        ++n;
    }
    return n;
}

// Appends after what out already holds, by one of three routes: plain ASCII, one-to-one mapping,
// or the library. text must not view out's own storage, which may move as it grows.
void append_lower_unicode(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    bool ascii = true;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        out.resize(start + text.size());
        std::transform(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(start),
                       ascii_lower);
        return;
    }
    // Below U+0370 the full lower-case mapping is the simple one except for U+0130 (to "i" +
    // U+0307); Final_Sigma and the locale rules only concern letters above. Latin names take
    // this walk instead of the whole case-mapping machinery.
    std::size_t pos = 0;
    bool simple = true;
    while (pos < text.size()) {
        // An invalid sequence reads as U+FFFD, so it too goes to the library.
        const char32_t cp = next_code_point(text, pos);
        if (cp >= 0x370 || cp == 0x130) {
            simple = false;
            break;
        }
        append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))));
    }
    if (simple) return;
    // Drops the part the simple walk already wrote, because the library converts the text again
    // from its start.
    out.resize(start);
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0,
                              icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                              sink, nullptr, status);
    // On failure, anything the library wrote is removed and the text is appended with its case
    // unchanged.
    if (U_FAILURE(status)) {
        out.resize(start);
        out.append(text);
    }
}

std::string to_lower_unicode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_lower_unicode(out, text);
    return out;
}

std::vector<std::string_view> split_output_lines(std::string_view output) {
    std::vector<std::string_view> lines;
    for_each_line(output, [&](std::string_view line) { lines.push_back(line); });
    return lines;
}

// Returns the next word at or after pos and leaves pos just behind it: in "ab cd", the calls from
// 0 give "ab" with pos 2, then "cd" with pos 5. An empty view means that only white space, or
// nothing, was left.
std::string_view next_ascii_word(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && is_ascii_space(text[pos])) ++pos;
    const auto start = pos;
    while (pos < text.size() && !is_ascii_space(text[pos])) ++pos;
    return text.substr(start, pos - start);
}

std::vector<std::string_view> split_ascii_words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (true) {
        const auto word = next_ascii_word(text, pos);
        if (word.empty()) return out;
        out.push_back(word);
    }
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = ascii_lower(c);
    return out;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    // Equal lengths also keep b[i] in range below.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
    // An empty prefix matches any text.
    return text.size() >= prefix.size() &&
           equals_ascii_nocase(text.substr(0, prefix.size()), prefix);
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

bool contains_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// Accepts 0 to 255 with one optional leading plus and any number of leading zeros: "+007" gives 7,
// while a lone "+" gives nothing.
std::optional<std::uint8_t> parse_decimal_byte(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checking after each digit keeps value from overflowing on long input: it is at most 255
        // before a step and so at most 2559 after. "256" passes at 25 and is refused at 256.
        if (value > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace wrenlock
