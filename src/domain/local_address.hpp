#pragma once

#include <string_view>

namespace wrenlock {

struct LocalAddressRule {
    bool allow_ipv6 = false;   // also "[::1]"
    bool require_port = true;  // a ":port" must follow the host
};

// True for a plain-http address on this machine: exactly "http://", a host that is exactly
// "127.0.0.1" or "localhost" (or "[::1]" when allowed), an optional or required ":port" of
// digits from 1 to 65535, then the end or "/". No "@", "?", "#", white space or control
// character anywhere. The host is parsed, not matched as a prefix, so that
// "http://127.0.0.1:1@elsewhere.example/" is refused: it would carry tokens in clear to another
// machine.
bool is_local_http_address(std::string_view url, LocalAddressRule rule = {});

}  // namespace wrenlock
