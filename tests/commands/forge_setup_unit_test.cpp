/*
 * Builds an application for each relay base and checks that the deep-link listener and the
 * service's relay redirect are present or absent together. An https base and an http localhost
 * base turn relay mode on; an empty base or http to another host leaves it off.
 */
#include <gtest/gtest.h>

#include <memory>

#include "commands/application.hpp"
#include "forge/forge_service.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

class NoEvents : public EventSink {
  public:
    void emit(std::string_view, const Json&) override {}
};

TEST(ForgeSetup, OnlyRelayModeListensToDeepLinks) {
    fixtures::TempDir config;
    const std::pair<const char*, bool> cases[] = {
        {"https://relay.example/", true},
        {"http://localhost/relay", true},
        {"", false},
        {"http://relay.example", false},
    };
    for (const auto& [relay, listens] : cases) {
        SCOPED_TRACE(relay);
        // Built anew for each case because `create` takes it by move.
        Environment env;
        env.vars = {{"CONFIG_DIR", config.path().string()}};
        auto build = std::make_shared<ForgeBuildSettings>();
        build->relay_base = relay;
        env.forge_build = build;
        auto app = Application::create(std::move(env), std::make_shared<NoEvents>());
        EXPECT_EQ(app->events().listening(kDeepLinkEvent), listens);
        // Delivering to the listener is safe whatever the payload.
        app->events().emit(kDeepLinkEvent, Json::array({"wrenlock://oauth/callback"}));
        // Checked with ASSERT because the expectation below dereferences the pointer.
        auto* forge = app->table().services().get<ForgeService>();
        ASSERT_NE(forge, nullptr);
        EXPECT_EQ(std::holds_alternative<RelayRedirect>(forge->redirect()), listens);
    }
}

}  // namespace
}  // namespace wrenlock
