/*
 * Checks how a launch claims a name on the session bus or hands its arguments to the holder, and
 * which argument lists count as a deep link. The claim test plays both launches in one process:
 * the first on the test thread, the second blocking on another. The test thread must keep its main
 * context turning, or the second claim would not return.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "shell/deep_link.hpp"
#include "shell/single_instance.hpp"

namespace wrenlock {
namespace {

TEST(SingleInstance, ASecondClaimHandsItsArgumentsToTheFirst) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
    // The process id keeps test runs on the same bus from claiming each other's name.
    const std::string name = "com.tessaron.wrenlock.Test" + std::to_string(::getpid());
    std::vector<std::string> received;
    std::string cwd;
    SingleInstance::Role role{};
    auto primary = SingleInstance::claim(
        name, {"wrenlock"}, "/",
        [&](std::vector<std::string> a, std::string d) {
            received = std::move(a);
            cwd = std::move(d);
        },
        role);
    ASSERT_EQ(role, SingleInstance::Role::Primary);
    ASSERT_NE(primary, nullptr);

    // The second launch blocks until the first has taken its arguments, on its main loop.
    auto second = std::async(std::launch::async, [&] {
        // A context of its own keeps this claim's events off the one the test thread is iterating.
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        SingleInstance::Role r{};
        auto none = SingleInstance::claim(name, {"wrenlock", "wrenlock://oauth/callback?code=1"},
                                          "/tmp", nullptr, r);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        return std::make_pair(r, none == nullptr);
    });
    // Neither step blocks for long: 5 ms for the future, then one iteration that returns at once
    // when nothing is pending.
    while (second.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        g_main_context_iteration(nullptr, FALSE);
    const auto [r, none] = second.get();
    EXPECT_EQ(r, SingleInstance::Role::HandedOver);
    EXPECT_TRUE(none);
    EXPECT_EQ(received, (std::vector<std::string>{"wrenlock", "wrenlock://oauth/callback?code=1"}));
    EXPECT_EQ(cwd, "/tmp");

    // Once the first has gone, the name is free again.
    primary.reset();
    SingleInstance::Role again{};
    auto next = SingleInstance::claim(name, {"wrenlock"}, "/", nullptr, again);
    EXPECT_EQ(again, SingleInstance::Role::Primary);
}

TEST(DeepLinks, OnlyTheProgramAndOneWrenlockUrl) {
    // A link needs exactly one argument after the program. The scheme matches in any letter case
    // and is returned as typed, while a space in the URL rules it out.
    const std::pair<std::vector<std::string>, std::optional<std::string>> cases[] = {
        {{"wrenlock", "wrenlock://oauth/callback?code=a&state=b"},
         "wrenlock://oauth/callback?code=a&state=b"},
        {{"wrenlock", "WrenLock://oauth/callback"}, "WrenLock://oauth/callback"},
        {{"wrenlock", "wrenlock:oauth"}, "wrenlock:oauth"},
        {{"wrenlock"}, std::nullopt},
        {{"wrenlock", "wrenlock://a", "wrenlock://b"}, std::nullopt},
        {{"wrenlock", "https://example.com"}, std::nullopt},
        {{"wrenlock", "wrenlockx://a"}, std::nullopt},
        {{"wrenlock", "wrenlock://a b"}, std::nullopt},
        {{"wrenlock", "/home/ana/depot"}, std::nullopt},
    };
    for (const auto& [args, expected] : cases)
        EXPECT_EQ(deep_link_in_arguments(args), expected) << args.back();
    EXPECT_EQ(deep_link_payload("wrenlock://x").dump(), R"(["wrenlock://x"])");
}

}  // namespace
}  // namespace wrenlock
