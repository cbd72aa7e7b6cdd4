/*
 * Prepares this machine to receive the end of a browser sign-in: opens local listeners, draws the
 * random state that ties a callback to its sign-in, and decodes and checks callback values.
 * bind_loopback opens or reuses the sockets and stores them with a fresh state under the
 * receiver's mutex; take() moves both out for a waiter, and cancel() drops them. Both
 * bind_loopback and cancel() raise the generation counter. The redirect address uses the port last
 * bound, so it has to be built after binding. The relay form keeps its state in a shared cell
 * instead of holding sockets.
 */
#include "forge/loopback.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/text.hpp"
#include "forge/oauth.hpp"

namespace wrenlock {

namespace {

using Clock = std::chrono::steady_clock;

// errno of a failed socket, bind or listen.
struct BindFailure {
    int error = 0;
    bool in_use() const { return error == EADDRINUSE; }
    // The machine has no IPv6 loopback: the IPv4 listener serves alone.
    bool no_address() const { return error == EAFNOSUPPORT || error == EADDRNOTAVAIL; }
};

// A listening TCP socket on one loopback address, or why not.
std::expected<ListeningSocket, BindFailure> listen_on(int family, std::uint16_t port) {
    // SOCK_CLOEXEC keeps a program started by this process from inheriting the listener and
    // holding the port after it is closed here.
    ListeningSocket socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0) return std::unexpected(BindFailure{errno});
    // Lets a new sign-in bind again while connections of the last one linger in TIME_WAIT.
    // Never SO_REUSEPORT: that would let another local program share the port.
    const int on = 1;
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int rc = -1;
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
        ::setsockopt(socket.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        rc = ::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    // errno is copied into the result before `socket` is destroyed, so the close in its destructor
    // cannot replace the reason for the failure.
    if (rc != 0 || ::listen(socket.fd(), 16) != 0) return std::unexpected(BindFailure{errno});
    return socket;
}

// Fits the IPv4 listener only, since the address is read as a sockaddr_in. It matters when port 0
// was asked for: the kernel then picks a free port, and only getsockname tells which.
std::optional<std::uint16_t> local_port(const ListeningSocket& socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return std::nullopt;
    return ntohs(address.sin_port);
}

// Accepting on such a socket returns at once when no connection is queued. The current flags are
// read first so that F_SETFL adds O_NONBLOCK without clearing the others.
bool set_non_blocking(const ListeningSocket& socket) {
    const int flags = ::fcntl(socket.fd(), F_GETFL);
    return flags >= 0 && ::fcntl(socket.fd(), F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

ListeningSocket::~ListeningSocket() {
    if (fd_ >= 0) ::close(fd_);
}

ListeningSocket& ListeningSocket::operator=(ListeningSocket&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed before it is overwritten, or it would leak. Without
        // the self-assignment test this would close the very socket being kept.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

LoopbackReceiver::LoopbackReceiver(std::uint16_t port, std::chrono::milliseconds wait_limit)
    : wait_limit_(wait_limit), port_(port), current_port_(port) {}

std::optional<LoopbackReceiver::Armed> LoopbackReceiver::take() {
    std::lock_guard lock(mutex_);
    if (!listeners_) return std::nullopt;
    Armed armed{std::move(*listeners_), std::move(state_)};
    // Moving from an optional leaves it engaged around an emptied vector, so the reset is what
    // makes a second take() return nothing.
    listeners_.reset();
    state_.clear();
    return armed;
}

void LoopbackReceiver::cancel() {
    // Once take() has run, the fields below are empty and the waiter owns the sockets, so this
    // counter is the only signal from here that still reaches it.
    generation_.fetch_add(1);
    // Declared outside the locked block so that the sockets close after the mutex is released.
    std::optional<std::vector<ListeningSocket>> closing;
    {
        std::lock_guard lock(mutex_);
        closing = std::move(listeners_);
        listeners_.reset();
        state_.clear();
    }
}

std::string loopback_redirect_uri(const LoopbackReceiver& receiver) {
    return fmt::format("http://localhost:{}/callback", receiver.current_port());
}

std::string oauth_redirect_uri(const OAuthRedirect& redirect) {
    if (const auto* relay = std::get_if<RelayRedirect>(&redirect)) return relay->redirect_uri;
    return loopback_redirect_uri(std::get<LoopbackReceiver>(redirect));
}

std::expected<std::string, AppError> new_sign_in_state() {
    auto bytes = os_random_bytes(24);
    if (!bytes) return std::unexpected(AppError::service("aléa indisponible : " + bytes.error()));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string state;
    state.reserve(48);
    for (const char c : *bytes) {
        // Where char is signed, byte 0xA7 would be -89 and `>> 4` would give a negative index. As
        // unsigned it gives 10 and 7, hence "a7".
        const auto byte = static_cast<unsigned char>(c);
        state.push_back(kHex[byte >> 4]);
        state.push_back(kHex[byte & 0xF]);
    }
    return state;
}

std::expected<std::string, AppError> bind_loopback(LoopbackReceiver& receiver) {
    // Raised before anything can fail, so an earlier waiter is told to stop even if this arming
    // does not succeed. If that waiter still owns the listeners, the retries below give it time to
    // let go of the port.
    receiver.generation_.fetch_add(1);
    std::lock_guard lock(receiver.mutex_);
    std::vector<ListeningSocket> listeners;
    std::uint16_t bound_port = receiver.bound_port_;
    // Listeners that nobody took are reused on the same port. Only the state changes, so a
    // callback for the earlier sign-in no longer matches.
    if (receiver.listeners_) {
        listeners = std::move(*receiver.listeners_);
        receiver.listeners_.reset();
    } else {
        // Both loopback addresses on one port: the browser may resolve "localhost" to either,
        // so another program holding [::1] on the port would receive the code. A port in use on
        // either address is retried for 600 ms; only a machine without IPv6 loopback goes on
        // with 127.0.0.1 alone.
        const auto deadline = Clock::now() + std::chrono::milliseconds(600);
        while (true) {
            BindFailure failure;
            if (auto v4 = listen_on(AF_INET, receiver.port_); !v4) {
                failure = v4.error();
            } else if (const auto port = local_port(*v4); !port) {
                return std::unexpected(AppError(ErrorCode::CallbackUnavailable));
            } else {
                // With port_ 0 the IPv6 socket must follow the port the kernel chose for IPv4.
                // With a fixed port both values are the same.
                bound_port = *port;
                auto v6 = listen_on(AF_INET6, bound_port);
                if (v6 || v6.error().no_address()) {
                    listeners.push_back(std::move(*v4));
                    if (v6) listeners.push_back(std::move(*v6));
                    break;
                }
                // `v4` goes out of scope here and closes, so the next attempt starts again with
                // both addresses and the port is not held during the sleep.
                failure = v6.error();
            }
            if (!failure.in_use() || Clock::now() >= deadline)
                return std::unexpected(AppError(ErrorCode::CallbackUnavailable));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (const auto& listener : listeners)
            if (!set_non_blocking(listener))
                return std::unexpected(AppError(ErrorCode::CallbackUnavailable));
    }
    // On failure the listeners (new or kept) close as `listeners` goes out of scope.
    auto state = new_sign_in_state();
    if (!state) {
        receiver.state_.clear();
        return std::unexpected(state.error());
    }
    // Listeners, state and port are stored together under the lock, so take() cannot pair new
    // sockets with an old state.
    receiver.listeners_ = std::move(listeners);
    receiver.state_ = *state;
    receiver.bound_port_ = bound_port;
    receiver.current_port_.store(bound_port);
    return state;
}

std::expected<std::string, AppError> arm_relay_callback(RelayRedirect& relay) {
    // Drawn before the cell is touched: if the random source fails, the sign-in already waiting
    // there stays as it was.
    auto state = new_sign_in_state();
    if (!state) return std::unexpected(state.error());
    auto& cell = *relay.cell;
    {
        std::lock_guard lock(cell.mutex);
        ++cell.generation;
        cell.state = *state;
        // Clears a code or error left by the earlier sign-in, which the new waiter would otherwise
        // take as its own.
        cell.result.reset();
    }
    cell.changed.notify_all();
    return state;
}

std::optional<std::string> check_callback_value(const std::optional<std::string>& value) {
    if (!value || value->empty() || value->size() > 4096) return std::nullopt;
    std::size_t pos = 0;
    while (pos < value->size()) {
        // Works on code points, not bytes: "É" is C3 89 in UTF-8, and a byte test would mistake 89
        // for a control character.
        const char32_t cp = next_code_point(*value, pos);
        if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) return std::nullopt;
    }
    return value;
}

std::optional<std::string> decode_query_component(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Both digits must exist: "%4" has size 2, so 0 + 2 >= 2 refuses it, while "%41"
            // passes and gives 4 * 16 + 1 = 65, "A".
            if (i + 2 >= raw.size()) return std::nullopt;
            const int high = hex_digit_value(raw[i + 1]);
            const int low = hex_digit_value(raw[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    // Checked on the whole result because one character may span several escapes, as "%C3%A9" does
    // for "é".
    if (!is_valid_utf8(out)) return std::nullopt;
    return out;
}

}  // namespace wrenlock
