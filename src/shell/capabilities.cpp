/*
 * Holds the fixed list of shell commands pages may call and the tests for their arguments.
 * find_capability looks up a command's grant, where null means not granted; applying the grant's
 * window patterns and scope is left to the caller. For a scope with URL lists, url_in_scope
 * screens the characters first, then runs glob_match over the allow and deny patterns.
 */
#include "shell/capabilities.hpp"

#include <cstdint>

#include "core/text.hpp"

namespace wrenlock {

namespace {

CapabilityGrant main_only() {
    return {{kMainWindow}, std::nullopt};
}

bool space_or_control(char32_t c) {
    // Works on code points, not bytes: a no-break space is U+00A0 here but two bytes in UTF-8.
    if (c <= 0x20 || (c >= 0x7F && c <= 0xA0)) return true;
    if (c == 0x1680 || (c >= 0x2000 && c <= 0x200A)) return true;
    return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

}  // namespace

const std::vector<CapabilityEntry>& capability_list() {
    // Built once on first use and kept until exit, so pointers from find_capability stay valid.
    static const std::vector<CapabilityEntry> list = {
        {"plugin:app|version", main_only()},
        {"plugin:window|is_decorated", main_only()},
        {"plugin:window|is_maximized", main_only()},
        {"plugin:window|is_focused", main_only()},
        {"plugin:window|minimize", main_only()},
        {"plugin:window|toggle_maximize", main_only()},
        {"plugin:window|close", main_only()},
        {"plugin:window|start_dragging", main_only()},
        {"plugin:window|internal_toggle_maximize", main_only()},
        {"plugin:opener|open_url", {{kMainWindow}, CommandScope{{"https://*"}, {}}}},
        {"plugin:notification|is_permission_granted", main_only()},
        {"plugin:notification|request_permission", main_only()},
        {"plugin:notification|notify", main_only()},
        {"plugin:process|restart", main_only()},
        {"plugin:updater|check", main_only()},
        {"plugin:updater|download_and_install", main_only()},
    };
    return list;
}

const CapabilityGrant* find_capability(std::string_view id) {
    for (const auto& entry : capability_list())
        if (entry.id == id) return &entry.grant;
    return nullptr;
}

bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the latest '*' takes one more byte and matching resumes after it. With
            // "a*c" on "abcc", the star first takes "b", then "bc", and the final "c" matches.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool url_in_scope(const CommandScope& scope, std::string_view url) {
    if (!is_valid_utf8(url)) return false;
    // next_code_point moves i forward itself; validity is checked beforehand so that decoding
    // meets only well-formed text.
    for (std::size_t i = 0; i < url.size();)
        if (space_or_control(next_code_point(url, i))) return false;
    // An empty allow list admits nothing, and a deny match overrides any allow match.
    bool allowed = false;
    for (auto pattern : scope.allow_urls)
        if (glob_match(pattern, url)) allowed = true;
    if (!allowed) return false;
    for (auto pattern : scope.deny_urls)
        if (glob_match(pattern, url)) return false;
    return true;
}

}  // namespace wrenlock
