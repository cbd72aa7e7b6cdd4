#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlock {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes one code point at `pos`, advancing it. An invalid or truncated sequence yields
// U+FFFD and advances over its maximal valid prefix (at least one byte), as a lossy decoder must.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t cp);

// Unicode White_Space property.
bool is_unicode_white_space(char32_t cp);

// Removes leading and trailing Unicode white space. The input must be UTF-8.
std::string_view trim_unicode(std::string_view text);
std::string_view trim_unicode_start(std::string_view text);
std::string_view trim_unicode_end(std::string_view text);

bool is_blank(std::string_view text);

// Number of code points.
std::size_t code_point_count(std::string_view text);

// Full Unicode lower-casing (ICU, root locale).
std::string to_lower_unicode(std::string_view text);

// Cuts program output at line feeds, dropping a carriage return that precedes one; a final line
// feed gives no empty last line.
std::vector<std::string_view> split_output_lines(std::string_view output);

bool contains(std::string_view haystack, std::string_view needle);
bool contains_nul(std::string_view text);

}  // namespace wrenlock
