#pragma once

// A stand-in for the browser of a sign-in: raw requests to the loopback receiver, and the
// pieces of an authorization address.

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wrenlock::fixtures {

struct BrowserExchange {
    std::string answer;  // everything the receiver sent before it closed; empty: no answer
    std::chrono::milliseconds took{0};
};

// Connects to 127.0.0.1 (or [::1] with AF_INET6) on `port`, sends `request` (in one write, or
// in `drip_pieces` writes `drip_pause` apart), and reads until the receiver closes.
BrowserExchange browse(std::uint16_t port, std::string_view request, int family = AF_INET,
                       int drip_pieces = 1,
                       std::chrono::milliseconds drip_pause = std::chrono::milliseconds(0));

// A GET of `target` with a Host header, as a browser sends it.
BrowserExchange browse_get(std::uint16_t port, std::string_view target);

// The raw (undecoded) value of `key` in an address's query; nothing when absent.
std::optional<std::string> query_value(std::string_view url, std::string_view key);

}  // namespace wrenlock::fixtures
