/*
 * Checks how a sign-in starts, waits, ends and gives way to a newer one, with the browser
 * returning either to a loopback listener or by deep link through a relay, and how a GitHub
 * device-code sign-in starts. A start records the provider in a marker and puts a fresh state in
 * its address; a completion on another thread waits for a return with that state, then exchanges
 * the code at the scripted token endpoint. So begin() comes before wait_for(), and its state goes
 * into the simulated return. The relay and device fixtures build on the loopback one and share its
 * server, directory and helpers.
 */
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <thread>

#include "forge/forge_service.hpp"
#include "forge/github_account.hpp"
#include "forge/sign_in.hpp"
#include "support/fake_http_server.hpp"
#include "support/fixtures.hpp"
#include "support/sign_in_browser.hpp"

namespace wrenlock {
namespace {

using namespace std::chrono_literals;
using fixtures::browse;
using fixtures::browse_get;
using fixtures::FakeHttpServer;
using fixtures::query_value;
using fixtures::ScriptedResponse;
using fixtures::TempDir;
using Clock = std::chrono::steady_clock;
using Waiting = std::future<std::expected<TokenResponse, AppError>>;

constexpr const char* kJiraToken = "/atl/oauth/token";
constexpr const char* kAzureToken = "/ms/organizations/oauth2/v2.0/token";
constexpr const char* kRelayJiraToken = "/relay/v1/oauth/jira/token";

// Passing false leaves the refresh token out, for the exchange that must fail without one.
Json token_answer(bool with_refresh = true) {
    Json answer = {{"access_token", "access-1"}, {"expires_in", 3600}};
    if (with_refresh) answer["refresh_token"] = "refresh-1";
    return answer;
}

// The receiver's page as the browser gets it, written out from its parts.
std::string expected_page(const std::string& status, const std::string& title,
                          const std::string& message) {
    // The title goes in twice, as the tab title and as the heading. Tests compare the whole
    // answer, so a change of one byte in the served page, style sheet included, has to be repeated
    // here.
    const std::string body =
        "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
        "content=\"width=device-width,initial-scale=1\"><title>" +
        title +
        "</title><style>\n"
        ":root{color-scheme:light dark;--bg:#e7e9ee;--card:#fff;--text:#1d2129;--muted:#5d6472;"
        "--accent:#f0a020}\n"
        "@media (prefers-color-scheme:dark){:root{--bg:#121418;--card:#1b1e24;--text:#e8eaef;"
        "--muted:#9aa1ad}}\n"
        "body{margin:0;min-height:100vh;display:grid;place-items:center;background:var(--bg);"
        "color:var(--text);font:15px/1.5 system-ui,-apple-system,\"Segoe UI\",sans-serif}\n"
        "main{margin:16px;padding:32px 36px;max-width:420px;border-radius:20px;background:var("
        "--card);box-shadow:0 8px 30px rgb(0 0 0/.12);animation:in .24s ease-out}\n"
        "h1{margin:0 0 8px;font-size:20px}h1::before{content:\"\";display:block;width:36px;height:"
        "4px;margin-bottom:16px;border-radius:2px;background:var(--accent)}\n"
        "p{margin:0;color:var(--muted)}\n"
        "@keyframes in{from{opacity:0;transform:translateY(6px)}}\n"
        "@media (prefers-reduced-motion:reduce){main{animation:none}}\n"
        "</style></head><body><main><h1>" +
        title + "</h1><p>" + message + "</p></main></body></html>";
    // Content-Length counts bytes, not letters: in UTF-8 "connecté" has 8 letters but 9 bytes, and
    // size() gives the 9.
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

// The two pages below are built from this text. Objects at namespace scope in one file are
// initialized from top to bottom, so it has to stay above them.
const std::string kUnknownMessage =
    "Cette page ne correspond à aucune connexion en cours dans Wrenlock.";
// The 404 and 400 pages differ only in the status line. 404 answers what is not a readable GET of
// /callback; 400 answers a callback whose state or code is not usable.
const std::string kNotFound = expected_page("404 Not Found", "Demande inconnue", kUnknownMessage);
const std::string kBadRequest =
    expected_page("400 Bad Request", "Demande inconnue", kUnknownMessage);
const std::string kConnected = expected_page(
    "200 OK", "Wrenlock est connecté", "Vous pouvez fermer cet onglet et revenir dans Wrenlock.");
const std::string kDenied = expected_page(
    "200 OK", "Accès refusé", "Wrenlock n\u2019a pas été autorisé. Vous pouvez fermer cet onglet.");

class SignInTest : public ::testing::Test {
  protected:
    struct Options {
        bool relay = false;
        // Five minutes, far beyond what a test takes, so that a wait ends by this limit only where
        // a test sets a shorter one.
        std::chrono::milliseconds wait = 300s;
        std::uint16_t port = 0;  // any free port
        bool clients = true;
    };
    // Returns the service instead of installing it, because the busy-port test needs two at the
    // same time. Services made here share the fake server and the directory.
    std::unique_ptr<ForgeService> make_service(Options options) {
        ForgeBuildSettings build;
        build.loopback_port = options.port;
        build.sign_in_wait_limit = options.wait;
        if (options.clients) {
            build.jira_client_id = "jira-id";
            build.jira_client_secret = "jira-secret";
            build.bitbucket_client_id = "bb-id";
            build.bitbucket_client_secret = "bb-secret";
            // GitLab, Azure and GitHub get an id without a secret, which is enough for them to
            // start. Jira and Bitbucket need the secret as well unless the relay is used.
            build.gitlab_client_id = "gl-id";
            build.azure_client_id = "az-id";
            build.github_client_id = "gh-id";
        }
        build.atlassian_auth_base = server.base() + "/atl";
        build.atlassian_gateway_base = server.base() + "/gw";
        build.gitlab_web_base = server.base() + "/gl";
        build.bitbucket_web_base = server.base() + "/bb";
        // Setting the relay address is what switches the mode: redirect() then holds a
        // RelayRedirect instead of a LoopbackReceiver.
        if (options.relay) build.relay_base = server.base() + "/relay";
        return std::make_unique<ForgeService>(
            EnvironmentMap{{"AZURE_DEVOPS_AUTH_URL", server.base() + "/ms"},
                           {"GITHUB_AUTH_URL", server.base() + "/gh"}},
            dir.path(), build);
    }
    void SetUp() override {
        server.on("POST", kJiraToken, ScriptedResponse::json(200, token_answer()));
        server.on("POST", kAzureToken, ScriptedResponse::json(200, token_answer()));
        server.on("POST", kRelayJiraToken, ScriptedResponse::json(200, token_answer()));
        service = make_service({});
    }
    // Works in loopback mode only, as cell() does in relay mode only: std::get throws when
    // redirect() holds the other kind.
    std::uint16_t port() { return std::get<LoopbackReceiver>(service->redirect()).current_port(); }
    PendingAuthorization& cell() { return *std::get<RelayRedirect>(service->redirect()).cell; }
    // Starts a sign-in; its state.
    std::string begin(OAuthProvider provider) {
        // The whole address is kept in last_url, so that a test can look at its other parameters
        // after taking the state.
        auto url = begin_atlassian_authorization(*service, provider);
        EXPECT_TRUE(url) << app_error_message(url.error());
        last_url = url.value_or("");
        return query_value(last_url, "state").value_or("");
    }
    // The thread reads the service through this fixture, so a test must not replace the service
    // while a wait is running. The future of std::async also blocks in its destructor until the
    // wait has ended.
    Waiting wait_for(OAuthProvider provider) {
        return std::async(std::launch::async,
                          [this, provider] { return serve_oauth_callback(*service, provider); });
    }
    std::optional<OAuthProvider> marker() {
        return service->pending_provider.with([](const auto& m) { return m; });
    }
    // The code a completion failed with; nothing when it succeeded.
    static std::optional<ErrorCode> error_of(Waiting& waiting) {
        auto result = waiting.get();
        if (result) return std::nullopt;
        return result.error().code;
    }
    // A limit of 0 ms only looks whether the wait has ended, without blocking.
    static bool ends_within(Waiting& waiting, std::chrono::milliseconds limit) {
        return waiting.wait_for(limit) == std::future_status::ready;
    }

    // Declared before the service and so destroyed after it, as is the directory.
    FakeHttpServer server;
    TempDir dir;
    std::unique_ptr<ForgeService> service;
    std::string last_url;
};

TEST_F(SignInTest, TheReceiverAnswersEachRequestAndEndsWithTheLastCodeOfItsState) {
    const auto state = begin(OAuthProvider::Jira);
    // 48 hexadecimal digits, the length of 24 bytes written out.
    EXPECT_TRUE(std::regex_match(state, std::regex("[0-9a-f]{48}")));
    // query_value leaves the percent-encoding in place, so the expected text is encoded too.
    EXPECT_EQ(query_value(last_url, "redirect_uri"),
              "http%3A%2F%2Flocalhost%3A" + std::to_string(port()) + "%2Fcallback");
    auto waiting = wait_for(OAuthProvider::Jira);
    // Requests that must not end the wait. The 404 rows are another path, a POST, a line without a
    // target, a longer path, and a broken escape even in an unrelated parameter. The 400 rows lack
    // the right state, or have it with no code, with a code of 4097 characters, or with a tab in
    // the code (%09). A refusal with a wrong state is among them, so the return of some other
    // sign-in cannot end this one.
    const struct {
        std::string request;
        const std::string& answer;
    } goes_on[] = {
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", kNotFound},
        {"POST /callback?state=" + state + "&code=c HTTP/1.1\r\n\r\n", kNotFound},
        {"GET\r\n\r\n", kNotFound},
        {"GET /callback?state=" + state + "&other=%zz&code=c HTTP/1.1\r\n\r\n", kNotFound},
        {"GET /callback/x?state=" + state + "&code=c HTTP/1.1\r\n\r\n", kNotFound},
        {"GET /callback HTTP/1.1\r\n\r\n", kBadRequest},
        {"GET /callback?state=wrong&code=c HTTP/1.1\r\n\r\n", kBadRequest},
        {"GET /callback?state=wrong&error=access_denied HTTP/1.1\r\n\r\n", kBadRequest},
        {"GET /callback?state=" + state + " HTTP/1.1\r\n\r\n", kBadRequest},
        {"GET /callback?state=" + state + "&code=" + std::string(4097, 'c') + " HTTP/1.1\r\n\r\n",
         kBadRequest},
        {"GET /callback?state=" + state + "&code=a%09b HTTP/1.1\r\n\r\n", kBadRequest},
    };
    for (const auto& step : goes_on) {
        // Cut to 60 characters, since one request carries a code of 4097.
        SCOPED_TRACE(step.request.substr(0, 60));
        EXPECT_EQ(browse(port(), step.request).answer, step.answer);
        EXPECT_FALSE(ends_within(waiting, 0ms));
    }
    // None of the requests above may have led to a token exchange.
    EXPECT_EQ(server.request_count(), 0u);
    // Kept for the last check, which knocks on this port after the completion has closed its
    // listeners.
    const auto bound = port();
    // Of two codes the last one counts. Decoding turns %2B into a plus and the bare plus into a
    // space, so "a%2Bb+c" reaches the exchange as "a+b c".
    EXPECT_EQ(browse_get(bound, "/callback?code=first&state=" + state + "&code=a%2Bb+c").answer,
              kConnected);
    auto tokens = waiting.get();
    ASSERT_TRUE(tokens) << app_error_message(tokens.error());
    EXPECT_EQ(*tokens, (TokenResponse{"access-1", "refresh-1", 3600}));
    ASSERT_EQ(server.request_count(), 1u);
    // The exchange has to repeat the redirect address of the start, port included, which is why
    // the bound port appears in the body.
    EXPECT_EQ(server.requests().at(0).body,
              R"({"client_id":"jira-id","client_secret":"jira-secret","grant_type":)"
              R"("authorization_code","code":"a+b c","redirect_uri":"http://localhost:)" +
                  std::to_string(bound) + R"(/callback"})");
    EXPECT_EQ(marker(), std::nullopt);
    EXPECT_EQ(browse_get(bound, "/callback").answer, "") << "the listeners are closed";
}

TEST_F(SignInTest, ARefusalWithTheStateEndsTheWaitDenied) {
    const auto state = begin(OAuthProvider::Azure);
    auto waiting = wait_for(OAuthProvider::Azure);
    // The presence of "error" is enough, even with an empty value. The refusal ends the sign-in
    // without a token request.
    EXPECT_EQ(browse_get(port(), "/callback?error=&state=" + state).answer, kDenied);
    EXPECT_EQ(error_of(waiting), ErrorCode::AuthorizationDenied);
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(marker(), std::nullopt);
}

TEST_F(SignInTest, SilentSlowAndUnreadableConnectionsAreClosedUnansweredAndTheWaitGoesOn) {
    const auto state = begin(OAuthProvider::Jira);
    auto waiting = wait_for(OAuthProvider::Jira);
    const std::string request = "GET /callback?state=" + state + "&code=c HTTP/1.1\r\n\r\n";

    // Nothing sent: closed after 2 s.
    auto silent = browse(port(), "");
    EXPECT_EQ(silent.answer, "");
    // The bounds leave room around the 2 s for timer precision and a busy machine.
    EXPECT_GE(silent.took, 1900ms);
    EXPECT_LT(silent.took, 3500ms);
    // One piece every 600 ms: the 2 s count for the whole head, not for each receive.
    auto drip = browse(port(), request, AF_INET, 6, 600ms);
    EXPECT_EQ(drip.answer, "");
    EXPECT_LT(drip.took, 3500ms);
    // The byte 0xff occurs nowhere in valid UTF-8. The space after \xff also ends the escape; a
    // hexadecimal digit there would be read as part of it.
    auto not_utf8 = browse(port(), "GET /callback?state=" + state + "&code=\xff HTTP/1.1\r\n\r\n");
    EXPECT_EQ(not_utf8.answer, "");
    EXPECT_FALSE(ends_within(waiting, 0ms));

    // 16384 bytes without a blank line: classified from what came.
    std::string big = "GET /callback?state=" + state + "&code=big HTTP/1.1\r\nX-Pad: ";
    // Pads up to the limit exactly by counting what is already in the string. The request line is
    // complete, so its code can be used although the head never ends.
    big.append(16384 - big.size(), 'p');
    EXPECT_EQ(browse(port(), big).answer, kConnected);
    ASSERT_TRUE(waiting.get());
    EXPECT_NE(server.requests().at(0).body.find(R"("code":"big")"), std::string::npos);
}

TEST_F(SignInTest, WaitsEndExpiredAfterTheLimitInBothModes) {
    for (const bool relay : {false, true}) {
        SCOPED_TRACE(relay);
        // The new service is built before the old one is destroyed. No wait is left on the old
        // one, because the previous round took its result.
        service = make_service({.relay = relay, .wait = 1000ms});
        begin(OAuthProvider::Jira);
        const auto start = Clock::now();
        auto waiting = wait_for(OAuthProvider::Jira);
        EXPECT_EQ(error_of(waiting), ErrorCode::AuthorizationExpired);
        // 50 ms below the limit, as a margin for the time between the start and this clock.
        EXPECT_GE(Clock::now() - start, 950ms);
        EXPECT_EQ(marker(), std::nullopt);
    }
}

TEST_F(SignInTest, OnlyTheLastStartsStateIsAnswered) {
    const auto first = begin(OAuthProvider::Jira);
    const auto second = begin(OAuthProvider::Jira);
    EXPECT_NE(first, second);
    auto waiting = wait_for(OAuthProvider::Jira);
    // The second start replaced the state, so a return from the first tab gets the 400 page and
    // the wait goes on for the second.
    EXPECT_EQ(browse_get(port(), "/callback?code=c&state=" + first).answer, kBadRequest);
    EXPECT_EQ(browse_get(port(), "/callback?code=c&state=" + second).answer, kConnected);
    EXPECT_TRUE(waiting.get());
}

TEST_F(SignInTest, ACompletionOfAnotherProviderEndsCancelledAtOnceAndTouchesNothing) {
    begin(OAuthProvider::Bitbucket);
    auto waiting = wait_for(OAuthProvider::Jira);
    // The completion finds Bitbucket in the marker instead of Jira and gives up without waiting
    // for a browser. It must leave the marker alone, since that belongs to the sign-in still in
    // progress.
    ASSERT_TRUE(ends_within(waiting, 200ms));
    EXPECT_EQ(error_of(waiting), ErrorCode::Cancelled);
    EXPECT_EQ(marker(), OAuthProvider::Bitbucket);
}

TEST_F(SignInTest, AStartDuringAWaitCancelsItAndItsOwnSignInCompletesInBothModes) {
    for (const bool relay : {false, true}) {
        SCOPED_TRACE(relay);
        service = make_service({.relay = relay});
        begin(OAuthProvider::Jira);
        auto jira = wait_for(OAuthProvider::Jira);
        std::this_thread::sleep_for(100ms);  // the Jira completion holds the listeners
        // In loopback mode this start also needs working listeners while the Jira completion still
        // uses them, so it has to end that wait before the new sign-in can complete.
        const auto azure_state = begin(OAuthProvider::Azure);
        ASSERT_TRUE(ends_within(jira, 1000ms));
        EXPECT_EQ(error_of(jira), ErrorCode::Cancelled);
        // The stale wait left the newer marker alone.
        EXPECT_EQ(marker(), OAuthProvider::Azure);
        auto azure = wait_for(OAuthProvider::Azure);
        // A deep link has no page to compare, so relay mode is judged by the tokens alone. The
        // link may arrive before the Azure wait has begun; the cell keeps it until then.
        if (relay) {
            handle_deep_link(
                cell(), Json::array({"wrenlock://oauth/callback?code=az&state=" + azure_state}),
                {});
        } else {
            EXPECT_EQ(browse_get(port(), "/callback?code=az&state=" + azure_state).answer,
                      kConnected);
        }
        auto tokens = azure.get();
        EXPECT_TRUE(tokens) << app_error_message(tokens.error());
    }
}

TEST_F(SignInTest, CancelEndsAWaitDropsTheChoicesAndClosesTheListeners) {
    cancel_pending_authorization(*service);  // idle: nothing to end
    for (const bool relay : {false, true}) {
        SCOPED_TRACE(relay);
        service = make_service({.relay = relay});
        begin(OAuthProvider::Jira);
        auto waiting = wait_for(OAuthProvider::Jira);
        std::this_thread::sleep_for(100ms);
        // Put in by hand, so that one cancel can be seen to clear all three pending values.
        service->pending_jira_sites.with([](auto& p) { p = PendingJiraSites{}; });
        service->pending_device.with([](auto& p) { p = PendingDevice{}; });
        service->pending_azure_organizations.with([](auto& p) { p = PendingAzureOrganizations{}; });
        // There is no listener in relay mode, and port() would throw there.
        const auto bound = relay ? 0 : port();
        const auto start = Clock::now();
        cancel_pending_authorization(*service);
        ASSERT_TRUE(ends_within(waiting, 300ms));
        EXPECT_EQ(error_of(waiting), ErrorCode::Cancelled);
        // A relay wait has to wake almost at once; the loopback wait is allowed up to 200 ms.
        EXPECT_LT(Clock::now() - start, relay ? 50ms : 200ms);
        EXPECT_EQ(marker(), std::nullopt);
        EXPECT_FALSE(service->pending_jira_sites.with([](auto& p) { return p.has_value(); }));
        EXPECT_FALSE(service->pending_device.with([](auto& p) { return p.has_value(); }));
        EXPECT_FALSE(
            service->pending_azure_organizations.with([](auto& p) { return p.has_value(); }));
        if (!relay) {
            EXPECT_EQ(browse_get(bound, "/callback").answer, "");
        }
        // Nothing armed any more: a completion ends at once.
        auto again = wait_for(OAuthProvider::Jira);
        EXPECT_EQ(error_of(again), ErrorCode::Cancelled);
    }
}

TEST_F(SignInTest, AStartDropsAJiraChoiceAndKeepsAnAzureOne) {
    service->pending_jira_sites.with([](auto& p) { p = PendingJiraSites{}; });
    service->pending_azure_organizations.with([](auto& p) { p = PendingAzureOrganizations{}; });
    // GitLab has no part in either choice, which shows that the Jira one is dropped by a start of
    // another provider as well.
    begin(OAuthProvider::Gitlab);
    EXPECT_FALSE(service->pending_jira_sites.with([](auto& p) { return p.has_value(); }));
    EXPECT_TRUE(service->pending_azure_organizations.with([](auto& p) { return p.has_value(); }));
}

TEST_F(SignInTest, ABusyPortFailsAfterTheRetriesWithTheMarkerUnchanged) {
    // A port of our own, held by another socket for the whole start.
    service = make_service({});
    // This start binds a free port, and with no completion running its listeners stay open, so the
    // port remains taken while the second service tries it.
    begin(OAuthProvider::Jira);
    const auto held = port();
    auto holder = make_service({.port = held});
    // Values from an earlier sign-in, to see which of them a failed start changes.
    holder->pending_provider.with([](auto& m) { m = OAuthProvider::Azure; });
    holder->pending_jira_sites.with([](auto& p) { p = PendingJiraSites{}; });
    const auto start = Clock::now();
    auto failed = begin_atlassian_authorization(*holder, OAuthProvider::Jira);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, ErrorCode::CallbackUnavailable);
    // The start does not give up at the first refusal: the retries take at least 550 ms.
    EXPECT_GE(Clock::now() - start, 550ms);
    EXPECT_EQ(holder->pending_provider.with([](auto& m) { return m; }), OAuthProvider::Azure);
    // The Jira choice is gone although the start failed, while the marker is unchanged. The two
    // are not updated together: the marker changes only for a start that got its listeners.
    EXPECT_FALSE(holder->pending_jira_sites.with([](auto& p) { return p.has_value(); }));
}

TEST_F(SignInTest, AStartWithoutItsClientChangesNothing) {
    service = make_service({.clients = false});
    // With all client ids left empty, each of the four browser providers refuses to start.
    for (const auto provider : {OAuthProvider::Jira, OAuthProvider::Bitbucket,
                                OAuthProvider::Gitlab, OAuthProvider::Azure}) {
        auto failed = begin_atlassian_authorization(*service, provider);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().code, ErrorCode::OauthUnavailable);
    }
    // A client id without its secret: only the relay makes Jira and Bitbucket available.
    for (const bool relay : {false, true}) {
        // Filled in here rather than by make_service, which sets the ids and secrets together or
        // not at all.
        ForgeBuildSettings build;
        build.loopback_port = 0;
        build.jira_client_id = "jira-id";
        build.bitbucket_client_id = "bb-id";
        if (relay) build.relay_base = server.base() + "/relay";
        ForgeService public_clients({}, dir.path(), build);
        public_clients.pending_jira_sites.with([](auto& p) { p = PendingJiraSites{}; });
        for (const auto provider : {OAuthProvider::Jira, OAuthProvider::Bitbucket}) {
            auto url = begin_atlassian_authorization(public_clients, provider);
            // The same settings start through the relay and are refused without it, so the result
            // equals the relay flag.
            EXPECT_EQ(url.has_value(), relay);
            if (!relay) {
                EXPECT_EQ(url.error().code, ErrorCode::OauthUnavailable);
            }
        }
        // Refused before anything changed.
        EXPECT_EQ(public_clients.pending_jira_sites.with([](auto& p) { return p.has_value(); }),
                  !relay);
    }
}

