#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app_error.hpp"

namespace wrenlock {

inline constexpr std::uint16_t kLoopbackPort = 51789;
inline constexpr std::chrono::seconds kSignInWaitLimit{300};

// An owned listening socket, closed when dropped.
class ListeningSocket {
  public:
    explicit ListeningSocket(int fd = -1) : fd_(fd) {}
    ~ListeningSocket();
    ListeningSocket(ListeningSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ListeningSocket& operator=(ListeningSocket&& other) noexcept;
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// The return path of a browser sign-in on this machine: listeners on 127.0.0.1 and, where it
// can be bound, [::1], both on one port, and the state of the sign-in in progress.
class LoopbackReceiver {
  public:
    explicit LoopbackReceiver(std::uint16_t port = kLoopbackPort,
                              std::chrono::milliseconds wait_limit = kSignInWaitLimit);

    // What a waiter takes out of the receiver to serve the callback.
    struct Armed {
        std::vector<ListeningSocket> listeners;  // IPv4 first, then IPv6 when bound
        std::string state;
    };

    std::chrono::milliseconds wait_limit() const { return wait_limit_; }
    std::uint16_t port() const { return port_; }
    // The port last bound, for the redirect address; read without the lock.
    std::uint16_t current_port() const { return current_port_.load(); }
    // Changed by every arming and every cancel; a waiter that sees it change stops.
    std::uint64_t generation() const { return generation_.load(); }

    // Takes the listeners and the state out; nothing when none are held.
    std::optional<Armed> take();
    // Ends the sign-in in progress: a waiter stops, the listeners are closed.
    void cancel();

  private:
    friend std::expected<std::string, AppError> bind_loopback(LoopbackReceiver& receiver);

    const std::chrono::milliseconds wait_limit_;
    std::mutex mutex_;
    std::optional<std::vector<ListeningSocket>> listeners_;
    std::string state_;
    std::uint16_t bound_port_ = 0;
    std::atomic<std::uint64_t> generation_{0};
    const std::uint16_t port_;
    std::atomic<std::uint16_t> current_port_;
};

// "http://localhost:" + the current port + "/callback".
std::string loopback_redirect_uri(const LoopbackReceiver& receiver);

// Binds the listeners when none are held (retrying for 600 ms while the port is in use), draws
// a new state and keeps both in the receiver; returns the state. `callbackUnavailable` when the
// port cannot be bound, `service` when the random source fails.
std::expected<std::string, AppError> bind_loopback(LoopbackReceiver& receiver);

// The relay form's cell, shared with the deep-link handler.
struct PendingAuthorization {
    std::mutex mutex;
    std::condition_variable changed;
    // None yet, the authorization code, or the error the sign-in ended with.
    std::optional<std::expected<std::string, AppError>> result;
    std::optional<std::string> state;  // absent: no sign-in waiting
    std::uint64_t generation = 0;
};

struct RelayRedirect {
    std::string redirect_uri;  // relay base + "/oauth/callback"
    std::chrono::milliseconds wait_limit = kSignInWaitLimit;
    std::shared_ptr<PendingAuthorization> cell = std::make_shared<PendingAuthorization>();
};

// Draws a new state and resets the cell for a new sign-in; an earlier waiter wakes and stops.
std::expected<std::string, AppError> arm_relay_callback(RelayRedirect& relay);

// Where the browser comes back, chosen once at start-up.
using OAuthRedirect = std::variant<RelayRedirect, LoopbackReceiver>;

// The redirect address a provider is told: the relay's, or the loopback receiver's with its
// current port.
std::string oauth_redirect_uri(const OAuthRedirect& redirect);

// The text when present, 1 to 4096 bytes, and free of control characters (below U+0020 and
// U+007F to U+009F); otherwise nothing.
std::optional<std::string> check_callback_value(const std::optional<std::string>& value);

// One query name or value: "+" is a space, "%XX" a byte; a bad escape or a result that is not
// UTF-8 refuses the value.
std::optional<std::string> decode_query_component(std::string_view raw);

// 24 random bytes as 48 lower-case hexadecimal digits; `service` when the source fails.
std::expected<std::string, AppError> new_sign_in_state();

}  // namespace wrenlock
