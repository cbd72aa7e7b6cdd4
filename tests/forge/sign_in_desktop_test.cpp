/*
 * Runs whole browser sign-ins for Jira and Azure against a scripted local HTTP server and checks
 * what reaches the keyring, the settings and the pending choice. The fixture points the Atlassian
 * and Azure addresses at that server; its sign_in helper starts an authorization, completes it on
 * a second thread and plays the browser's return to the loopback port. A test scripts the site or
 * account list first, then calls jira() or azure(). When several candidates are offered, a choose
 * function finishes the connection. Steps of one test share the service, so a later step sees what
 * an earlier one left.
 */
#include <gtest/gtest.h>

#include <future>

#include "forge/azure_account.hpp"
#include "forge/forge_service.hpp"
#include "forge/jira_sign_in.hpp"
#include "forge/secret_store.hpp"
#include "forge/settings_cache.hpp"
#include "forge/sign_in.hpp"
#include "forge/token_store.hpp"
#include "support/fake_http_server.hpp"
#include "support/fixtures.hpp"
#include "support/keyring.hpp"
#include "support/sign_in_browser.hpp"

namespace wrenlock {
namespace {

using fixtures::FakeHttpServer;
using fixtures::ScriptedResponse;
using fixtures::TempDir;

constexpr const char* kResources = "/gw/oauth/token/accessible-resources";
constexpr const char* kProfile = "/azure/_apis/profile/profiles/me?api-version=7.1";
// The memberId is the profile id "me id/1" from SetUp after percent-encoding: the space becomes
// %20 and the slash %2F.
constexpr const char* kAccounts = "/azure/_apis/accounts?memberId=me%20id%2F1&api-version=7.1";

// An empty name leaves the field out altogether, which is how a test offers a site that has no
// name.
Json site(const std::string& id, const std::string& url, const std::string& name = "") {
    Json s = {{"id", id}, {"url", url}};
    if (!name.empty()) s["name"] = name;
    return s;
}

Json accounts(const std::vector<std::string>& names) {
    Json value = Json::array();
    for (const auto& n : names) value.push_back({{"accountName", n}});
    return {{"count", names.size()}, {"value", value}};
}

// Browser sign-ins that come back on the loopback receiver and end in the test keyring.
class BrowserCompletionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WRENLOCK_REQUIRE_KEYRING();
        ForgeBuildSettings build;
        // Port 0 lets the system pick a free port, so the real one has to be read back with
        // current_port().
        build.loopback_port = 0;
        build.jira_client_id = "jira-id";
        build.jira_client_secret = "jira-secret";
        build.azure_client_id = "az-id";
        build.atlassian_auth_base = server.base() + "/atl";
        build.atlassian_gateway_base = server.base() + "/gw";
        // The keyring name goes in through the environment map, and stored() reads under the same
        // name, so both sides look at one store.
        service = std::make_unique<ForgeService>(
            EnvironmentMap{{"SECRET_SERVICE", store},
                           {"AZURE_DEVOPS_AUTH_URL", server.base() + "/ms"},
                           {"AZURE_DEVOPS_API_URL", server.base() + "/azure"}},
            dir.path(), build);
        // A refresh token of 20 characters is stored as it is, so tests can compare the keyring
        // entry with it directly.
        tokens(std::string(20, 'r'));
        server.on("GET", kProfile, ScriptedResponse::json(200, {{"id", "me id/1"}}));
        // Matched by its ending, because the path in front holds the id of the site that was
        // selected.
        server.on_match([](const auto& r) { return r.target.ends_with("/rest/api/3/myself"); },
                        [](const auto&) {
                            return ScriptedResponse::json(200, {{"displayName", "Ada"}});
                        });
        server.on_match([](const auto& r) { return r.target.ends_with("/_apis/connectionData"); },
                        [](const auto&) {
                            return ScriptedResponse::json(
                                200, {{"authenticatedUser", {{"providerDisplayName", "Ada L"}}}});
                        });
    }
    void tokens(const std::string& refresh) {
        const auto answer = ScriptedResponse::json(
            200, {{"access_token", "at"}, {"refresh_token", refresh}, {"expires_in", 3600}});
        server.on("POST", "/atl/oauth/token", answer);
        server.on("POST", "/ms/organizations/oauth2/v2.0/token", answer);
    }
    // Starts the sign-in, runs `complete` while the browser comes back with a code.
    template <class F>
    auto sign_in(OAuthProvider provider, F complete) {
        // The start comes first: its address carries the state that the callback must repeat.
        // EXPECT is used because gtest's ASSERT macros need a function that returns void.
        auto url = begin_atlassian_authorization(*service, provider);
        EXPECT_TRUE(url);
        const auto state = fixtures::query_value(url.value_or(""), "state").value_or("");
        // The completion waits for the browser's return, so it runs on its own thread while this
        // one sends that return. It captures locals by reference, which holds because done.get()
        // waits for it before they go away.
        auto done = std::async(std::launch::async, [&] { return complete(*service); });
        const auto port = std::get<LoopbackReceiver>(service->redirect()).current_port();
        fixtures::browse_get(port, "/callback?code=c&state=" + state);
        return done.get();
    }
    std::expected<JiraSignInOutcome, AppError> jira() {
        return sign_in(OAuthProvider::Jira, complete_jira_authorization);
    }
    std::expected<Json, AppError> azure() {
        return sign_in(OAuthProvider::Azure, complete_azure_authorization);
    }
    // A failed keyring read throws in value(), so an empty result means that there is no entry.
    std::optional<std::string> stored(const std::string& name) {
        return secret_store_get(store, name).value();
    }
    StoredSettings settings() { return settings_snapshot(*service).value(); }