TEST_F(SignInTest, AzureExchangesWithItsVerifierAndGitLabWithoutOneSendsNothing) {
    const auto state = begin(OAuthProvider::Azure);
    // Taken from the address of the start, to be compared below with the verifier that the
    // exchange sends.
    const auto challenge = query_value(last_url, "code_challenge").value();
    auto waiting = wait_for(OAuthProvider::Azure);
    EXPECT_EQ(browse_get(port(), "/callback?code=the-code&state=" + state).answer, kConnected);
    ASSERT_TRUE(waiting.get());
    const auto body = server.requests().at(0).body;
    // The port is matched as any number because it was picked by the system. The group captures
    // the verifier: 43 characters of the URL-safe base64 alphabet, the length of 32 bytes without
    // padding.
    const std::regex form(
        "client_id=az-id&scope=499b84ac-1321-427f-aa17-267ca6975798%2F.default%20offline_access"
        "&grant_type=authorization_code&code=the-code&redirect_uri=http%3A%2F%2Flocalhost%3A[0-9]+"
        "%2Fcallback&code_verifier=([A-Za-z0-9_-]{43})");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(body, match, form)) << body;
    // The verifier is new for each sign-in, so it is checked by computing its challenge, which
    // must be the one the browser was sent with.
    EXPECT_EQ(pkce_challenge(match[1].str()), challenge);

    const auto gitlab_state = begin(OAuthProvider::Gitlab);
    // Removes the verifier between start and return. The browser still gets the success page, as
    // the code itself is fine, but the completion fails before the exchange: the request count
    // stays at the 1 from Azure.
    service->oauth().pkce_verifiers.take(OAuthProvider::Gitlab);
    auto gitlab = wait_for(OAuthProvider::Gitlab);
    EXPECT_EQ(browse_get(port(), "/callback?code=c&state=" + gitlab_state).answer, kConnected);
    EXPECT_EQ(error_of(gitlab), ErrorCode::Unauthorized);
    EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(SignInTest, AnExchangeWithoutARefreshTokenFails) {
    // Replaces the answer from SetUp with one that holds a valid access token but no refresh
    // token. The sign-in counts as failed all the same.
    server.on("POST", kJiraToken, ScriptedResponse::json(200, token_answer(false)));
    const auto state = begin(OAuthProvider::Jira);
    auto waiting = wait_for(OAuthProvider::Jira);
    browse_get(port(), "/callback?code=c&state=" + state);
    auto result = waiting.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              AppError::service("le service n'a pas accordé l'accès durable demandé"));
}

