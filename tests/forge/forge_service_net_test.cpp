/*
 * Checks how ForgeService turns named variables, a data folder and build settings into API
 * addresses, OAuth settings, a redirect and a settings path. Most tests only build a service and
 * read it back; two let it talk to a FakeHttpServer to see which path a request reaches. Variables
 * can move an endpoint only to a local address, while the relay has a wider rule for redirects and
 * a stricter one for token exchanges. A refused variable or relay address gives the default or
 * nullopt without an error, whereas refused build overrides report the member at fault.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <variant>

#include "forge/forge_service.hpp"
#include "support/fake_http_server.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using fixtures::FakeHttpServer;
using fixtures::ScriptedResponse;
using fixtures::TempDir;

// Settings of a build with every OAuth client given.
ForgeBuildSettings configured_build() {
    // Some values carry blanks on purpose: " jira-id " has to come out as "jira-id" in the tests
    // below, which shows that the service trims them.
    ForgeBuildSettings build;
    build.jira_client_id = " jira-id ";
    build.jira_client_secret = " jira-secret ";
    build.bitbucket_client_id = "bb-id";
    build.bitbucket_client_secret = "bb-secret";
    build.gitlab_client_id = " gl-id ";
    build.github_client_id = "gh-id";
    build.azure_client_id = "az-id";
    return build;
}

TEST(ForgeService, LocalOverrideSendsRequestsToTheFakeServer) {
    FakeHttpServer server;
    server.on("GET", "/user",
              ScriptedResponse::json(200, {{"login", "octo"}, {"name", "Octo Cat"}}));
    TempDir dir;
    // The slash added here must be dropped from the base. If it stayed, joining it with "/user"
    // would ask for "//user", which is not the scripted path.
    ForgeService service({{"GITHUB_API_URL", server.base() + "/"}}, dir.path(),
                         ForgeBuildSettings{});
    EXPECT_EQ(service.github().api_base(), server.base());
    auto account = service.github().account(BearerCredentials{"t"});
    ASSERT_TRUE(account) << account.error().text;
    // Stops the test before the at(0) reads below if nothing arrived, and shows that reading an
    // account takes a single request.
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests().at(0).target, "/user");
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer t");
}

TEST(ForgeService, OverrideRule) {
    const std::string gitlab_default = "https://gitlab.com/api/v4";
    const std::pair<std::string, std::string> cases[] = {
        {"http://localhost:8080/api/v4/", "http://localhost:8080/api/v4"},
        {"http://127.0.0.1:9//", "http://127.0.0.1:9"},
        {"https://gitlab.example.com/api/v4", gitlab_default},
        {"http://127.0.0.1:1@elsewhere.example/", gitlab_default},
        {"http://localhost:@elsewhere.example", gitlab_default},
        {"http://127.0.0.1.elsewhere.example:80/", gitlab_default},
        {"http://127.0.0.1/", gitlab_default},
        {"http://127.0.0.1:0/", gitlab_default},
        {"http://127.0.0.1:65536/", gitlab_default},
        {"http://127.0.0.1:80?x=/", gitlab_default},
        {"http://127.0.0.1:80#x", gitlab_default},
        {"HTTP://127.0.0.1:80", gitlab_default},
        {"http://[::1]:80", gitlab_default},
        {"http://127.0.0.1:80\xff", gitlab_default},
        {"", gitlab_default},
    };
    TempDir dir;
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        ForgeService service({{"GITLAB_API_URL", value}}, dir.path(), ForgeBuildSettings{});
        EXPECT_EQ(service.gitlab().api_base(), expected);
        // The GitLab sign-in host is not overridable.
        EXPECT_EQ(service.oauth().gitlab_auth_base, "https://gitlab.com");
    }
}

TEST(ForgeService, EachVariableReachesItsEndpoint) {
    TempDir dir;
    const std::string local = "http://127.0.0.1:4000";
    // With no variables set, this fixes the public addresses. Azure has three separate API hosts,
    // which matters for the override below.
    ForgeService defaults({}, dir.path(), ForgeBuildSettings{});
    EXPECT_EQ(defaults.bitbucket().api_base(), "https://api.bitbucket.org/2.0");
    EXPECT_EQ(defaults.github().api_base(), "https://api.github.com");
    EXPECT_EQ(defaults.azure().endpoints().api_base, "https://dev.azure.com");
    EXPECT_EQ(defaults.azure().endpoints().profile_base, "https://app.vssps.visualstudio.com");
    EXPECT_EQ(defaults.azure().endpoints().identities_base, "https://vssps.dev.azure.com");
    EXPECT_EQ(defaults.jira().gateway_base(), "https://api.atlassian.com");
    EXPECT_EQ(defaults.oauth().github_auth_base, "https://github.com");
    EXPECT_EQ(defaults.oauth().azure_auth_base, "https://login.microsoftonline.com");
    EXPECT_EQ(defaults.oauth().bitbucket_auth_base, "https://bitbucket.org/site/oauth2");
    EXPECT_EQ(defaults.oauth().jira_audience, "api.atlassian.com");
    EXPECT_EQ(defaults.oauth().azure_tenant, "organizations");

    // Each variable gets its own path, so a value that landed in the wrong endpoint would show.
    // AZURE_DEVOPS_API_URL replaces all three Azure API hosts at once: each becomes local + "/az".
    // The two AUTH variables move only the sign-in hosts.
    ForgeService service({{"BITBUCKET_API_URL", local + "/bb/"},
                          {"AZURE_DEVOPS_API_URL", local + "/az/"},
                          {"GITHUB_AUTH_URL", local + "/gh/"},
                          {"AZURE_DEVOPS_AUTH_URL", local + "/ms/"}},
                         dir.path(), ForgeBuildSettings{});
    EXPECT_EQ(service.bitbucket().api_base(), local + "/bb");
    EXPECT_EQ(service.azure().endpoints().api_base, local + "/az");
    EXPECT_EQ(service.azure().endpoints().profile_base, local + "/az");
    EXPECT_EQ(service.azure().endpoints().identities_base, local + "/az");
    EXPECT_EQ(service.oauth().github_auth_base, local + "/gh");
    EXPECT_EQ(service.oauth().azure_auth_base, local + "/ms");
}

TEST(ForgeService, DeviceCodeGoesToTheOverriddenSignInHost) {
    FakeHttpServer server;
    // The reply holds just these three fields, so the request must succeed without a lifetime or a
    // polling interval in the answer.
    server.on("POST", "/login/device/code",
              ScriptedResponse::json(200, {{"device_code", "dc"},
                                           {"user_code", "ABCD-1234"},
                                           {"verification_uri", server.base() + "/device"}}));
    TempDir dir;
    // Only the sign-in address is overridden here, not GITHUB_API_URL: the device code request has
    // to follow the former.
    ForgeService service({{"GITHUB_AUTH_URL", server.base()}}, dir.path(), configured_build());
    auto code = request_device_code(service.oauth());
    ASSERT_TRUE(code) << code.error().text;
    EXPECT_EQ(code->verification_uri, server.base() + "/device");
    // The scope "repo read:user" is percent-encoded in the form body: the blank becomes %20, not a
    // plus sign, and the colon becomes %3A.
    EXPECT_EQ(server.requests().at(0).body, "client_id=gh-id&scope=repo%20read%3Auser");
}

TEST(ForgeService, SecretServiceAndSettingsPath) {
    TempDir dir;
    // The settings file is not read while the service is built.
    std::ofstream(dir / "atlassian.json") << "not json";
    ForgeService unset({}, dir.path(), ForgeBuildSettings{});
    EXPECT_EQ(unset.secret_service(), "com.tessaron.wrenlock");
    EXPECT_EQ(unset.settings_path(), dir / "atlassian.json");
    EXPECT_TRUE(std::filesystem::exists(dir / "atlassian.json"));
    // The cached value stays empty until settings are first asked for. The file being still in
    // place proves the same, since reading content like "not json" would have moved it aside.
    EXPECT_FALSE(unset.settings.value.has_value());

    ForgeService set({{"SECRET_SERVICE", "org.example.test"}}, dir.path(), ForgeBuildSettings{});
    EXPECT_EQ(set.secret_service(), "org.example.test");
    // A value with a byte that is not UTF-8 is treated as if the variable were not set.
    ForgeService invalid({{"SECRET_SERVICE", "bad\xff"}}, dir.path(), ForgeBuildSettings{});
    EXPECT_EQ(invalid.secret_service(), "com.tessaron.wrenlock");
}

TEST(ForgeService, RelayRule) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {" https://relay.example/ ", "https://relay.example"},
        {"https://relay.example/base//", "https://relay.example/base"},
        {"https://", std::nullopt},
        {"https:///", std::nullopt},
        {"http://relay.example", std::nullopt},
        {"http://localhost", "http://localhost"},
        {"http://localhost/", "http://localhost"},
        {"http://127.0.0.1:8443/relay", "http://127.0.0.1:8443/relay"},
        {"http://[::1]:8443", "http://[::1]:8443"},
        {"http://localhost.elsewhere.example", std::nullopt},
        {"http://localhost:@elsewhere.example", std::nullopt},
        {"http://127.0.0.1:1@elsewhere.example", std::nullopt},
        {"ftp://relay.example", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(accept_relay_base(value), expected);
    }
}

TEST(ForgeService, WithARelayJiraAndBitbucketArePublicAndReturnThroughTheRelay) {
    TempDir dir;
    auto build = configured_build();
    build.relay_base = "https://relay.example/";
    ForgeService service({}, dir.path(), build);
    EXPECT_EQ(service.oauth().relay_base, "https://relay.example");
    // The build settings do hold secrets for both clients, yet with a relay each client comes out
    // with an empty one: the id alone identifies it.
    EXPECT_EQ(service.oauth().jira_client, (OAuthClientConfig{"jira-id", ""}));
    EXPECT_EQ(service.oauth().bitbucket_client, (OAuthClientConfig{"bb-id", ""}));
    // get_if gives a null pointer when the variant holds the other kind of redirect, so the check
    // below must stop the test before anything is read through it.
    const auto* relay = std::get_if<RelayRedirect>(&service.redirect());
    ASSERT_NE(relay, nullptr);
    // The callback is the normalised relay address plus "/oauth/callback". With the slash given in
    // the build settings kept, it would hold two slashes in a row.
    EXPECT_EQ(relay->redirect_uri, "https://relay.example/oauth/callback");
    EXPECT_EQ(relay->wait_limit, std::chrono::seconds(300));
    EXPECT_FALSE(relay->cell->state);
}

TEST(ForgeService, WithoutARelayBrowserSignInsReturnToTheLoopbackPort) {
    TempDir dir;
    ForgeService service({}, dir.path(), configured_build());
    EXPECT_FALSE(service.oauth().relay_base);
    // Without a relay the same build settings keep their secrets, trimmed like the ids.
    EXPECT_EQ(service.oauth().jira_client, (OAuthClientConfig{"jira-id", "jira-secret"}));
    EXPECT_EQ(service.oauth().bitbucket_client, (OAuthClientConfig{"bb-id", "bb-secret"}));
    EXPECT_EQ(service.oauth().gitlab_client_id, "gl-id");
    EXPECT_EQ(service.oauth().github_client_id, "gh-id");
    EXPECT_EQ(service.oauth().azure_client_id, "az-id");
    const auto* loopback = std::get_if<LoopbackReceiver>(&service.redirect());
    ASSERT_NE(loopback, nullptr);
    EXPECT_EQ(loopback->port(), 51789);
    EXPECT_EQ(loopback->generation(), 0u);
    // The address is built from the receiver's own port, so 51789 must appear in both. The host is
    // written as localhost.
    EXPECT_EQ(loopback_redirect_uri(*loopback), "http://localhost:51789/callback");
}

TEST(ForgeService, EmptySecretsLeaveBrowserSignInUnavailable) {
    TempDir dir;
    auto build = configured_build();
    // Blanks trim to nothing, so this counts the same as the cleared secret on the next line. Jira
    // and Bitbucket need both an id and a secret here, while for GitLab a blank id alone is enough
    // to make it unavailable.
    build.jira_client_secret = "  ";
    build.bitbucket_client_secret.clear();
    build.gitlab_client_id = " ";
    ForgeService service({}, dir.path(), build);
    EXPECT_FALSE(service.oauth().jira_client);
    EXPECT_FALSE(service.oauth().bitbucket_client);
    EXPECT_FALSE(service.oauth().gitlab_client_id);
    const ForgeHttpError unavailable =
        ForgeHttpError::service("connexion par le navigateur non configurée");
    for (auto provider : {OAuthProvider::Jira, OAuthProvider::Bitbucket, OAuthProvider::Gitlab})
        EXPECT_EQ(authorize_url(service.oauth(), provider, "s", "r").error(), unavailable);
}

}  // namespace
}  // namespace wrenlock

namespace wrenlock {
namespace {

TEST(ForgeService, RelayTokenExchangesNeedAStricterAddress) {
    // relay_mode tells whether the browser returns through the relay, and token_base is the
    // address left for exchanging codes. They are separate because an address can be good enough
    // for the first and not for the second.
    struct Case {
        const char* relay;
        bool relay_mode;
        std::optional<std::string> token_base;
    };
    const Case cases[] = {
        {"https://relay.example/base/", true, "https://relay.example/base"},
        {"http://127.0.0.1:8443/relay/", true, "http://127.0.0.1:8443/relay"},
        {"http://localhost:8443", true, "http://localhost:8443"},
        // Local without a port, or on [::1]: relay mode, but no token exchanges.
        {"http://localhost/relay", true, std::nullopt},
        {"http://localhost", true, std::nullopt},
        {"http://[::1]:8443", true, std::nullopt},
        {"http://relay.example", false, std::nullopt},
        {"", false, std::nullopt},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relay);
        auto build = configured_build();
        build.relay_base = c.relay;
        ForgeService service({}, dir.path(), build);
        EXPECT_EQ(std::holds_alternative<RelayRedirect>(service.redirect()), c.relay_mode);
        EXPECT_EQ(service.oauth().relay_mode, c.relay_mode);
        EXPECT_EQ(service.oauth().relay_base, c.token_base);
        // Jira and Bitbucket sign in through the relay only when it can exchange their codes;
        // relay mode never falls back to the build's secrets.
        const bool available = c.token_base.has_value() || !c.relay_mode;
        EXPECT_EQ(authorize_url(service.oauth(), OAuthProvider::Jira, "s", "r").has_value(),
                  available);
        EXPECT_EQ(authorize_url(service.oauth(), OAuthProvider::Bitbucket, "s", "r").has_value(),
                  available);
    }
}

TEST(ForgeService, BuildOverridesOfTestTools) {
    ForgeBuildSettings build;
    ASSERT_TRUE(
        apply_forge_build_overrides(build, Json{{"relayUrl", "https://relay.example"},
                                                {"githubClientId", "gh"},
                                                {"jiraClientSecret", "s3cret"},
                                                {"atlassianGatewayUrl", "http://127.0.0.1:4000/gw"},
                                                {"gitlabWebUrl", "http://localhost:4001"}}));
    EXPECT_EQ(build.relay_base, "https://relay.example");
    EXPECT_EQ(build.github_client_id, "gh");
    EXPECT_EQ(build.jira_client_secret, "s3cret");
    EXPECT_EQ(build.atlassian_gateway_base, "http://127.0.0.1:4000/gw");
    EXPECT_EQ(build.gitlab_web_base, "http://localhost:4001");

    // Refused are an unknown member, a value that is not a string, a web address that is not
    // local, a local one without a port, and one whose local part is only user information before
    // an @. The second text of each pair is the member the error must name.
    const std::pair<Json, std::string> refused[] = {
        {Json{{"githubClientId", "gh"}, {"unknown", "x"}}, "unknown"},
        {Json{{"azureClientId", 5}}, "azureClientId"},
        {Json{{"bitbucketWebUrl", "https://bitbucket.example"}}, "bitbucketWebUrl"},
        {Json{{"atlassianAuthUrl", "http://127.0.0.1/"}}, "atlassianAuthUrl"},
        {Json{{"gitlabWebUrl", "http://127.0.0.1:1@elsewhere.example"}}, "gitlabWebUrl"},
    };
    for (const auto& [overrides, member] : refused) {
        SCOPED_TRACE(member);
        ForgeBuildSettings untouched;
        auto applied = apply_forge_build_overrides(untouched, overrides);
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error(), member);
        // Overrides are applied all or none. In the first case githubClientId is valid by itself,
        // but the unknown member beside it must keep "gh" out of the settings.
        EXPECT_EQ(untouched.github_client_id, "");
    }
}

}  // namespace
}  // namespace wrenlock
