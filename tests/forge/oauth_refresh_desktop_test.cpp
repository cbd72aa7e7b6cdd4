/*
 * Exercises the refreshing of OAuth access tokens and the choice of a forge client with its
 * credentials, against a fake HTTP server and the secret store. Refresh tokens are kept in the
 * secret store, while access tokens sit with an expiry in the cache of a ForgeService; the tests
 * look into both directly to see what a refresh wrote, kept or dropped. The server's request count
 * tells a cache hit from a real exchange, so answers are scripted before the call under test. The
 * resolution tests add the stored settings, which say who is connected and by which method.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "forge/client_resolution.hpp"
#include "forge/forge_service.hpp"
#include "forge/oauth_tokens.hpp"
#include "forge/secret_store.hpp"
#include "forge/settings_cache.hpp"
#include "forge/token_store.hpp"
#include "support/fake_http_server.hpp"
#include "support/fixtures.hpp"
#include "support/keyring.hpp"

namespace wrenlock {
namespace {

using namespace std::chrono_literals;
using fixtures::FakeHttpServer;
using fixtures::RecordedRequest;
using fixtures::ScriptedResponse;
using fixtures::TempDir;
using Clock = std::chrono::steady_clock;

// Paths at which the four token exchanges reach the one fake server: the prefix given to that
// provider in make_service, then the provider's own token path. For GitLab that is "/gitlab" from
// the web base followed by "/oauth/token", so a changed prefix has to be changed in both places.
constexpr const char* kGitlabToken = "/gitlab/oauth/token";
constexpr const char* kAzureToken = "/ms/organizations/oauth2/v2.0/token";
constexpr const char* kBitbucketToken = "/bb/site/oauth2/access_token";
constexpr const char* kJiraToken = "/atl/oauth/token";

class RefreshTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WRENLOCK_REQUIRE_KEYRING();
        service = make_service("");
    }

    // Each call builds a separate service over the same directory, secret store and server. A
    // second service therefore finds the tokens stored through the first but shares none of its
    // memory, which is how the tests imitate a restart of the program.
    std::unique_ptr<ForgeService> make_service(const std::string& relay) {
        ForgeBuildSettings build;
        build.relay_base = relay;
        build.gitlab_client_id = "gl-id";
        build.azure_client_id = "az-id";
        build.bitbucket_client_id = "bb-id";
        build.bitbucket_client_secret = "bb-secret";
        build.jira_client_id = "jira-id";
        build.jira_client_secret = "jira-secret";
        // Distinct prefixes let a single server play all the providers and keep their requests
        // apart. Azure has no base among these settings; its addresses come in through the
        // environment map below.
        build.gitlab_web_base = server.base() + "/gitlab";
        build.bitbucket_web_base = server.base() + "/bb";
        build.atlassian_auth_base = server.base() + "/atl";
        return std::make_unique<ForgeService>(
            EnvironmentMap{{"SECRET_SERVICE", store},
                           {"AZURE_DEVOPS_AUTH_URL", server.base() + "/ms"},
                           {"GITHUB_API_URL", server.base() + "/github"},
                           {"AZURE_DEVOPS_API_URL", server.base() + "/azure"}},
            dir.path(), build);
    }
    // Plants an access token with a chosen time left, so expiry can be tested without waiting. An
    // entry already under that name is replaced, which the boundary test needs when it caches
    // "cached" twice with different times.
    void cache_access(ForgeService& s, const std::string& name, const std::string& token,
                      Clock::duration left) {
        s.access_tokens.with([&](auto& tokens) {
            tokens.insert_or_assign(name, CachedAccessToken{token, Clock::now() + left});
        });
    }
    // Copies the expiry out while the cache is held by with(). An empty result means there is no
    // entry at all, which differs from an entry that is present but too old to serve.
    std::optional<Clock::time_point> cached_expiry(const std::string& name) {
        // The return type has to be spelled out, because the two returns, nullopt and a time
        // point, would not deduce to one type.
        return service->access_tokens.with([&](auto& tokens) -> std::optional<Clock::time_point> {
            auto it = tokens.find(name);
            if (it == tokens.end()) return std::nullopt;
            return it->second.expiry;
        });
    }
    // Builds the 200 answer of a token endpoint. A field passed as nullopt is left out of the JSON
    // altogether, which lets a test answer without a refresh token or without a lifetime; the
    // lifetime is in seconds and defaults to 600.
    static ScriptedResponse granted(const std::string& access, std::optional<std::string> refresh,
                                    std::optional<std::uint64_t> lifetime = 600) {
        Json body{{"access_token", access}};
        if (refresh) body["refresh_token"] = *refresh;
        if (lifetime) body["expires_in"] = *lifetime;
        return ScriptedResponse::json(200, body);
    }

    // Members are destroyed in reverse order, so the service goes first, while the server and the
    // directory it was given still exist. Keep it declared last.
    FakeHttpServer server;
    TempDir dir;
    const std::string store = fixtures::unique_secret_service("refresh");
    std::unique_ptr<ForgeService> service;
};

// Pins the limit as strictly more than sixty seconds, by planting a token just above it and then
// exactly on it.
TEST_F(RefreshTest, ACachedTokenIsServedOnlyWhileMoreThanSixtySecondsRemain) {
    ASSERT_TRUE(store_token(*service, "gitlab", "rt"));
    server.on("POST", kGitlabToken, granted("fresh", std::nullopt));
    // A little time passes before the expiry is read, so about 60.99 s are left: still above the
    // limit, provided the call follows within a second.
    cache_access(*service, "gitlab", "cached", 61s);
    EXPECT_EQ(refresh_oauth_token(*service, OAuthProvider::Gitlab).value(), "cached");
    EXPECT_EQ(server.request_count(), 0u);
    // Here at most 60 s are left when the token is looked at, so it is passed over and one
    // exchange takes place.
    cache_access(*service, "gitlab", "cached", 60s);
    EXPECT_EQ(refresh_oauth_token(*service, OAuthProvider::Gitlab).value(), "fresh");
    EXPECT_EQ(server.request_count(), 1u);
    // Now cached for the answer's lifetime.
    EXPECT_EQ(refresh_oauth_token(*service, OAuthProvider::Gitlab).value(), "fresh");
    EXPECT_EQ(server.request_count(), 1u);
}

// Compares the bodies sent for the four providers, since each endpoint is given its own set of
// fields.
TEST_F(RefreshTest, TheGrantCarriesTheRedirectOnlyForGitLab) {
    // The space in the token makes the encoding visible: it must arrive as %20 in the form bodies
    // and stay a plain space in Jira's JSON body.
    for (const char* name : {"gitlab", "azure", "bitbucket", "jira"})
        ASSERT_TRUE(store_token(*service, name, "r t"));
    for (const char* path : {kGitlabToken, kAzureToken, kBitbucketToken, kJiraToken})
        server.on("POST", path, granted("at", std::nullopt));
    for (auto provider : {OAuthProvider::Gitlab, OAuthProvider::Azure, OAuthProvider::Bitbucket,
                          OAuthProvider::Jira})
        ASSERT_TRUE(refresh_oauth_token(*service, provider));
    // The refreshes ran one after another, so the index follows the loop above: 0 GitLab, 1 Azure,
    // 2 Bitbucket, 3 Jira.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].body,
              "client_id=gl-id&grant_type=refresh_token&refresh_token=r%20t&redirect_uri=http%3A%"
              "2F%2Flocalhost%3A51789%2Fcallback");
    EXPECT_EQ(requests[1].body.find("redirect_uri"), std::string::npos);
    // The leading ampersand shows that the grant is preceded by other fields in Azure's body.
    EXPECT_NE(requests[1].body.find("&grant_type=refresh_token&refresh_token=r%20t"),
              std::string::npos);
    // The client id and secret are absent from Bitbucket's body, whereas Jira's carries both.
    EXPECT_EQ(requests[2].body, "grant_type=refresh_token&refresh_token=r%20t");
    EXPECT_EQ(requests[3].body, R"({"client_id":"jira-id","client_secret":"jira-secret",)"
                                R"("grant_type":"refresh_token","refresh_token":"r t"})");

    // In relay mode GitLab is sent the relay's redirect address.
    auto relayed = make_service("https://relay.example/base/");
    // No token is stored again for this service: it reads the one stored above, as both use the
    // same secret store. The relay base ends in a slash, and the expected address has a single
    // slash before "oauth".
    ASSERT_TRUE(refresh_oauth_token(*relayed, OAuthProvider::Gitlab));
    EXPECT_EQ(server.requests().back().body,
              "client_id=gl-id&grant_type=refresh_token&refresh_token=r%20t&redirect_uri=https%3A%"
              "2F%2Frelay.example%2Fbase%2Foauth%2Fcallback");
}

// Follows one answer into its two destinations: the access token with its expiry into the cache,
// the refresh token into the secret store.
TEST_F(RefreshTest, TheAnswerIsFiled) {
    ASSERT_TRUE(store_token(*service, "azure", "old-refresh"));
    // Without a new refresh token the stored one stays; without a lifetime: one hour.
    server.once("POST", kAzureToken, granted("a1", std::nullopt, std::nullopt));
    // Taken before the call so that the expiry can be bracketed: it has to lie between this moment
    // plus 3600 s and the moment after the call plus 3600 s.
    const auto before = Clock::now();
    ASSERT_EQ(refresh_oauth_token(*service, OAuthProvider::Azure).value(), "a1");
    EXPECT_EQ(secret_store_get(store, "azure").value(), "old-refresh");
    const auto expiry = cached_expiry("azure").value();
    EXPECT_GE(expiry, before + 3600s);
    EXPECT_LE(expiry, Clock::now() + 3600s);

    // A new, long refresh token replaces it, in pieces; an absurd lifetime is capped.
    const std::string long_refresh(2500, 'r');
    server.once("POST", kAzureToken,
                granted("a2", long_refresh, std::numeric_limits<std::uint64_t>::max()));
    // The first answer, "a1", still has about an hour left and would be served from the cache;
    // evicting it forces the second exchange.
    evict_token(*service, "azure");
    ASSERT_EQ(refresh_oauth_token(*service, OAuthProvider::Azure).value(), "a2");
    // The entry under the plain name now holds a marker with the number of pieces, three for these
    // 2500 characters, instead of the token itself.
    EXPECT_EQ(secret_store_get(store, "azure").value(), "morceaux:3");
    // Read through a new service, so the value has to be put together again from the secret store
    // and cannot come from the first service's memory.
    EXPECT_EQ(read_token(*make_service(""), "azure").value(), long_refresh);
    // The answer claimed 2^64 - 1 seconds, which added as it stands would overflow the clock's
    // time point. The expiry must lie more than nine years ahead but not beyond the cap.
    const auto capped = cached_expiry("azure").value();
    EXPECT_GT(capped, Clock::now() + 9 * 365 * 24h);
    EXPECT_LE(capped, Clock::now() + kAccessTokenLifetimeCap);
}

// Two threads ask for the same provider at once, and both must get the token of a single exchange.
TEST_F(RefreshTest, CallersOfOneProviderShareOneExchange) {
    ASSERT_TRUE(store_token(*service, "gitlab", "rt"));
    auto answer = granted("shared", std::nullopt);
    // The delay keeps the first exchange open long enough for the second thread to arrive during
    // it. Should that thread come later, it finds the token cached, and the count is still one.
    answer.delay = 300ms;
    server.on("POST", kGitlabToken, answer);
    std::string first, second;
    // Each thread writes to its own string, and both strings are read after the joins, so the test
    // needs no lock.
    std::thread a([&] { first = refresh_oauth_token(*service, OAuthProvider::Gitlab).value(); });
    std::thread b([&] { second = refresh_oauth_token(*service, OAuthProvider::Gitlab).value(); });
    a.join();
    b.join();
    EXPECT_EQ(first, "shared");
    EXPECT_EQ(second, "shared");
    EXPECT_EQ(server.request_count(), 1u);
}

// Different providers cannot share a result, so two requests are expected, but the second may not
// start while the first is being answered.
TEST_F(RefreshTest, RefreshesOfTwoProvidersRunOneAfterTheOther) {
    ASSERT_TRUE(store_token(*service, "gitlab", "rt"));
    ASSERT_TRUE(store_token(*service, "azure", "rt"));
    // The handler counts itself in on entry and out after 200 ms, and `most` keeps the peak.
    // Overlapping exchanges would be seen as 2.
    std::atomic<int> in_flight{0}, most{0};
    auto slow = [&](const RecordedRequest&) {
        const int now = ++in_flight;
        most = std::max(most.load(), now);
        std::this_thread::sleep_for(200ms);
        --in_flight;
        return granted("at", std::nullopt);
    };
    server.on("POST", kGitlabToken, slow);
    server.on("POST", kAzureToken, slow);
    std::thread a([&] { EXPECT_TRUE(refresh_oauth_token(*service, OAuthProvider::Gitlab)); });
    std::thread b([&] { EXPECT_TRUE(refresh_oauth_token(*service, OAuthProvider::Azure)); });
    a.join();
    b.join();
    EXPECT_EQ(server.request_count(), 2u);
    EXPECT_EQ(most.load(), 1);
}

// Separates a refusal, which drops the cached access token, from other failures, which leave it.
TEST_F(RefreshTest, AnUnauthorizedRefreshDropsTheTokenAndTheNextCallTriesAgain) {
    ASSERT_TRUE(store_token(*service, "bitbucket", "rt"));
    // Ten seconds is under the sixty-second limit, so the call goes to the server instead of
    // returning "stale".
    cache_access(*service, "bitbucket", "stale", 10s);
    server.on("POST", kBitbucketToken, ScriptedResponse::json(400, {{"error", "invalid_grant"}}));
    EXPECT_EQ(refresh_oauth_token(*service, OAuthProvider::Bitbucket).error().code,
              ErrorCode::Unauthorized);
    // The access token is gone from the cache, yet the refresh token stays in the secret store.
    // That is why the next call can send the exchange again, bringing the count to 2.
    EXPECT_FALSE(cached_expiry("bitbucket"));
    EXPECT_EQ(secret_store_get(store, "bitbucket").value(), "rt");
    EXPECT_EQ(refresh_oauth_token(*service, OAuthProvider::Bitbucket).error().code,
              ErrorCode::Unauthorized);
    EXPECT_EQ(server.request_count(), 2u);

    // Other failures leave the cache alone; without a refresh token nothing is sent.
    server.on("POST", kJiraToken, ScriptedResponse::json(503, {{"error", "busy"}}));
    // No refresh token has been stored for Jira at this point, so the call ends before any request
    // and the count stays at 2.
    EXPECT_EQ(refresh_oauth_token(*service, OAuthProvider::Jira).error().code,
              ErrorCode::NotConnected);
    EXPECT_EQ(server.request_count(), 2u);
    ASSERT_TRUE(store_token(*service, "jira", "rt"));
    cache_access(*service, "jira", "stale", 5s);
    EXPECT_EQ(refresh_oauth_token(*service, OAuthProvider::Jira).error(),
              AppError::service("le service a répondu 503"));
    // The entry survives the 503 even though its five seconds are too few for it to be served.
    EXPECT_TRUE(cached_expiry("jira"));
}

// Reuses the refresh fixture unchanged, because resolving an account signed in through OAuth runs
// the same token exchange.
class ResolutionTest : public RefreshTest {};

// Resolves the four forges twice, first with the stored secrets and then after switching three of
// them to OAuth, and compares the authorization value each would send.
TEST_F(ResolutionTest, EachKindAndMethodAuthenticatesItsOwnWay) {
    ASSERT_TRUE(change_forge_settings(*service, [](StoredSettings& s) {
        s.bitbucket = StoredBitbucket{"ada@example.com", "Ada", CredentialMethod::ApiToken};
        s.gitlab = StoredGitLab{"Ada", CredentialMethod::ApiToken};
        s.github = StoredGitLab{"ada", CredentialMethod::OAuth};
        s.azure = StoredAzure{"fabrikam", "Ada", CredentialMethod::ApiToken};
    }));
    for (const char* name : {"bitbucket", "gitlab", "github", "azure"})
        ASSERT_TRUE(store_token(*service, name, std::string(name) + "-secret"));
    struct Case {
        ForgeKind kind;
        // Compared by address: the resolver must hand out the service's own client object.
        const ForgeClient* client;
        std::string authorization;
    };
    const Case tokens[] = {
        {ForgeKind::Bitbucket, &service->bitbucket(),
         basic_authorization("ada@example.com", "bitbucket-secret")},
        {ForgeKind::Gitlab, &service->gitlab(), "Bearer gitlab-secret"},
        {ForgeKind::Github, &service->github(), "Bearer github-secret"},
        {ForgeKind::Azure, &service->azure(), basic_authorization("", "azure-secret")},
    };
    for (const auto& c : tokens) {
        SCOPED_TRACE(forge_kind_text(c.kind));
        auto resolved = resolve_forge_client(*service, c.kind);
        ASSERT_TRUE(resolved) << app_error_message(resolved.error());
        EXPECT_EQ(resolved->client, c.client);
        EXPECT_EQ(authorization_value(resolved->auth), c.authorization);
    }
    // API tokens, and GitHub's OAuth token, come straight from the secret store without an
    // exchange.
    EXPECT_EQ(server.request_count(), 0u);

    // Browser sign-ins use a fresh access token; GitHub's keeps its own token.
    ASSERT_TRUE(change_forge_settings(*service, [](StoredSettings& s) {
        // Bitbucket's record is replaced as a whole, while the two below change the method of
        // records set earlier in this test.
        s.bitbucket = StoredBitbucket{"", "Ada", CredentialMethod::OAuth};
        s.gitlab->method = CredentialMethod::OAuth;
        s.azure->method = CredentialMethod::OAuth;
    }));
    server.on("POST", kBitbucketToken, granted("bb-access", std::nullopt));
    server.on("POST", kGitlabToken, granted("gl-access", std::nullopt));
    server.on("POST", kAzureToken, granted("az-access", std::nullopt));
    const std::pair<ForgeKind, std::string> signed_in[] = {
        {ForgeKind::Bitbucket, "Bearer bb-access"},
        {ForgeKind::Gitlab, "Bearer gl-access"},
        {ForgeKind::Github, "Bearer github-secret"},
        {ForgeKind::Azure, "Bearer az-access"},
    };
    for (const auto& [kind, authorization] : signed_in) {
        SCOPED_TRACE(forge_kind_text(kind));
        auto resolved = resolve_forge_client(*service, kind);
        ASSERT_TRUE(resolved) << app_error_message(resolved.error());
        EXPECT_EQ(authorization_value(resolved->auth), authorization);
    }
    // Three exchanges for four forges, GitHub being the one without.
    EXPECT_EQ(server.request_count(), 3u);
}

// Takes away the settings or the secret in turn and checks which of the two the resolution misses.
TEST_F(ResolutionTest, ConnectionAndSecretMustBothBeThere) {
    ASSERT_TRUE(store_token(*service, "gitlab", "cached-secret"));
    // The secret alone is not a connection.
    EXPECT_EQ(resolve_forge_client(*service, ForgeKind::Gitlab).error().code,
              ErrorCode::NotConnected);
    ASSERT_TRUE(change_forge_settings(*service, [](StoredSettings& s) {
        s.gitlab = StoredGitLab{"Ada", CredentialMethod::ApiToken};
        s.bitbucket = StoredBitbucket{"old@example.com", "Ada", CredentialMethod::ApiToken};
    }));
    EXPECT_TRUE(resolve_forge_client(*service, ForgeKind::Gitlab));
    // A secret deleted by another program is seen at the next start.
    ASSERT_TRUE(secret_store_delete(store, "gitlab"));
    // This service keeps answering from the secret it already holds, although the entry was
    // deleted behind its back; the new service below has to ask the store and finds nothing.
    EXPECT_TRUE(resolve_forge_client(*service, ForgeKind::Gitlab));
    EXPECT_EQ(resolve_forge_client(*make_service(""), ForgeKind::Gitlab).error().code,
              ErrorCode::NotConnected);

    // A reconnection with another e-mail is used at once.
    ASSERT_TRUE(store_token(*service, "bitbucket", "t"));
    ASSERT_TRUE(change_forge_settings(
        *service, [](StoredSettings& s) { s.bitbucket->email = "new@example.com"; }));
    // The token was not stored again, so the new address has to come from the current settings at
    // the time of the call.
    EXPECT_EQ(authorization_value(resolve_forge_client(*service, ForgeKind::Bitbucket)->auth),
              basic_authorization("new@example.com", "t"));
}

}  // namespace
}  // namespace wrenlock