// ---- Relay mode ----

class RelaySignInTest : public SignInTest {
  protected:
    // The base SetUp scripts the token endpoints and makes a loopback service, which is then
    // replaced by one in relay mode.
    void SetUp() override {
        SignInTest::SetUp();
        service = make_service({.relay = true});
    }
    // The callback counts its calls in shown, which tells a delivered return from an ignored one.
    void deliver(const Json& payload) {
        handle_deep_link(cell(), payload, [this] { ++shown; });
    }
    // What the cell holds for the waiting completion: nothing, the code, or "(refused)".
    std::optional<std::string> result() {
        // The completion thread uses the same cell, so the result is read under its mutex.
        std::lock_guard lock(cell().mutex);
        if (!cell().result) return std::nullopt;
        return cell().result->value_or("(refused)");
    }
    int shown = 0;
};

TEST_F(RelaySignInTest, DeepLinksDeliverOnlyAValidReturnOfTheArmedState) {
    const std::string link = "wrenlock://oauth/callback?";
    // Before any start there is no expected state.
    deliver(Json::array({link + "code=c&state=s"}));
    EXPECT_EQ(result(), std::nullopt);

    const auto state = begin(OAuthProvider::Jira);
    // The browser is sent back to the relay, not to a local port; the relay's address is the fake
    // server's.
    EXPECT_EQ(query_value(last_url, "redirect_uri"), "http%3A%2F%2F127.0.0.1%3A" +
                                                         std::to_string(server.port()) +
                                                         "%2Frelay%2Foauth%2Fcallback");
    // Links that must leave the cell empty: no code, a code of 4097 characters, a newline in the
    // code (%0A), an empty or different state, a fragment instead of a query, another path, a host
    // in capitals, and a broken escape in an unrelated parameter. The last row is a good link
    // given as bare text instead of inside an array.
    const Json ignored[] = {
        Json::array({link + "state=" + state}),
        Json::array({link + "code=" + std::string(4097, 'c') + "&state=" + state}),
        Json::array({link + "code=a%0Ab&state=" + state}),
        Json::array({link + "code=c&state="}),
        Json::array({link + "code=c&state=other"}),
        Json::array({"wrenlock://oauth/callback#code=c&state=" + state}),
        Json::array({"wrenlock://oauth/other?code=c&state=" + state}),
        Json::array({"wrenlock://OAUTH/callback?code=c&state=" + state}),
        Json::array({link + "code=c&x=%zz&state=" + state}),
        // One element that is no URL, or no text, drops the whole event.
        Json::array({"not a url", link + "code=c&state=" + state}),
        Json::array({Json(1), link + "code=c&state=" + state}),
        Json(link + "code=c&state=" + state),
    };
    for (const auto& payload : ignored) {
        SCOPED_TRACE(dump_json(payload));
        deliver(payload);
        EXPECT_EQ(result(), std::nullopt);
    }
    EXPECT_EQ(shown, 0);

    // The first URL has the wrong state, the second is delivered; a scheme in capitals and dot
    // segments are what the URL is once parsed.
    deliver(Json::array({link + "code=wrong&state=x",
                         "WRENLOCK://oauth/x/../callback?code=a%2Bb+c&state=" + state}));
    // Within one event a link with the wrong state is passed over rather than dropping the rest.
    // The code is decoded as in loopback mode.
    EXPECT_EQ(result(), "a+b c");
    EXPECT_EQ(shown, 1);
    // A second return meanwhile is ignored.
    deliver(Json::array({link + "code=later&state=" + state}));
    // The first return stays in the cell until a completion takes it, and the callback does not
    // run again for the second.
    EXPECT_EQ(result(), "a+b c");
    EXPECT_EQ(shown, 1);

    // The wait takes the return that came first, then exchanges it through the relay.
    auto waiting = wait_for(OAuthProvider::Jira);
    ASSERT_TRUE(waiting.get());
    EXPECT_EQ(server.requests().back().target, kRelayJiraToken);
    // The relay gets the grant type and the code only. No client id, secret or redirect address is
    // sent along, unlike in the direct exchange.
    EXPECT_EQ(server.requests().back().body,
              R"({"grant_type":"authorization_code","code":"a+b c"})");
    // The wait cleared the expected state: later returns are ignored.
    deliver(Json::array({link + "code=c&state=" + state}));
    EXPECT_EQ(result(), std::nullopt);
    EXPECT_EQ(shown, 1);
}

