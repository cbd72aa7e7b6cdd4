/*
 * Passes a launch's arguments through successive checks, each ending in nullopt on failure, and
 * returns the URL unchanged when they all hold.
 */
#include "shell/deep_link.hpp"

#include <glib.h>

#include "core/text.hpp"

namespace wrenlock {

namespace {

bool has_scheme(std::string_view url, std::string_view scheme) {
    // The size test comes first so that reading the character after the scheme stays in range:
    // "wrenlock" has 8 letters, so ':' must stand at index 8 of at least 9 characters.
    if (url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = url[i];
        // Just the URL's letters are lowered, so the scheme passed in must already be lower case.
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != scheme[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> deep_link_in_arguments(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2) return std::nullopt;
    const std::string& url = arguments[1];
    if (!is_valid_utf8(url) || !has_scheme(url, kDeepLinkScheme)) return std::nullopt;
    // A URL has no spaces or control characters; GLib's parser lets them through.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return std::nullopt;
    if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return std::nullopt;
    return url;
}

Json deep_link_payload(const std::string& url) {
    return Json::array({url});
}

}  // namespace wrenlock
