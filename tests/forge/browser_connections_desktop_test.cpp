/*
 * Runs whole browser sign-ins for Bitbucket and GitLab against a fake server that plays both their
 * web sites and their APIs. A sign-in begins by making an authorization URL, then waits on a local
 * port for the browser to return with a code and the same state. The code is exchanged for tokens
 * and the account is read; the refresh token then goes to the keyring and the name and method to
 * the settings. Other tests break one of these steps and check that an earlier token connection
 * survives.
 */
#include <gtest/gtest.h>

#include <future>

#include "forge/bitbucket_account.hpp"
#include "forge/client_resolution.hpp"
#include "forge/forge_service.hpp"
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

using namespace std::chrono_literals;
using fixtures::FakeHttpServer;
using fixtures::ScriptedResponse;
using fixtures::TempDir;

// The token paths lie under the web bases and the user paths under the API bases, both set in
// SetUp.
constexpr const char* kBitbucketToken = "/bbweb/site/oauth2/access_token";
constexpr const char* kGitlabToken = "/glweb/oauth/token";
constexpr const char* kBitbucketUser = "/bb/user";
constexpr const char* kGitlabUser = "/gl/user";

// Bitbucket and GitLab browser sign-ins coming back on the loopback receiver.
class BrowserConnectionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WRENLOCK_REQUIRE_KEYRING();
        ForgeBuildSettings build;
        // Port 0 lets the system pick a free port, so sign_in has to ask the receiver which one it
        // got.
        build.loopback_port = 0;
        build.bitbucket_client_id = "bb-id";
        build.bitbucket_client_secret = "bb-secret";
        // GitLab is given a client id and no secret, unlike Bitbucket and Jira. Its exchange names
        // the client in the body and carries a verifier instead.
        build.gitlab_client_id = "gl-id";
        build.jira_client_id = "jira-id";
        build.jira_client_secret = "jira-secret";
        build.bitbucket_web_base = server.base() + "/bbweb";
        build.gitlab_web_base = server.base() + "/glweb";
        build.atlassian_auth_base = server.base() + "/atl";
        service = std::make_unique<ForgeService>(
            EnvironmentMap{{"SECRET_SERVICE", store},
                           {"BITBUCKET_API_URL", server.base() + "/bb"},
                           {"GITLAB_API_URL", server.base() + "/gl"}},
            dir.path(), build);
    }
    // Without a refresh token the field is left out of the body altogether, which is how a service
    // that grants no lasting access answers here.
    static ScriptedResponse granted(std::optional<std::string> refresh) {
        Json body{{"access_token", "access"}, {"expires_in", 3600}};
        if (refresh) body["refresh_token"] = *refresh;
        return ScriptedResponse::json(200, body);
    }
    // Starts a sign-in of `provider`, then runs `complete` while the browser comes back.
    template <class F>
    auto sign_in(OAuthProvider provider, F complete) {
        // The start must come first: it creates the state that the callback has to repeat and the
        // sign-in that `complete` will wait for.
        auto url = begin_atlassian_authorization(*service, provider);
        EXPECT_TRUE(url) << (url ? "" : app_error_message(url.error()));
        const auto state = fixtures::query_value(url.value_or(""), "state").value_or("");
        // `complete` blocks until the callback arrives, so it runs on its own thread while this
        // one plays the browser. It captures locals by reference, and done.get() waits for it
        // before they go out of scope.
        auto done = std::async(std::launch::async, [&] { return complete(*service); });
        const auto port = std::get<LoopbackReceiver>(service->redirect()).current_port();
        fixtures::browse_get(port, "/callback?code=the-code&state=" + state);
        return done.get();
    }
    std::optional<std::string> stored(const std::string& name) {
        return secret_store_get(store, name).value();
    }
    StoredSettings settings() { return settings_snapshot(*service).value(); }
    // Returns the first request whose target matches exactly, or null. The pointer leads into
    // `last`, which the next call replaces, so finish with one result or copy from it before
    // asking for another.
    const fixtures::RecordedRequest* request_to(const std::string& target) {
        last = server.requests();
        for (const auto& r : last)
            if (r.target == target) return &r;
        return nullptr;
    }

    FakeHttpServer server;
    TempDir dir;
    const std::string store = fixtures::unique_secret_service("browser-connections");
    std::unique_ptr<ForgeService> service;
    std::vector<fixtures::RecordedRequest> last;
};