TEST_F(RelaySignInTest, ARefusalWakesTheWaitDenied) {
    const auto state = begin(OAuthProvider::Jira);
    auto waiting = wait_for(OAuthProvider::Jira);
    // Gives the completion time to begin waiting, so that the link has to wake it rather than be
    // found already there.
    std::this_thread::sleep_for(50ms);
    // The link carries a code as well as an error, and the error decides. The callback runs for a
    // refusal too, so shown becomes 1.
    deliver(Json::array({"wrenlock://oauth/callback?code=c&error=access_denied&state=" + state}));
    ASSERT_TRUE(ends_within(waiting, 200ms));
    EXPECT_EQ(error_of(waiting), ErrorCode::AuthorizationDenied);
    EXPECT_EQ(shown, 1);
}

// ---- GitHub device-code start ----

class DeviceStartTest : public SignInTest {
  protected:
    static constexpr const char* kDevice = "/gh/login/device/code";
    void answer(int status, const Json& body) {
        server.on("POST", kDevice, ScriptedResponse::json(status, body));
    }
    // Rows vary the user code and the page address; the device code stays the same.
    static Json device(const std::string& user_code,
                       const std::string& uri = "https://github.com/login/device") {
        return {{"device_code", "DC"}, {"user_code", user_code}, {"verification_uri", uri}};
    }
};

