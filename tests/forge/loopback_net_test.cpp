/*
 * Exercises the receiving end of a browser sign-in with real sockets on the loopback addresses,
 * then the relay's shared cell and the parsing of callback values. The receiver tests follow one
 * path: bind_loopback arms the receiver and gives a state, take hands the armed listeners over
 * once, and cancel drops them. Helpers open rival sockets or probe a port from outside, so the
 * tests see what another program would see. The relay test shares a cell between two threads,
 * guarded by its mutex and signalled by its condition variable.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "forge/loopback.hpp"

namespace wrenlock {
namespace {

using Clock = std::chrono::steady_clock;

// A listening socket of the test's own on 127.0.0.1 (port 0: any free port).
ListeningSocket hold_port(std::uint16_t port) {
    ListeningSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed bind or listen gives a default ListeningSocket, which the callers detect by
    // asserting that fd() is not negative.
    if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.fd(), 1) != 0)
        return ListeningSocket();
    return socket;
}

std::uint16_t port_of(const ListeningSocket& socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length);
    // After a bind to port 0 the system picks the number, and asking the socket is how to learn
    // it. The answer is in network byte order.
    return ntohs(address.sin_port);
}

bool connects(int family, std::uint16_t port) {
    // ListeningSocket serves here just as the owner of a client descriptor. The connection
    // succeeds as soon as the kernel queues it on a listener, so nobody has to call accept.
    ListeningSocket client(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(client.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    return ::connect(client.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool ipv6_loopback_available() {
    ListeningSocket socket(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    // The port is left at zero, so a busy port cannot be mistaken for a missing IPv6 loopback.
    return socket.fd() >= 0 &&
           ::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// 48 lowercase hex digits carry 192 bits. The loopback receiver and the relay both give states of
// this form.
const std::regex kStateForm("[0-9a-f]{48}");

TEST(LoopbackReceiver, SecondArmingKeepsTheListenersWithANewState) {
    LoopbackReceiver receiver(0);
    // Before binding, the address still shows the configured port 0. The real number appears in it
    // after the first arming, as checked further down.
    EXPECT_EQ(loopback_redirect_uri(receiver), "http://localhost:0/callback");
    auto first = bind_loopback(receiver);
    ASSERT_TRUE(first);
    const auto port = receiver.current_port();
    ASSERT_NE(port, 0);
    auto second = bind_loopback(receiver);
    ASSERT_TRUE(second);
    EXPECT_TRUE(std::regex_match(*first, kStateForm));
    EXPECT_TRUE(std::regex_match(*second, kStateForm));
    EXPECT_NE(*first, *second);
    // The port must survive a second arming, since a redirect address already given out contains
    // it. The state changes and the generation counts both armings.
    EXPECT_EQ(receiver.current_port(), port);
    EXPECT_EQ(receiver.generation(), 2u);
    EXPECT_EQ(loopback_redirect_uri(receiver),
              "http://localhost:" + std::to_string(port) + "/callback");

    auto armed = receiver.take();
    ASSERT_TRUE(armed);
    // The armed value carries the latest state, so a callback answering the first sign-in would no
    // longer match.
    EXPECT_EQ(armed->state, *second);
    EXPECT_TRUE(connects(AF_INET, port));
    // The waiter polls: accepting with nothing pending must not block.
    for (const auto& listener : armed->listeners)
        EXPECT_TRUE(::fcntl(listener.fd(), F_GETFL) & O_NONBLOCK);
    // Taking moves the armed listeners out, so a second take finds nothing until the next arming.
    EXPECT_FALSE(receiver.take());
}

TEST(LoopbackReceiver, BindsIpv6LoopbackWhenAvailable) {
    if (!ipv6_loopback_available()) GTEST_SKIP() << "no IPv6 loopback on this machine";
    LoopbackReceiver receiver(0);
    ASSERT_TRUE(bind_loopback(receiver));
    auto armed = receiver.take();
    ASSERT_TRUE(armed);
    // One listener for each address family, both on the number that current_port reports.
    ASSERT_EQ(armed->listeners.size(), 2u);
    EXPECT_TRUE(connects(AF_INET6, receiver.current_port()));
}

TEST(LoopbackReceiver, PortHeldByAnotherSocketIsUnavailableAfterTheRetries) {
    auto holder = hold_port(0);
    ASSERT_GE(holder.fd(), 0);
    const auto port = port_of(holder);
    LoopbackReceiver receiver(port);
    const auto start = Clock::now();
    auto state = bind_loopback(receiver);
    const auto elapsed = Clock::now() - start;
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().code, ErrorCode::CallbackUnavailable);
    // The lower bound shows that binding was retried over time and did not give up at the first
    // refusal. The upper one keeps the user's wait short, with room for a slow machine.
    EXPECT_GE(elapsed, std::chrono::milliseconds(590));
    EXPECT_LT(elapsed, std::chrono::milliseconds(1500));
    EXPECT_FALSE(receiver.take());
}

TEST(LoopbackReceiver, PortHeldOnIpv6LoopbackIsUnavailableToo) {
    // The browser may try [::1] first: another program listening there would get the code.
    if (!ipv6_loopback_available()) GTEST_SKIP() << "no IPv6 loopback on this machine";
    ListeningSocket holder(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Without this option the IPv6 socket could also claim the IPv4 side of the port on some
    // setups. With it, IPv4 stays free and the failure can come from IPv6 alone.
    const int on = 1;
    ::setsockopt(holder.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    ASSERT_EQ(::bind(holder.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder.fd(), 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder.fd(), reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint16_t port = ntohs(address.sin6_port);
    LoopbackReceiver receiver(port);
    auto state = bind_loopback(receiver);
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().code, ErrorCode::CallbackUnavailable);
    EXPECT_FALSE(connects(AF_INET, port)) << "the IPv4 listener of the failed try is closed";
}

TEST(LoopbackReceiver, PortReleasedWithinTheRetriesBinds) {
    auto holder = hold_port(0);
    ASSERT_GE(holder.fd(), 0);
    const auto port = port_of(holder);
    // The port number is read before this thread starts because the thread replaces the holder.
    // The 300 ms delay falls inside the retry time of at least 590 ms measured above.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder = ListeningSocket();
    });
    LoopbackReceiver receiver(port);
    const auto start = Clock::now();
    auto state = bind_loopback(receiver);
    const auto elapsed = Clock::now() - start;
    // The join comes before the assertions: a failed ASSERT returns at once, and destroying a
    // thread that is still joinable ends the program.
    release.join();
    ASSERT_TRUE(state) << error_code_text(state.error().code);
    // The bound is 50 ms below the delay, since the thread may start sleeping before the clock is
    // read.
    EXPECT_GE(elapsed, std::chrono::milliseconds(250));
    EXPECT_EQ(receiver.current_port(), port);
}

TEST(LoopbackReceiver, CancelClosesTheListeners) {
    LoopbackReceiver receiver(0);
    ASSERT_TRUE(bind_loopback(receiver));
    const auto port = receiver.current_port();
    const auto generation = receiver.generation();
    receiver.cancel();
    // A cancel moves the generation on just as an arming does, so code that noted the old number
    // can tell that its sign-in is over.
    EXPECT_EQ(receiver.generation(), generation + 1);
    EXPECT_FALSE(receiver.take());
    EXPECT_FALSE(connects(AF_INET, port));
    // The next sign-in binds again.
    ASSERT_TRUE(bind_loopback(receiver));
    EXPECT_TRUE(receiver.take());
}

TEST(RelayCallback, ArmingResetsTheCellAndWakesAnEarlierWaiter) {
    RelayRedirect relay{"https://relay.example/oauth/callback"};
    auto& cell = *relay.cell;
    auto first = arm_relay_callback(relay);
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::regex_match(*first, kStateForm));
    {
        // Plants a result left by an earlier sign-in, which the second arming must clear. The lock
        // is released before the waiter starts, as that thread needs the same mutex.
        std::lock_guard lock(cell.mutex);
        cell.result = std::expected<std::string, AppError>("code");
    }
    std::uint64_t seen = 0;
    std::thread waiter([&] {
        std::unique_lock lock(cell.mutex);
        const auto generation = cell.generation;
        // Waiting on a change of generation ignores spurious wakeups, and the ten seconds keep a
        // missing notification from hanging the test.
        cell.changed.wait_for(lock, std::chrono::seconds(10),
                              [&] { return cell.generation != generation; });
        seen = cell.generation;
    });
    // Let the waiter note its generation first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto second = arm_relay_callback(relay);
    waiter.join();
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    std::lock_guard lock(cell.mutex);
    EXPECT_EQ(seen, 2u);
    EXPECT_EQ(cell.state, *second);
    EXPECT_FALSE(cell.result);
}

TEST(CallbackValues, DecodeQueryComponent) {
    // "%2B" gives a plus sign while a bare "+" gives a space. A percent sign needs two hex digits
    // after it, in either case, and the decoded bytes must be valid UTF-8: "%FF" is well formed
    // but its byte is not.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"a%2Bb+c", "a+b c"},   {"", ""},
        {"%C3%A9", "\xC3\xA9"}, {"%c3%a9x", "\xC3\xA9x"},
        {"%4", std::nullopt},   {"ab%", std::nullopt},
        {"%GZ", std::nullopt},  {"%FF", std::nullopt},
        {"\xFF", std::nullopt},
    };
    for (const auto& [raw, expected] : cases) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(decode_query_component(raw), expected);
    }
}

TEST(CallbackValues, CheckCallbackValue) {
    // 4096 is the longest accepted length and 4097 is refused, not cut.
    EXPECT_EQ(check_callback_value(std::string(4096, 'a')), std::string(4096, 'a'));
    EXPECT_EQ(check_callback_value("ç-é_~"), "ç-é_~");
    EXPECT_FALSE(check_callback_value(std::nullopt));
    EXPECT_FALSE(check_callback_value(""));
    EXPECT_FALSE(check_callback_value(std::string(4097, 'a')));
    // Control characters are refused in all three places they occur: below the space, at 0x7F, and
    // in the range after it, where U+0085 takes two bytes.
    EXPECT_FALSE(check_callback_value("a\tb"));
    EXPECT_FALSE(check_callback_value("a\x7f"));
    EXPECT_FALSE(check_callback_value("a\xC2\x85"));  // U+0085
}

}  // namespace
}  // namespace wrenlock