    // Members are destroyed in reverse order: the service goes first, while the server and the
    // directory it uses still exist.
    FakeHttpServer server;
    TempDir dir;
    const std::string store = fixtures::unique_secret_service("signin");
    std::unique_ptr<ForgeService> service;
};

// Of four sites one is left: d4 has a scope list without a read scope, bad_id contains an
// underscore, and the last id is 65 characters long. The first has no scope list and still counts
// as readable. A single candidate is connected without asking, and its address loses the trailing
// slash.
TEST_F(BrowserCompletionTest, JiraWithOneReadableSiteConnectsIt) {
    server.on(
        "GET", kResources,
        ScriptedResponse::json(200, Json::array({
                                        site("a1b2-C3", "https://one.atlassian.net/", "One"),
                                        [] {
                                            auto s = site("d4", "https://write.atlassian.net");
                                            s["scopes"] = Json::array({"write:jira-work"});
                                            return s;
                                        }(),
                                        site("bad_id", "https://under.atlassian.net"),
                                        site(std::string(65, 'a'), "https://long.atlassian.net"),
                                    })));
    auto outcome = jira();
    ASSERT_TRUE(outcome) << app_error_message(outcome.error());
    EXPECT_EQ(dump_json(jira_sites_dto(std::move(*outcome))),
              R"({"kind":"connected","account":{"site":"https://one.atlassian.net","email":"",)"
              R"("displayName":"Ada","method":"oauth"}})");
    const auto requests = server.requests();
    // Request 0 is the token exchange, 1 the site list and 2 the profile of the selected site.
    EXPECT_EQ(requests.at(1).header("Authorization"), "Bearer at");
    EXPECT_EQ(requests.at(2).target, "/gw/ex/jira/a1b2-C3/rest/api/3/myself");
    EXPECT_EQ(settings().jira, (StoredJira{"https://one.atlassian.net", "a1b2-C3", "", "Ada",
                                           CredentialMethod::OAuth}));
    // The refresh token is what is kept, not the access token "at".
    EXPECT_EQ(stored("jira"), std::string(20, 'r'));
}