TEST_F(DeviceStartTest, KeepsTheDeviceCodeAndAnswersWhatTheUserNeeds) {
    // The spaces around both codes are trimmed. With no "expires_in" or "interval" given, the
    // defaults apply: 900 s until expiry and 5 s between polls.
    answer(200, {{"device_code", " DC "},
                 {"user_code", " ABCD-1234 "},
                 {"verification_uri", "https://github.com/login/device"}});
    auto started = begin_github_authorization(*service);
    ASSERT_TRUE(started) << app_error_message(started.error());
    EXPECT_EQ(dump_json(Json(*started)),
              R"({"userCode":"ABCD-1234","verificationUri":"https://github.com/login/device",)"
              R"("expiresIn":900})");
    EXPECT_EQ(server.requests().at(0).body, "client_id=gh-id&scope=repo%20read%3Auser");
    EXPECT_EQ(server.requests().at(0).header("Accept"), "application/json");
    const auto kept = service->pending_device.with([](auto& p) { return p; });
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->device_code, "DC");
    EXPECT_EQ(kept->interval, 5s);
    // The deadline is a point in time, so some of the 900 s has already passed here; the 5 s
    // tolerance covers that.
    EXPECT_NEAR(std::chrono::duration<double>(kept->deadline - Clock::now()).count(), 900, 5);
    EXPECT_EQ(marker(), OAuthProvider::Github);
}