TEST_F(BrowserConnectionsTest, WithoutAStartOrAfterAnotherProductsStartItEndsAtOnce) {
    EXPECT_EQ(complete_bitbucket_authorization(*service).error().code, ErrorCode::Cancelled);
    EXPECT_EQ(complete_gitlab_authorization(*service).error().code, ErrorCode::Cancelled);
    // Leaves a Jira sign-in pending. The other two must see that it is not theirs and end as
    // cancelled rather than wait for its callback.
    ASSERT_TRUE(begin_atlassian_authorization(*service, OAuthProvider::Jira));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(complete_bitbucket_authorization(*service).error().code, ErrorCode::Cancelled);
    EXPECT_EQ(complete_gitlab_authorization(*service).error().code, ErrorCode::Cancelled);
    // No browser ever comes back in this test, so a completion that waited for one would go past
    // this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "atlassian.json"));
}

TEST_F(BrowserConnectionsTest, BitbucketSignIn) {
    server.on("POST", kBitbucketToken, granted("bb-refresh"));
    // The account has no names, and a browser sign-in has no typed e-mail to fall back on, so the
    // fixed label is expected.
    server.on("GET", kBitbucketUser, ScriptedResponse::json(200, Json::object()));
    auto summary = sign_in(OAuthProvider::Bitbucket, complete_bitbucket_authorization);
    ASSERT_TRUE(summary) << app_error_message(summary.error());
    EXPECT_EQ(dump_json(Json(*summary)),
              R"({"email":"","displayName":"Compte Bitbucket","method":"oauth"})");
    const auto* exchange = request_to(kBitbucketToken);
    ASSERT_NE(exchange, nullptr);
    // The exact body shows that Bitbucket gets neither a redirect nor a verifier; the client id
    // and secret travel in the Basic header.
    EXPECT_EQ(exchange->body, "grant_type=authorization_code&code=the-code");
    EXPECT_EQ(exchange->header("Authorization"), basic_authorization("bb-id", "bb-secret"));
    EXPECT_EQ(request_to(kBitbucketUser)->header("Authorization"), "Bearer access");
    // Only the refresh token goes to the keyring; the access token served for the account request.
    EXPECT_EQ(stored("bitbucket"), "bb-refresh");
    EXPECT_EQ(settings().bitbucket,
              (StoredBitbucket{"", "Compte Bitbucket", CredentialMethod::OAuth}));
    // The empty e-mail is written to the file as an empty string, not left out.
    EXPECT_NE(fixtures::read_file(dir / "atlassian.json").find("\"email\": \"\""),
              std::string::npos);
    EXPECT_EQ(authorization_value(resolve_forge_client(*service, ForgeKind::Bitbucket)->auth),
              "Bearer access");
}

TEST_F(BrowserConnectionsTest, GitLabSignInSendsTheRedirectAndTheVerifier) {
    server.on("POST", kGitlabToken, granted("gl-refresh"));
    server.on("GET", kGitlabUser, ScriptedResponse::json(200, {{"username", "ada"}}));
    auto summary = sign_in(OAuthProvider::Gitlab, complete_gitlab_authorization);
    ASSERT_TRUE(summary) << app_error_message(summary.error());
    EXPECT_EQ(dump_json(Json(*summary)), R"({"displayName":"ada","method":"oauth"})");
    const auto* exchange = request_to(kGitlabToken);
    ASSERT_NE(exchange, nullptr);
    // Copied because the later request_to call replaces the list that `exchange` points into.
    const std::string body = exchange->body;
    // The expected start stops at the encoded colon before the port, since the port changes from
    // run to run. The verifier changes too, so only its presence is checked.
    EXPECT_TRUE(
        body.starts_with("client_id=gl-id&grant_type=authorization_code&code=the-code&"
                         "redirect_uri=http%3A%2F%2Flocalhost%3A"))
        << body;
    EXPECT_NE(body.find("&code_verifier="), std::string::npos) << body;
    EXPECT_EQ(request_to(kGitlabUser)->header("Authorization"), "Bearer access");
    EXPECT_EQ(stored("gitlab"), "gl-refresh");
    EXPECT_EQ(settings().gitlab, (StoredGitLab{"ada", CredentialMethod::OAuth}));
}

