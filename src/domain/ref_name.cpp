/*
 * Checks a branch, tag or remote name in three passes: whole-name rules, then forbidden
 * characters, then rules for each part between slashes. check_ref_name turns a refusal into an
 * InvalidName error.
 */
#include "domain/ref_name.hpp"

#include "core/text.hpp"

namespace wrenlock {

namespace {
bool forbidden_character(char32_t c) {
    if (c <= 0x1F || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return true;
    switch (c) {
        case U' ':
        case U'*':
        case U':':
        case U'?':
        case U'[':
        case U'\\':
        case U'^':
        case U'~':
            return true;
        default:
            return false;
    }
}
}  // namespace

bool validate_ref_name(std::string_view name) {
    if (name.empty()) return false;
    if (name == "HEAD" || name == "@") return false;
    if (name.front() == '-' || name.front() == '/') return false;
    if (name.back() == '.' || name.back() == '/') return false;
    if (contains(name, "..") || contains(name, "@{") || contains(name, "//")) return false;
    std::size_t pos = 0;
    while (pos < name.size()) {
        // Works on decoded code points: the UTF-8 bytes of an ordinary letter such as "À" include
        // 0x80, which a byte test would take for a C1 control.
        if (forbidden_character(next_code_point(name, pos))) return false;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const auto part = name.substr(start, end - start);
        // Applies to every part, not just the last, so "a/.b" and "x.lock/y" are both refused.
        if (part.empty() || part.front() == '.' || part.ends_with(".lock")) return false;
        start = end + 1;
    }
    return true;
}

std::expected<void, AppError> check_ref_name(std::string_view name) {
    if (!validate_ref_name(name)) return std::unexpected(AppError(ErrorCode::InvalidName));
    return {};
}

}  // namespace wrenlock