TEST_F(DeviceStartTest, UnusableAnswersFailAfterTheSignInInProgressWasCancelled) {
    const std::string unreadable = "réponse illisible du service";
    // The user codes have 3 and 17 characters, an underscore and a space; then come two plain http
    // addresses, an answer without a device code, and one that is no object. A recognized error
    // name gets its own message even with status 500. The last row has a usable body, but its
    // status alone makes it fail.
    const struct {
        int status;
        Json body;
        AppError error;
    } cases[] = {
        {200, device("ABC"), AppError::service(unreadable)},
        {200, device("ABCDEFGHIJKLMNOPQ"), AppError::service(unreadable)},
        {200, device("ABC_D"), AppError::service(unreadable)},
        {200, device("AB CD"), AppError::service(unreadable)},
        {200, device("ABCD", "http://localhost:1234/device"), AppError::service(unreadable)},
        {200, device("ABCD", "http://example.com/device"), AppError::service(unreadable)},
        {200,
         {{"user_code", "ABCD"}, {"verification_uri", "https://github.com/login/device"}},
         AppError::service(unreadable)},
        {200, Json("not an object"), AppError::service(unreadable)},
        {500,
         {{"error", "device_flow_disabled"}},
         AppError::service("la connexion par code d'appareil n'est pas activée sur "
                           "l'application GitHub de Wrenlock")},
        {429, Json::object(), AppError(ErrorCode::RateLimited)},
        {500, device("ABCD"), AppError::service("le service a répondu 500")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(dump_json(c.body));
        answer(c.status, c.body);
        // A GitLab wait is running in each round. The GitHub start must cancel it even though it
        // then fails itself, and it leaves no marker behind.
        const auto state = begin(OAuthProvider::Gitlab);
        auto waiting = wait_for(OAuthProvider::Gitlab);
        auto started = begin_github_authorization(*service);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), c.error);
        EXPECT_EQ(error_of(waiting), ErrorCode::Cancelled);
        EXPECT_EQ(marker(), std::nullopt);
    }
    // Not JSON at all, and a local test page with its port.
    server.on("POST", kDevice, ScriptedResponse::text(200, "<html>"));
    EXPECT_EQ(begin_github_authorization(*service).error(), AppError::service(unreadable));
    answer(200, device("ABCD", "http://127.0.0.1:8080/device"));
    EXPECT_TRUE(begin_github_authorization(*service));
}

