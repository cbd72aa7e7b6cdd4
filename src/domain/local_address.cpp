/*
 * Decides whether a URL is plain http to this machine by cutting it into scheme, host and port and
 * comparing each part exactly. Characters that could shift those borders are refused first.
 */
#include "domain/local_address.hpp"

namespace wrenlock {

bool is_local_http_address(std::string_view url, LocalAddressRule rule) {
    // Unsigned, so that bytes from 0x80 up do not compare as negative and fall under the limit.
    for (const unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f || c == '@' || c == '?' || c == '#') return false;
    }
    constexpr std::string_view kScheme = "http://";
    if (!url.starts_with(kScheme)) return false;
    std::string_view rest = url.substr(kScheme.size());
    const auto slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);

    std::string_view port;
    bool has_port = false;
    std::string_view host;
    // The bracketed form is cut at "]", because the colons inside an IPv6 address do not start a
    // port.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        const auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            has_port = true;
            port = after.substr(1);
        }
    } else {
        const auto colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            has_port = true;
            port = authority.substr(colon + 1);
        }
    }
    const bool host_ok =
        host == "127.0.0.1" || host == "localhost" || (rule.allow_ipv6 && host == "[::1]");
    if (!host_ok) return false;
    if (!has_port) return !rule.require_port;
    if (port.empty() || port.size() > 5) return false;
    unsigned value = 0;
    for (const char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

}  // namespace wrenlock
