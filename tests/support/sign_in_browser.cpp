/*
 * Plays the client side of a loopback HTTP exchange over a plain socket, and picks values out of a
 * URL's query. browse() connects, sends the request whole or in pieces, collects the answer and
 * measures the time; browse_get() only builds the request text for it. Failures are not thrown:
 * they show as an empty or shortened answer.
 */
#include "support/sign_in_browser.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <thread>

namespace wrenlock::fixtures {

BrowserExchange browse(std::uint16_t port, std::string_view request, int family, int drip_pieces,
                       std::chrono::milliseconds drip_pause) {
    const auto start = std::chrono::steady_clock::now();
    BrowserExchange out;
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return out;
    int rc = -1;
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    if (rc == 0) {
        // Rounds up, so that no more than the requested number of writes is made: 10 bytes in 3
        // pieces go out as 4, 4 and 2.
        const std::size_t piece = (request.size() + drip_pieces - 1) / std::max(drip_pieces, 1);
        for (std::size_t at = 0; at < request.size(); at += piece) {
            if (at > 0) std::this_thread::sleep_for(drip_pause);
            const auto part = request.substr(at, piece);
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
            // that would end the test process. An answer sent before the close is still read
            // below.
            if (::send(fd, part.data(), part.size(), MSG_NOSIGNAL) < 0) break;
        }
        char buffer[4096];
        while (true) {
            const auto n = ::recv(fd, buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative value an error; what has arrived so far is
            // kept either way.
            if (n <= 0) break;
            out.answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    out.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return out;
}

BrowserExchange browse_get(std::uint16_t port, std::string_view target) {
    return browse(port, "GET " + std::string(target) +
                            " HTTP/1.1\r\nHost: localhost\r\nAccept: text/html\r\n\r\n");
}

std::optional<std::string> query_value(std::string_view url, std::string_view key) {
    const auto question = url.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = url.substr(question + 1);
    while (!query.empty()) {
        // For the last pair find() returns npos, and min() cuts that to the rest of the query.
        const auto end = std::min(query.find('&'), query.size());
        const auto piece = query.substr(0, end);
        const auto eq = piece.find('=');
        // The first match wins. A key without '=' yields an empty string, not nullopt: "?a=1&flag"
        // has "" for "flag".
        if (piece.substr(0, eq) == key)
            return std::string(eq == std::string_view::npos ? "" : piece.substr(eq + 1));
        query.remove_prefix(std::min(end + 1, query.size()));
    }
    return std::nullopt;
}

}  // namespace wrenlock::fixtures