TEST_F(DeviceStartTest, WithoutAClientNothingIsCancelled) {
    service = make_service({.clients = false});
    // Set by hand, so that a start refused for want of a client id can be seen to leave both
    // values as they were.
    service->pending_provider.with([](auto& m) { m = OAuthProvider::Gitlab; });
    service->pending_device.with([](auto& p) { p = PendingDevice{}; });
    EXPECT_EQ(begin_github_authorization(*service).error().code, ErrorCode::OauthUnavailable);
    EXPECT_EQ(marker(), OAuthProvider::Gitlab);
    EXPECT_TRUE(service->pending_device.with([](auto& p) { return p.has_value(); }));
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(DeviceStartTest, ABrowserStartEndsThePollingThatSignInCompletes) {
    // An interval of 1 s lets the first poll arrive within the 2 s allowed below; the default of 5
    // s would not.
    answer(200, {{"device_code", "DC"},
                 {"user_code", "ABCD"},
                 {"verification_uri", "https://github.com/login/device"},
                 {"interval", 1}});
    server.on("POST", "/gh/login/oauth/access_token",
              ScriptedResponse::json(200, {{"error", "authorization_pending"}}));
    ASSERT_TRUE(begin_github_authorization(*service));
    auto polling =
        std::async(std::launch::async, [this] { return complete_github_authorization(*service); });
    // Request 1 asked for the device code and request 2 is the first poll, so the polling is known
    // to be under way before the Jira start.
    ASSERT_TRUE(server.wait_for_requests(2, 2s));
    const auto state = begin(OAuthProvider::Jira);
    // 500 ms is shorter than the polling interval: the cancel has to interrupt the pause between
    // two polls, not wait for the next one.
    ASSERT_EQ(polling.wait_for(500ms), std::future_status::ready);
    EXPECT_EQ(polling.get().error().code, ErrorCode::Cancelled);
    auto waiting = wait_for(OAuthProvider::Jira);
    EXPECT_EQ(browse_get(port(), "/callback?code=c&state=" + state).answer, kConnected);
    EXPECT_TRUE(waiting.get());
}

}  // namespace
}  // namespace wrenlock