TEST_F(BrowserConnectionsTest, NoLastingAccessOrARefusedAccountStoresNothing) {
    // Makes the earlier token connection that the three failed sign-ins below must not disturb.
    server.once("GET", kBitbucketUser, ScriptedResponse::json(200, {{"username", "ada"}}));
    ASSERT_TRUE(connect_bitbucket(*service, "ada@example.com", "api-token"));
    server.on("POST", kBitbucketToken, granted(std::nullopt));
    server.on("POST", kGitlabToken, granted(std::nullopt));
    // The whole error is compared, message included, so another service failure cannot pass for
    // this one.
    const AppError no_lasting_access =
        AppError::service("le service n'a pas accordé l'accès durable demandé");
    EXPECT_EQ(sign_in(OAuthProvider::Bitbucket, complete_bitbucket_authorization).error(),
              no_lasting_access);
    EXPECT_EQ(sign_in(OAuthProvider::Gitlab, complete_gitlab_authorization).error(),
              no_lasting_access);

    // Now the grant does include a refresh token, so the sign-in gets as far as the account
    // request and is refused there.
    server.on("POST", kBitbucketToken, granted("bb-refresh"));
    server.on("GET", kBitbucketUser, ScriptedResponse::empty(401));
    EXPECT_EQ(sign_in(OAuthProvider::Bitbucket, complete_bitbucket_authorization).error().code,
              ErrorCode::Unauthorized);

    // The token connection made before is untouched.
    EXPECT_EQ(stored("bitbucket"), "api-token");
    // GitLab had no earlier connection, so its failed sign-in must leave neither a secret nor
    // settings.
    EXPECT_FALSE(stored("gitlab"));
    EXPECT_EQ(settings().bitbucket->method, CredentialMethod::ApiToken);
    EXPECT_FALSE(settings().gitlab);
    // An access token was granted in each attempt, but none may stay cached after a failure.
    EXPECT_TRUE(service->access_tokens.with([](auto& t) { return t.empty(); }));
}

TEST_F(BrowserConnectionsTest, AFailedSettingsWriteRestoresTheTokenConnectionsSecret) {
    server.once("GET", kGitlabUser, ScriptedResponse::json(200, {{"username", "ada"}}));
    ASSERT_TRUE(connect_gitlab(*service, "pat"));
    server.on("POST", kGitlabToken, granted("gl-refresh"));
    server.on("GET", kGitlabUser, ScriptedResponse::json(200, {{"username", "ada"}}));
    // The lock file has to go before a folder can take its name. With the folder there the
    // settings lock cannot be taken, so the sign-in fails only at its settings write.
    std::filesystem::remove(dir / "atlassian.lock");
    std::filesystem::create_directory(dir / "atlassian.lock");
    EXPECT_EQ(sign_in(OAuthProvider::Gitlab, complete_gitlab_authorization).error().code,
              ErrorCode::Storage);
    // The refresh token must not stay in the keyring: the settings still describe a token
    // connection, which would then send it as if it were the user's token.
    EXPECT_EQ(stored("gitlab"), "pat");
    EXPECT_TRUE(service->access_tokens.with([](auto& t) { return t.empty(); }));
    // Shows that the earlier connection still works as a whole, not just that its secret is back.
    EXPECT_EQ(authorization_value(resolve_forge_client(*service, ForgeKind::Gitlab)->auth),
              "Bearer pat");
}

}  // namespace
}  // namespace wrenlock
