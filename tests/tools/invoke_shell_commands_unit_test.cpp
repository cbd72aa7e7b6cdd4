/*
 * Runs the harness through a shell, with a new configuration folder for each call, and compares
 * its exit code and output with tables of expected answers. It covers commands that must answer
 * even with no window or client present.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

// The harness, with a configuration folder of its own and the environment given.
fixtures::CommandResult harness(const std::string& env, const std::string& args) {
    // Both strings are pasted in as shell text, so callers quote their own JSON. The environment
    // part may be an assignment or a prefix such as "env -u APPIMAGE"; in both cases CONFIG_DIR
    // still reaches the harness.
    return fixtures::run_command(
        {"/bin/sh", "-c", "CONFIG_DIR=$(mktemp -d) " + env + " " WRENLOCK_INVOKE " " + args});
}

TEST(InvokeShellCommands, AnswersWithoutWindowsOrClient) {
    const std::pair<const char*, const char*> cases[] = {
        {"startup_progress '{\"fraction\":0.35,\"label\":\"Recherche de Git…\"}'", "null\n"},
        {"startup_ready", "null\n"},
        {"error_reporting_config", "null\n"},
        {"report_interface_errors '{\"a\":1}'", "null\n"},
        {"report_interface_errors '\"texte\"'", "null\n"},
    };
    for (const auto& [args, out] : cases) {
        const auto r = harness("", args);
        EXPECT_EQ(r.exit_code, 0) << args << r.err;
        EXPECT_EQ(r.out, out) << args;
    }
    const auto wrong = harness("", "startup_progress '{\"fraction\":\"0.5\",\"label\":\"x\"}'");
    EXPECT_EQ(wrong.exit_code, 2);
    // Finding the prefix at position 0 means the message starts with it; the wording after it is
    // left open.
    EXPECT_EQ(wrong.err.rfind("invalid args `fraction` for command `startup_progress`: ", 0), 0u)
        << wrong.err;
}

TEST(InvokeShellCommands, UpdatesSupportedNeedsTheUpdaterAndAppimage) {
    // Both the switch and the variable are needed. An APPIMAGE that is set but empty counts as
    // present, and only an unset one gives false with --updater.
    const struct {
        const char* switches;
        const char* env;
        const char* out;
    } cases[] = {
        {"", "env -u APPIMAGE", "false\n"},   {"", "APPIMAGE=", "false\n"},
        {"", "APPIMAGE=/x", "false\n"},       {"--updater", "env -u APPIMAGE", "false\n"},
        {"--updater", "APPIMAGE=", "true\n"}, {"--updater", "APPIMAGE=/x", "true\n"},
    };
    for (const auto& c : cases) {
        const auto r = harness(c.env, std::string(c.switches) + " updates_supported");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.switches << " " << c.env;
    }
}

}  // namespace
}  // namespace wrenlock
