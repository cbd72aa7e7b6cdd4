/*
 * Checks the OAuth client code against a scripted local HTTP server: building the authorization
 * address, exchanging a grant for tokens, and GitHub's device code flow. The settings object ties
 * the steps together, as authorize_url leaves a PKCE verifier in it that is later taken out once
 * for the exchange. Addresses and request bodies are compared as whole strings, so parameter order
 * and percent encoding are part of what is fixed. Replies are scripted per path, and tables pair
 * each of them with the token, device code, poll outcome or error it must become. The French texts
 * are compared exactly too, so rewording a message in the code means changing it here.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "forge/oauth.hpp"
#include "support/fake_http_server.hpp"

namespace wrenlock {
namespace {

using fixtures::FakeHttpServer;
using fixtures::ScriptedResponse;

// Its colons and slashes must come out as "%3A" and "%2F" wherever it is sent in a query or a
// form, but stay as they are in a JSON body.
constexpr std::string_view kRedirect = "http://localhost:51789/callback";
constexpr std::string_view kState = "0123456789abcdef0123456789abcdef0123456789abcdef";

// Every base on the fake server, every provider configured.
void configure(OAuthSettings& settings, const std::string& base) {
    // Each provider gets its own path under the one server, so a request built from the wrong base
    // would miss the scripted route.
    settings.jira_auth_base = base + "/atlassian";
    settings.bitbucket_auth_base = base + "/site/oauth2";
    settings.gitlab_auth_base = base + "/gitlab";
    settings.github_auth_base = base + "/github";
    settings.azure_auth_base = base + "/ms";
    settings.jira_audience = "api.atlassian.example";
    // The spaces in the Jira identifier and the Bitbucket secret are there to bring out encoding
    // mistakes. These two providers have a client with a secret; the other three are set up with
    // an identifier alone.
    settings.jira_client = OAuthClientConfig{"jira id", "jira-secret"};
    settings.bitbucket_client = OAuthClientConfig{"bbid", "bb secret"};
    settings.gitlab_client_id = "gl0123";
    settings.github_client_id = "Iv1.abc";
    settings.azure_client_id = "00000000-aaaa-bbbb-cccc-111111111111";
}

// Accepts the base64url alphabet without the "=" padding, which would need escaping in a query.
bool url_safe(std::string_view text) {
    for (const char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

TEST(OAuthClients, TrimmedIdentifiersAndSecrets) {
    // A secret made of blanks counts as missing, so the result is no client at all and not a
    // client with an empty secret.
    EXPECT_FALSE(oauth_client_with_secret(" id ", "  "));
    EXPECT_FALSE(oauth_client_with_secret(std::nullopt, "s"));
    EXPECT_FALSE(oauth_client_with_secret("id", std::nullopt));
    EXPECT_EQ(oauth_client_with_secret(" id ", " s "), (OAuthClientConfig{"id", "s"}));
    EXPECT_FALSE(oauth_public_client(""));
    EXPECT_FALSE(oauth_public_client(" \t"));
    // A public client is stored with an empty secret, which is how later code can tell it from a
    // confidential one.
    EXPECT_EQ(oauth_public_client(" id "), (OAuthClientConfig{"id", ""}));
}

TEST(OAuthPkce, Rfc7636AppendixB) {
    // 32 octets are 256 bits, and at 6 bits a character that takes 43 characters with no padding.
    // The generated verifiers below must have the same length.
    const std::array<unsigned char, 32> octets = {
        116, 24,  223, 180, 151, 153, 224, 37,  79, 250, 96, 125, 216, 173, 187, 186,
        22,  212, 37,  77,  105, 214, 191, 240, 91, 88,  5,  88,  83,  132, 141, 121};
    EXPECT_EQ(base64url_encode(octets), "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    // The challenge is the SHA-256 digest of the verifier's text, base64url encoded; it is not
    // computed from the 32 octets behind that text.
    EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    auto first = pkce_verifier();
    auto second = pkce_verifier();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 43u);
    EXPECT_TRUE(url_safe(*first));
    // Two calls must differ, as a verifier that could be predicted would protect nothing.
    EXPECT_NE(*first, *second);
}

TEST(OAuthAuthorize, ExactAddressOfEachProvider) {
    OAuthSettings settings;
    configure(settings, "https://h");
    auto jira = authorize_url(settings, OAuthProvider::Jira, kState, kRedirect);
    ASSERT_TRUE(jira);
    EXPECT_EQ(*jira,
              "https://h/atlassian/authorize?audience=api.atlassian.example&client_id=jira%20id"
              "&scope=read%3Ajira-work%20read%3Ajira-user%20offline_access"
              "&redirect_uri=http%3A%2F%2Flocalhost%3A51789%2Fcallback&state=" +
                  std::string(kState) + "&response_type=code&prompt=consent");

    // Bitbucket's address leaves out the redirect address although it is passed in. The state "s
    // t" shows that a space is written as "%20" and not as "+".
    auto bitbucket = authorize_url(settings, OAuthProvider::Bitbucket, "s t", kRedirect);
    ASSERT_TRUE(bitbucket);
    EXPECT_EQ(*bitbucket,
              "https://h/site/oauth2/authorize?client_id=bbid&response_type=code&state=s%20t");

    auto gitlab = authorize_url(settings, OAuthProvider::Gitlab, kState, kRedirect);
    ASSERT_TRUE(gitlab);
    // The verifier is random, so the expected address cannot be written out in full. The stored
    // verifier is taken after the call and its challenge computed again, which also proves that
    // the stored one matches the challenge sent.
    auto gitlab_verifier = settings.pkce_verifiers.take(OAuthProvider::Gitlab);
    ASSERT_TRUE(gitlab_verifier);
    EXPECT_EQ(*gitlab,
              "https://h/gitlab/oauth/authorize?client_id=gl0123"
              "&redirect_uri=http%3A%2F%2Flocalhost%3A51789%2Fcallback&response_type=code&state=" +
                  std::string(kState) + "&scope=api%20read_user&code_challenge=" +
                  pkce_challenge(*gitlab_verifier) + "&code_challenge_method=S256");

    auto azure = authorize_url(settings, OAuthProvider::Azure, kState, kRedirect);
    ASSERT_TRUE(azure);
    // Verifiers are kept by provider: taking GitLab's above leaves Azure's to be found under its
    // own key.
    auto azure_verifier = settings.pkce_verifiers.take(OAuthProvider::Azure);
    ASSERT_TRUE(azure_verifier);
    EXPECT_EQ(*azure,
              "https://h/ms/organizations/oauth2/v2.0/authorize?client_id="
              "00000000-aaaa-bbbb-cccc-111111111111&response_type=code"
              "&redirect_uri=http%3A%2F%2Flocalhost%3A51789%2Fcallback&response_mode=query"
              "&scope=499b84ac-1321-427f-aa17-267ca6975798%2F.default%20offline_access&state=" +
                  std::string(kState) + "&code_challenge=" + pkce_challenge(*azure_verifier) +
                  "&code_challenge_method=S256&prompt=select_account");

    // Only the PKCE providers keep a verifier.
    EXPECT_FALSE(settings.pkce_verifiers.take(OAuthProvider::Jira));
    EXPECT_FALSE(settings.pkce_verifiers.take(OAuthProvider::Bitbucket));
}

TEST(OAuthAuthorize, SecondAuthorizationReplacesTheVerifier) {
    OAuthSettings settings;
    configure(settings, "https://h");
    // The first address is thrown away; the call matters because it leaves a verifier that the
    // next one must replace.
    ASSERT_TRUE(authorize_url(settings, OAuthProvider::Gitlab, "a", kRedirect));
    auto second = authorize_url(settings, OAuthProvider::Gitlab, "b", kRedirect);
    ASSERT_TRUE(second);
    auto verifier = settings.pkce_verifiers.take(OAuthProvider::Gitlab);
    ASSERT_TRUE(verifier);
    // The "&" at the end makes the whole challenge match, not just the beginning of a longer
    // value.
    EXPECT_NE(second->find("code_challenge=" + pkce_challenge(*verifier) + "&"), std::string::npos);
    // Taking removes the verifier, so one authorization can feed one exchange at most.
    EXPECT_FALSE(settings.pkce_verifiers.take(OAuthProvider::Gitlab));
}

TEST(OAuthAuthorize, RefusedProvidersAndMissingClients) {
    // These settings skip configure, so no provider has a client at this point.
    OAuthSettings settings;
    const ForgeHttpError not_configured =
        ForgeHttpError::service("connexion par le navigateur non configurée");
    // Both steps refuse in the same way, so a missing client gives the configuration message and
    // not a network error. GitHub is left out because it has a refusal of its own, checked below.
    for (auto provider : {OAuthProvider::Jira, OAuthProvider::Bitbucket, OAuthProvider::Gitlab,
                          OAuthProvider::Azure}) {
        EXPECT_EQ(authorize_url(settings, provider, "s", kRedirect).error(), not_configured);
        EXPECT_EQ(exchange_token(settings, provider, {{"grant_type", "x"}}).error(),
                  not_configured);
    }
    // A public client is enough only with the relay, which holds the secret.
    settings.jira_client = OAuthClientConfig{"id", ""};
    EXPECT_EQ(authorize_url(settings, OAuthProvider::Jira, "s", kRedirect).error(), not_configured);
    // The same client that was refused one line earlier is accepted once a relay is set, so the
    // rule depends on the two settings together.
    settings.relay_base = "https://relay.example";
    EXPECT_TRUE(authorize_url(settings, OAuthProvider::Jira, "s", kRedirect));

    // No GitHub client is configured here either, yet the message is the one about the device
    // code: the provider is examined before its client.
    const ForgeHttpError device = ForgeHttpError::service("GitHub se connecte par code d'appareil");
    EXPECT_EQ(authorize_url(settings, OAuthProvider::Github, "s", kRedirect).error(), device);
    EXPECT_EQ(exchange_token(settings, OAuthProvider::Github, {}).error(), device);
}

// The test framework builds a new fixture for each test, so the recorded requests, scripted
// replies and settings of one test do not reach the next.
class OAuthExchangeTest : public ::testing::Test {
  protected:
    FakeHttpServer server;
    OAuthSettings settings;
    // The access token is padded on purpose, and a successful exchange must return it trimmed.
    const Json token_reply = {
        {"access_token", " at "}, {"refresh_token", "rt"}, {"expires_in", 120}};

    void SetUp() override { configure(settings, server.base()); }
};

TEST_F(OAuthExchangeTest, JiraWithoutRelaySendsClientThenFields) {
    server.on("POST", "/atlassian/oauth/token", ScriptedResponse::json(200, token_reply));
    auto token = exchange_token(settings, OAuthProvider::Jira,
                                {{"grant_type", "authorization_code"},
                                 {"code", "c"},
                                 {"redirect_uri", std::string(kRedirect)}});
    ASSERT_TRUE(token);
    // " at " has become "at", and the lifetime is the 120 sent by the service, not the default of
    // 3600 used when the value is unusable.
    EXPECT_EQ(*token, (TokenResponse{"at", "rt", 120}));
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_FALSE(request.header("Authorization"));
    // The client's fields come first, then the caller's in the order given. The body is compared
    // as text because comparing parsed objects would not show a change of order.
    EXPECT_EQ(
        request.body,
        R"({"client_id":"jira id","client_secret":"jira-secret","grant_type":)"
        R"("authorization_code","code":"c","redirect_uri":"http://localhost:51789/callback"})");
}

TEST_F(OAuthExchangeTest, RelayGetsOnlyTheGrantFields) {
    settings.relay_base = server.base() + "/relay";
    // Both clients lose their secret, which is allowed because the relay is set just above.
    settings.jira_client = OAuthClientConfig{"jira id", ""};
    settings.bitbucket_client = OAuthClientConfig{"bbid", ""};
    server.on("POST", "/relay/v1/oauth/jira/token", ScriptedResponse::json(200, token_reply));
    server.on("POST", "/relay/v1/oauth/bitbucket/token", ScriptedResponse::json(200, token_reply));
    const FormFields fields = {{"grant_type", "authorization_code"},
                               {"code", "c"},
                               {"redirect_uri", std::string(kRedirect)}};
    ASSERT_TRUE(exchange_token(settings, OAuthProvider::Jira, fields));
    ASSERT_TRUE(exchange_token(settings, OAuthProvider::Bitbucket, fields));
    for (const auto& request : server.requests()) {
        // The caller passes three fields and the relay receives two: the redirect address is
        // dropped, and no client identifier or secret is added. The same body must reach both
        // relay paths.
        EXPECT_EQ(request.body, R"({"grant_type":"authorization_code","code":"c"})");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_FALSE(request.header("Authorization"));
    }
}

TEST_F(OAuthExchangeTest, BitbucketWithoutRelayAuthenticatesTheClientWithBasic) {
    server.on("POST", "/site/oauth2/access_token", ScriptedResponse::json(200, token_reply));
    ASSERT_TRUE(exchange_token(settings, OAuthProvider::Bitbucket,
                               {{"grant_type", "refresh_token"}, {"refresh_token", "r/t+"}}));
    const auto request = server.requests().at(0);
    // The client is authenticated in the header, so the body compared below has neither its
    // identifier nor its secret.
    EXPECT_EQ(request.header("Authorization"), basic_authorization("bbid", "bb secret"));
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    // A "+" left bare in a form would be read back as a space and spoil the token, so "r/t+" has
    // to travel as "r%2Ft%2B".
    EXPECT_EQ(request.body, "grant_type=refresh_token&refresh_token=r%2Ft%2B");
}

TEST_F(OAuthExchangeTest, GitLabAndAzureFormFieldsInOrder) {
    server.on("POST", "/gitlab/oauth/token", ScriptedResponse::json(200, token_reply));
    server.on("POST", "/ms/organizations/oauth2/v2.0/token",
              ScriptedResponse::json(200, token_reply));
    ASSERT_TRUE(exchange_token(settings, OAuthProvider::Gitlab,
                               {{"grant_type", "refresh_token"},
                                {"refresh_token", "rt"},
                                {"redirect_uri", std::string(kRedirect)}}));
    // The caller gives no scope for Azure; the exchange adds it between the client identifier and
    // the caller's own fields.
    ASSERT_TRUE(exchange_token(settings, OAuthProvider::Azure,
                               {{"grant_type", "refresh_token"}, {"refresh_token", "rt"}}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body,
              "client_id=gl0123&grant_type=refresh_token&refresh_token=rt"
              "&redirect_uri=http%3A%2F%2Flocalhost%3A51789%2Fcallback");
    EXPECT_EQ(requests[1].body,
              "client_id=00000000-aaaa-bbbb-cccc-111111111111"
              "&scope=499b84ac-1321-427f-aa17-267ca6975798%2F.default%20offline_access"
              "&grant_type=refresh_token&refresh_token=rt");
    // Public clients have no secret to prove, so no credentials go into a header.
    for (const auto& request : requests) EXPECT_FALSE(request.header("Authorization"));
}

TEST_F(OAuthExchangeTest, ReplyMapping) {
    // One row of the table: a scripted reply and what the exchange must make of it, with a name
    // that shows up in the trace when it fails.
    struct Case {
        const char* name;
        ScriptedResponse reply;
        std::expected<TokenResponse, ForgeHttpError> expected;
    };
    // The rows fix an order of checks. Status 429 wins over an invalid_grant code in the body, and
    // invalid_client wins over the plain meaning of 401. Texts are trimmed, and one left blank
    // counts as absent: a blank description drops out of the message, a blank refresh token
    // becomes none, and a blank access token makes the reply unreadable. A lifetime of -5 is
    // replaced by 3600.
    const Case cases[] = {
        {"400 invalid_grant", ScriptedResponse::json(400, {{"error", "invalid_grant"}}),
         std::unexpected(ForgeHttpError::unauthorized())},
        {"401 empty body", ScriptedResponse::empty(401),
         std::unexpected(ForgeHttpError::unauthorized())},
        {"429 before invalid_grant", ScriptedResponse::json(429, {{"error", "invalid_grant"}}),
         std::unexpected(ForgeHttpError::rate_limited())},
        {"invalid_client", ScriptedResponse::json(401, {{"error", " invalid_client "}}),
         std::unexpected(ForgeHttpError::service(
             "le service refuse l'application Wrenlock : ses identifiants OAuth sont à vérifier"))},
        {"400 with a description",
         ScriptedResponse::json(400, {{"error", "bad"}, {"error_description", "  Bad code "}}),
         std::unexpected(ForgeHttpError::service("le service a répondu 400 : Bad code"))},
        {"400 with a blank description",
         ScriptedResponse::json(400, {{"error", "bad"}, {"error_description", "  "}}),
         std::unexpected(ForgeHttpError::service("le service a répondu 400"))},
        {"503 HTML", ScriptedResponse::text(503, "<html>busy</html>", "text/html"),
         std::unexpected(ForgeHttpError::service("le service a répondu 503"))},
        {"200 without access_token", ScriptedResponse::json(200, {{"refresh_token", "r"}}),
         std::unexpected(ForgeHttpError::service("réponse illisible du service"))},
        {"200 blank access_token", ScriptedResponse::json(200, {{"access_token", " "}}),
         std::unexpected(ForgeHttpError::service("réponse illisible du service"))},
        {"expires_in as a string",
         ScriptedResponse::json(200, {{"access_token", "a"}, {"expires_in", "3600"}}),
         TokenResponse{"a", std::nullopt, 3600}},
        {"negative expires_in, blank refresh token",
         ScriptedResponse::json(200,
                                {{"access_token", "a"}, {"refresh_token", ""}, {"expires_in", -5}}),
         TokenResponse{"a", std::nullopt, 3600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each reply is scripted for one request and used up by the exchange that follows, so the
        // rows do not affect one another.
        server.once("POST", "/gitlab/oauth/token", c.reply);
        EXPECT_EQ(exchange_token(settings, OAuthProvider::Gitlab, {{"grant_type", "x"}}),
                  c.expected);
    }
    // A long description is cut to 200 characters.
    const std::string long_text(150, 'a');
    // The description has 150 + 60 = 210 characters. The first 200 are kept, so 50 of the 60 "b"
    // remain in the expected message.
    server.once(
        "POST", "/gitlab/oauth/token",
        ScriptedResponse::json(400, {{"error_description", long_text + std::string(60, 'b')}}));
    EXPECT_EQ(exchange_token(settings, OAuthProvider::Gitlab, {}).error().text,
              "le service a répondu 400 : " + long_text + std::string(50, 'b'));
}

TEST_F(OAuthExchangeTest, TransportFailureIsUnreachable) {
    // Nothing is expected to listen on port 1 of the loopback address, so the connection fails at
    // once with no need for an outside network.
    settings.gitlab_auth_base = "http://127.0.0.1:1";
    auto token = exchange_token(settings, OAuthProvider::Gitlab, {});
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().kind, ForgeHttpErrorKind::Unreachable);
}

TEST_F(OAuthExchangeTest, DeviceCodeRequestAndReplyChecks) {
    // This reply gives neither a lifetime nor an interval, so the expected code below carries the
    // defaults of 900 and 5 seconds.
    const Json good = {{"device_code", "dc"},
                       {"user_code", "WDJB-MJHT"},
                       {"verification_uri", "https://github.example/login/device"}};
    server.once("POST", "/github/login/device/code", ScriptedResponse::json(200, good));
    auto code = request_device_code(settings);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code,
              (DeviceCode{"WDJB-MJHT", "https://github.example/login/device", "dc", 900, 5}));
    // The form holds the public client identifier and the scope, with its space and colon escaped,
    // and no secret.
    EXPECT_EQ(server.requests().at(0).body, "client_id=Iv1.abc&scope=repo%20read%3Auser");

    // Copies the good reply and replaces one field, so a refused row can be blamed on that field
    // alone.
    const auto with = [&](const char* key, Json value) {
        Json reply = good;
        reply[key] = std::move(value);
        return reply;
    };
    // A malformed reply gives this one message whichever field is at fault, so the user sees the
    // same text in all those rows.
    const ForgeHttpError unreadable = ForgeHttpError::service("réponse illisible du service");
    struct Case {
        const char* name;
        ScriptedResponse reply;
        std::expected<DeviceCode, ForgeHttpError> expected;
    };
    const Case cases[] = {
        {"lifetime and interval given",
         ScriptedResponse::json(200,
                                Json{{"device_code", "dc"},
                                     {"user_code", "WDJB-MJHT"},
                                     {"verification_uri", "https://github.example/login/device"},
                                     {"expires_in", 600},
                                     {"interval", 7}}),
         DeviceCode{"WDJB-MJHT", "https://github.example/login/device", "dc", 600, 7}},
        {"local verification address",
         ScriptedResponse::json(200, with("verification_uri", "http://127.0.0.1:8080/device")),
         DeviceCode{"WDJB-MJHT", "http://127.0.0.1:8080/device", "dc", 900, 5}},
        {"three-character user code", ScriptedResponse::json(200, with("user_code", "ABC")),
         std::unexpected(unreadable)},
        {"user code with a space", ScriptedResponse::json(200, with("user_code", "AB CD")),
         std::unexpected(unreadable)},
        {"public http verification address",
         ScriptedResponse::json(200, with("verification_uri", "http://github.example/device")),
         std::unexpected(unreadable)},
        {"local prefix with another host",
         ScriptedResponse::json(200, with("verification_uri", "http://127.0.0.1:1@evil.example/")),
         std::unexpected(unreadable)},
        {"no device code", ScriptedResponse::json(200, with("device_code", " ")),
         std::unexpected(unreadable)},
        {"error code first", ScriptedResponse::json(200, {{"error", "device_flow_disabled"}}),
         std::unexpected(ForgeHttpError::service("la connexion par code d'appareil n'est pas "
                                                 "activée sur l'application GitHub de Wrenlock"))},
        {"429", ScriptedResponse::empty(429), std::unexpected(ForgeHttpError::rate_limited())},
        {"500", ScriptedResponse::text(500, "oops"),
         std::unexpected(ForgeHttpError::service("le service a répondu 500"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // As in the exchange table, the scripted reply serves this request alone.
        server.once("POST", "/github/login/device/code", c.reply);
        EXPECT_EQ(request_device_code(settings), c.expected);
    }
}

TEST_F(OAuthExchangeTest, DevicePollingOutcomes) {
    const std::string target = "/github/login/oauth/access_token";
    // The replies queue on one path and are served in the order written here, which must stay the
    // order of the expected list below. Many errors arrive with status 200, so the outcome has to
    // come from the error code in the body.
    server.once("POST", target, ScriptedResponse::json(200, {{"error", "authorization_pending"}}));
    server.once("POST", target,
                ScriptedResponse::json(200, {{"error", "slow_down"}, {"interval", 15}}));
    server.once("POST", target, ScriptedResponse::json(200, {{"error", "slow_down"}}));
    server.once("POST", target, ScriptedResponse::json(200, {{"error", "expired_token"}}));
    server.once("POST", target, ScriptedResponse::json(200, {{"error", "access_denied"}}));
    server.once("POST", target, ScriptedResponse::json(200, {{"access_token", "gho_x"}}));
    // A device code the service does not recognise counts as unauthorized and not as a poll
    // outcome, which tells the caller to stop polling.
    server.once("POST", target, ScriptedResponse::json(400, {{"error", "incorrect_device_code"}}));
    server.once("POST", target,
                ScriptedResponse::json(400, {{"error", "odd"}, {"error_description", " Why "}}));
    server.once("POST", target, ScriptedResponse::json(400, {{"error", "odd"}}));
    server.once("POST", target, ScriptedResponse::empty(429));
    server.once("POST", target, ScriptedResponse::json(200, Json::object()));

    using O = DevicePollOutcome;
    // An unknown error shows its trimmed description if there is one, "Why" here, and otherwise
    // its code in brackets. A 200 reply with neither a token nor an error is a failure too, not a
    // pending state. The interval is passed on just as the service gave it, absent or 15.
    const std::expected<DevicePoll, ForgeHttpError> expected[] = {
        DevicePoll{O::Pending, {}, {}},
        DevicePoll{O::SlowDown, {}, 15},
        DevicePoll{O::SlowDown, {}, std::nullopt},
        DevicePoll{O::Expired, {}, {}},
        DevicePoll{O::Denied, {}, {}},
        DevicePoll{O::Granted, "gho_x", {}},
        std::unexpected(ForgeHttpError::unauthorized()),
        std::unexpected(ForgeHttpError::service("Why")),
        std::unexpected(ForgeHttpError::service("le service a refusé la demande (odd)")),
        std::unexpected(ForgeHttpError::rate_limited()),
        std::unexpected(ForgeHttpError::service("le service a répondu 200")),
    };
    // The index is the sole link between a poll and its scripted reply, so one extra or missing
    // request would shift all the later comparisons.
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(poll_device_token(settings, "dc"), expected[i]);
    }
    // Checks the first poll's form; the colons of the grant type must be escaped.
    EXPECT_EQ(server.requests().at(0).body,
              "client_id=Iv1.abc&device_code=dc"
              "&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code");

    // With the identifier gone, the configuration error must come back, the same text as for the
    // browser sign-in.
    settings.github_client_id.reset();
    EXPECT_EQ(request_device_code(settings).error(),
              ForgeHttpError::service("connexion par le navigateur non configurée"));
}

TEST(OAuthDeviceFlow, SlowDownAlwaysGrowsTheInterval) {
    using std::chrono::seconds;
    // The new interval is the larger of the current one plus 5 seconds and the one the service
    // asks for. From 10 seconds, a request for 30 gives 30; from 20, a request for 10 still gives
    // 25.
    EXPECT_EQ(slow_down_interval(seconds(5), std::nullopt), seconds(10));
    EXPECT_EQ(slow_down_interval(seconds(10), std::nullopt), seconds(15));
    EXPECT_EQ(slow_down_interval(seconds(10), 30), seconds(30));
    EXPECT_EQ(slow_down_interval(seconds(20), 10), seconds(25));
    // The result stops at 86,400 seconds, one day. The largest 64-bit value does not fit a signed
    // count of seconds, so it has to be limited before it is converted.
    EXPECT_EQ(slow_down_interval(seconds(5), UINT64_MAX), seconds(86'400));
}

}  // namespace
}  // namespace wrenlock
