/*
 * Reads the patterns tracked by git-lfs out of .gitattributes text, and checks a single pattern
 * before git-lfs receives it. For reading, each line is trimmed, cut into tokens, searched for the
 * filter token, and its first token is unescaped into the result.
 */
#include "domain/lfs_patterns.hpp"

#include "core/text.hpp"

namespace wrenlock {

namespace {

// Splits at runs of white space.
std::vector<std::string_view> tokens_of(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t pos = 0, start = 0;
    bool in_token = false;
    while (pos < line.size()) {
        // Decoding moves pos past the code point, so its first byte is remembered here: a token
        // starts at that byte, or ends just before it.
        const auto at = pos;
        const bool space = is_unicode_white_space(next_code_point(line, pos));
        if (space && in_token) {
            tokens.push_back(line.substr(start, at - start));
            in_token = false;
        } else if (!space && !in_token) {
            start = at;
            in_token = true;
        }
    }
    // A token that runs to the end of the line has no white space after it to close it.
    if (in_token) tokens.push_back(line.substr(start));
    return tokens;
}

// "my[[:space:]]file.bin" becomes "my file.bin"; text without the class is copied unchanged.
std::string with_spaces(std::string_view pattern) {
    constexpr std::string_view kSpaceClass = "[[:space:]]";
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const auto found = pattern.find(kSpaceClass, pos);
        if (found == std::string_view::npos) break;
        out.append(pattern.substr(pos, found - pos)).push_back(' ');
        pos = found + kSpaceClass.size();
    }
    out.append(pattern.substr(pos));
    return out;
}

}  // namespace

bool has_control_character(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto cp = next_code_point(text, pos);
        if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return true;
    }
    return false;
}

std::expected<std::string, AppError> check_lfs_pattern(std::string_view pattern) {
    const auto trimmed = trim_unicode(pattern);
    // The tests look at the trimmed text, so " -x" is refused just like "-x".
    if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == '-' ||
        has_control_character(trimmed))
        return std::unexpected(AppError(ErrorCode::InvalidPattern));
    return std::string(trimmed);
}

std::vector<std::string> read_lfs_patterns(std::string_view text) {
    std::vector<std::string> patterns;
    for (auto line : split_output_lines(text)) {
        line = trim_unicode(line);
        if (line.empty() || line.front() == '#') continue;
        const auto tokens = tokens_of(line);
        // Token 0 is the pattern itself, so the search starts at 1. The break keeps a line that
        // repeats the token from adding its pattern twice.
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            if (tokens[i] == "filter=lfs") {
                patterns.push_back(with_spaces(tokens[0]));
                break;
            }
        }
    }
    return patterns;
}

}  // namespace wrenlock