TEST_F(BrowserCompletionTest, JiraWithSeveralSitesLeavesTheChoice) {
    server.on("GET", kResources,
              ScriptedResponse::json(200, Json::array({site("a1", "https://b.atlassian.net", "B"),
                                                       site("b2", "https://a.atlassian.net")})));
    auto outcome = jira();
    ASSERT_TRUE(outcome);
    // The sites keep the server's order, and the one without a name shows its address instead.
    EXPECT_EQ(dump_json(jira_sites_dto(std::move(*outcome))),
              R"({"kind":"chooseSite","sites":[{"id":"a1","url":"https://b.atlassian.net",)"
              R"("name":"B"},{"id":"b2","url":"https://a.atlassian.net",)"
              R"("name":"https://a.atlassian.net"}]})");
    EXPECT_FALSE(stored("jira"));
    // Answers in place of the general profile match from SetUp. With no displayName in it, the
    // summary falls back to "Compte Atlassian".
    server.on("GET", "/gw/ex/jira/b2/rest/api/3/myself",
              ScriptedResponse::json(200, Json::object()));

    // Ids are compared with their case, so "B2" is unknown. The wrong id does not use up the
    // offer: the next call still succeeds with "b2".
    EXPECT_EQ(choose_jira_site(*service, "B2").error().code, ErrorCode::InvalidReference);
    auto chosen = choose_jira_site(*service, "b2");
    ASSERT_TRUE(chosen) << app_error_message(chosen.error());
    EXPECT_EQ(*chosen, (JiraConnectionSummary{"https://a.atlassian.net", "", "Compte Atlassian",
                                              CredentialMethod::OAuth}));
    EXPECT_EQ(settings().jira->cloud_id, "b2");
    EXPECT_EQ(choose_jira_site(*service, "b2").error().code, ErrorCode::NotConnected);
}

TEST_F(BrowserCompletionTest, JiraFailuresStoreNothing) {
    // An empty list and an answer that is no list end with the same error.
    for (const auto& resources : {Json::array(), Json::object()}) {
        server.on("GET", kResources, ScriptedResponse::json(200, resources));
        EXPECT_EQ(jira().error().code, ErrorCode::NoJiraSite);
    }
    server.on("GET", kResources,
              ScriptedResponse::json(200, Json::array({site("a1", "https://b.atlassian.net")})));
    // A single site is connected at once, so its profile is asked; the 401 there fails the whole
    // sign-in.
    server.on("GET", "/gw/ex/jira/a1/rest/api/3/myself", ScriptedResponse::empty(401));
    EXPECT_EQ(jira().error().code, ErrorCode::Unauthorized);
    EXPECT_FALSE(stored("jira"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "atlassian.json"));
}

TEST_F(BrowserCompletionTest, AFailedSiteSavePutsThePreviousJiraSecretBack) {
    ASSERT_TRUE(store_token(*service, "jira", "api-token"));
    server.on("GET", kResources,
              ScriptedResponse::json(200, Json::array({site("a1", "https://b.atlassian.net"),
                                                       site("b2", "https://a.atlassian.net")})));
    ASSERT_TRUE(jira());
    // A directory where the lock file belongs makes the settings save fail. Any existing file has
    // to go first, since create_directory cannot replace it.
    std::filesystem::remove(dir.path() / "atlassian.lock");
    std::filesystem::create_directory(dir.path() / "atlassian.lock");
    EXPECT_EQ(choose_jira_site(*service, "a1").error().code, ErrorCode::Storage);
    EXPECT_EQ(stored("jira"), "api-token");
    // The choice was used up.
    EXPECT_EQ(choose_jira_site(*service, "a1").error().code, ErrorCode::NotConnected);
}

TEST_F(BrowserCompletionTest, AzureOffersTheAccountsOrganizationsSortedOnce) {
    // Four names are dropped for their form: "-edge" starts with a hyphen, "a.b" has a dot, "a b"
    // a space, and the last has 51 characters. The second "alpha" is an exact duplicate, while
    // "Beta" and "beta" both stay. Sorting ignores case first: byte order would put "Beta" before
    // "alpha".
    server.on("GET", kAccounts,
              ScriptedResponse::json(200, accounts({"Beta", "alpha", "beta", "alpha", "-edge",
                                                    "a.b", "a b", std::string(51, 'o')})));
    auto offered = azure();
    ASSERT_TRUE(offered) << app_error_message(offered.error());
    EXPECT_EQ(dump_json(*offered),
              R"({"kind":"chooseOrganization","organizations":["alpha","Beta","beta"]})");
    EXPECT_EQ(server.requests().at(1).header("Authorization"), "Bearer at");
    EXPECT_FALSE(stored("azure"));

    // A newer sign-in's offer replaces the first.
    server.on("GET", kAccounts, ScriptedResponse::json(200, accounts({"gamma", "delta"})));
    ASSERT_TRUE(azure());
    // "alpha" belonged to the replaced offer. Its refusal leaves the new offer in place, so
    // "gamma" can still be chosen.
    EXPECT_EQ(choose_azure_organization(*service, "alpha").error().code,
              ErrorCode::InvalidReference);
    auto chosen = choose_azure_organization(*service, "gamma");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(dump_json(Json(*chosen)),
              R"({"organization":"gamma","displayName":"Ada L","method":"oauth"})");
}

TEST_F(BrowserCompletionTest, AzureWithOneOrganizationConnectsIt) {
    server.on("GET", kAccounts, ScriptedResponse::json(200, accounts({"solo", "not valid"})));
    // 16000 characters are the longest token accepted. The entry "azure" then holds the piece
    // count, "morceaux:16", rather than the token; one character more fails the sign-in.
    tokens(std::string(16000, 'r'));
    auto connected = azure();
    ASSERT_TRUE(connected) << app_error_message(connected.error());
    EXPECT_EQ(dump_json(*connected),
              R"({"kind":"connected","account":{"organization":"solo","displayName":"Ada L",)"
              R"("method":"oauth"}})");
    EXPECT_EQ(stored("azure"), "morceaux:16");
    EXPECT_FALSE(service->pending_azure_organizations.with([](auto& p) { return p.has_value(); }));

    tokens(std::string(16001, 'r'));
    EXPECT_EQ(azure().error(), AppError::service("jeton trop long pour le trousseau"));
}

TEST_F(BrowserCompletionTest, AzureAccountsWithoutAnOrganizationFail) {
    const auto none =
        AppError::service("ce compte Microsoft n'appartient à aucune organisation Azure DevOps");
    // Both names are refused for a hyphen at an edge, which leaves no organization. An answer
    // without the "value" list ends the same way.
    server.on("GET", kAccounts, ScriptedResponse::json(200, accounts({"-x", "y-"})));
    EXPECT_EQ(azure().error(), none);
    server.on("GET", kAccounts, ScriptedResponse::json(200, {{"count", 0}}));
    EXPECT_EQ(azure().error(), none);

    server.on("GET", kProfile, ScriptedResponse::json(200, {{"id", ""}}));
    // Earlier sign-ins of this test have already sent requests, so only the difference from this
    // count says anything.
    const auto asked = server.request_count();
    EXPECT_EQ(azure().error(), AppError::service("compte sans identifiant"));
    // The token exchange and the profile only: the accounts were not asked.
    EXPECT_EQ(server.request_count(), asked + 2);
    EXPECT_FALSE(stored("azure"));
}

}  // namespace
}  // namespace wrenlock
