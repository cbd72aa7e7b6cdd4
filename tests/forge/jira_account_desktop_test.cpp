/*
 * Runs the forge account functions against a fake HTTP server, a temporary folder and a keyring,
 * then checks the requests sent and the state left behind. A Jira connection is spread over
 * settings in atlassian.json, a secret in the keyring and, for a browser sign-in, an access token
 * in the service's memory. The tests prepare these, script the server's answers before the call
 * that uses them, and check that the parts still agree after success, refusal or a failed write.
 * The last tests cover the settings summary and which sign-ins the build's client values allow.
 */
#include <gtest/gtest.h>

#include "forge/jira_account.hpp"
#include "forge/secret_store.hpp"
#include "forge/settings_cache.hpp"
#include "forge/settings_summary.hpp"
#include "forge/token_store.hpp"
#include "support/fake_http_server.hpp"
#include "support/fixtures.hpp"
#include "support/keyring.hpp"

namespace wrenlock {
namespace {

using namespace std::chrono_literals;
using fixtures::FakeHttpServer;
using fixtures::FakeHttpServerOptions;
using fixtures::RecordedRequest;
using fixtures::ScriptedResponse;
using fixtures::TempDir;
using Clock = std::chrono::steady_clock;

constexpr const char* kMyself = "/rest/api/3/myself";
constexpr const char* kJiraToken = "/atl/oauth/token";

// Gives the target with its query, since scripted answers are registered under that string. Pages
// count from zero in steps of 100: page 1 asks for startAt=100, page 19 for startAt=1900.
std::string project_page(std::size_t page) {
    return "/rest/api/3/project/search?startAt=" + std::to_string(page * 100) + "&maxResults=100";
}

// The Jira site is the fake itself, on its loopback address.
class JiraTest : public ::testing::Test {
  protected:
    // Runs once the fields are built, so the server's address is known when make_service() copies
    // it into the build settings.
    void SetUp() override {
        WRENLOCK_REQUIRE_KEYRING();
        service = make_service();
    }
    // Each call gives a separate service over the same folder and keyring name. A second one
    // stands for the next start of the program: it shares no memory with the first and sees what
    // was written down. Only Jira gets a client id and secret here, which the settings summary
    // test relies on.
    std::unique_ptr<ForgeService> make_service() {
        ForgeBuildSettings build;
        build.jira_client_id = "jira-id";
        build.jira_client_secret = "jira-secret";
        build.atlassian_auth_base = server.base() + "/atl";
        build.atlassian_gateway_base = server.base() + "/gateway";
        return std::make_unique<ForgeService>(EnvironmentMap{{"SECRET_SERVICE", store}}, dir.path(),
                                              build);
    }
    // Reads the keyring directly, past anything the service may hold in memory. An empty optional
    // means that no entry has that name.
    std::optional<std::string> stored(const std::string& name) {
        return secret_store_get(store, name).value();
    }
    StoredSettings settings() { return settings_snapshot(*service).value(); }
    // Looks for the entry alone, not its expiry, so an outdated token would count as cached too.
    bool access_cached() {
        return service->access_tokens.with([](auto& t) { return t.contains("jira"); });
    }
    // A browser connection as a finished sign-in leaves it.
    void sign_in(const std::string& refresh, const std::string& access) {
        // Writes the three parts of a connection by hand, without any request. An ASSERT that
        // fails in a helper leaves the helper only, and the calling test goes on.
        ASSERT_TRUE(change_forge_settings(*service, [&](StoredSettings& s) {
            s.jira = StoredJira{site, "cloud-1", "", "Ada", CredentialMethod::OAuth};
        }));
        // The keyring holds the refresh token for a browser connection, under the same name that
        // an API token would use.
        ASSERT_TRUE(store_token(*service, "jira", refresh));
        service->access_tokens.with([&](auto& t) {
            // An expiry one hour ahead keeps the token valid for the whole test, so a refresh
            // happens only where a test clears the cache.
            t.insert_or_assign("jira", CachedAccessToken{access, Clock::now() + 1h});
        });
    }
    // The settings lock cannot be taken while its name is a folder.
    void block_settings_writes() {
        // An earlier settings write may have left a plain file here, and a folder cannot be
        // created over it. Removing a missing file is no error.
        std::filesystem::remove(dir / "atlassian.lock");
        std::filesystem::create_directory(dir / "atlassian.lock");
    }
    // Scripts one account answer and uses it up at once, so each call adds exactly one request to
    // the server's count. Tests that compare counts must allow for it.
    void connect(const std::string& token = "tok") {
        server.once("GET", kMyself, ScriptedResponse::json(200, {{"displayName", "Ada"}}));
        ASSERT_TRUE(connect_jira(*service, site, "ada@example.com", token));
    }

    // Declaration order matters: site is initialised from server, so server must come first.
    // Fields are destroyed in reverse, which ends the service before its folder and server go
    // away.
    FakeHttpServer server;
    TempDir dir;
    const std::string store = fixtures::unique_secret_service("jira");
    const std::string site = server.base();
    std::unique_ptr<ForgeService> service;
};

// The first case has both a bad site and a bad e-mail and must report the site, which fixes the
// order of the two checks.
TEST_F(JiraTest, ConnectChecksTheSiteThenTheCredentialsBeforeAnyRequest) {
    const std::string good = server.base();
    struct Case {
        std::string site, email, token;
        ErrorCode code;
    };
    const Case cases[] = {
        {"http://jira.example.com", "not-an-email", "tok", ErrorCode::InvalidSite},
        {"http://jira.example.com", "ada@example.com", "tok", ErrorCode::InvalidSite},
        {"http://127.0.0.1:1@elsewhere.example", "ada@example.com", "tok", ErrorCode::InvalidSite},
        {good + "?x=1", "ada@example.com", "tok", ErrorCode::InvalidSite},
        {"", "ada@example.com", "tok", ErrorCode::InvalidSite},
        {good, "not-an-email", "tok", ErrorCode::InvalidAccount},
        {good, "ada@example.com", "", ErrorCode::InvalidAccount},
        {good, "ada@example.com", "a b", ErrorCode::InvalidAccount},
        {good, "ada@example.com", std::string(4097, 't'), ErrorCode::InvalidAccount},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site + " | " + c.email);
        EXPECT_EQ(connect_jira(*service, c.site, c.email, c.token).error().code, c.code);
    }
    // A rejected input must leave no trace: no request, no secret and no settings file.
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_FALSE(stored("jira"));
    EXPECT_FALSE(std::filesystem::exists(dir / "atlassian.json"));
}

// Blanks around the site, e-mail and token are dropped, as is the slash after the site, and the
// display name in the answer is trimmed as well.
TEST_F(JiraTest, ConnectByApiToken) {
    server.once("GET", kMyself, ScriptedResponse::json(200, {{"displayName", " Ada L "}}));
    auto summary = connect_jira(*service, "  " + site + "/ ", " ada@example.com ", " tok\t");
    ASSERT_TRUE(summary) << app_error_message(summary.error());
    // Comparing the whole text also proves that the token is not part of the summary and that the
    // keys keep their order.
    EXPECT_EQ(dump_json(Json(*summary)),
              R"({"site":")" + site +
                  R"(","email":"ada@example.com","displayName":"Ada L","method":"token"})");
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.target, kMyself);
    // The header is built from the trimmed values, so a blank left in either one would change the
    // encoded credentials and fail here.
    EXPECT_EQ(request.header("Authorization"), basic_authorization("ada@example.com", "tok"));
    EXPECT_EQ(stored("jira"), "tok");
    EXPECT_EQ(settings().jira, (StoredJira{site, std::nullopt, "ada@example.com", "Ada L",
                                           CredentialMethod::ApiToken}));

    // No display name: the e-mail.
    server.once("GET", kMyself, ScriptedResponse::json(200, {{"displayName", ""}}));
    // This connects over the existing connection with another account, which needs no disconnect
    // first.
    EXPECT_EQ(connect_jira(*service, site, "bob@example.com", "tok2")->display_name,
              "bob@example.com");
}

TEST_F(JiraTest, ASiteWithoutSchemeIsReachedOverHttps) {
    FakeHttpServer tls(FakeHttpServerOptions{.tls = true});
    const std::string bare = "127.0.0.1:" + std::to_string(tls.port());
    // The self-signed certificate is refused, so the request fails after the TLS handshake
    // began on the port.
    EXPECT_EQ(connect_jira(*service, bare, "ada@example.com", "tok").error().code,
              ErrorCode::ServiceUnreachable);
    // At least one connection shows that the port was reached; the exact number is left open. No
    // request may be counted, because the handshake has to succeed before one is sent.
    EXPECT_GE(tls.connection_count(), 1u);
    EXPECT_EQ(tls.request_count(), 0u);
}

// Every attempt uses another e-mail and token, so any part of them that was saved too early would
// show in the checks after the loop.
TEST_F(JiraTest, ARefusedConnectLeavesTheFormerConnectionInUse) {
    connect("first");
    const std::pair<ScriptedResponse, ErrorCode> failures[] = {
        {ScriptedResponse::empty(401), ErrorCode::Unauthorized},
        {ScriptedResponse::empty(403), ErrorCode::Forbidden},
        {ScriptedResponse::empty(404), ErrorCode::NotFound},
        {ScriptedResponse::empty(429), ErrorCode::RateLimited},
        {ScriptedResponse::empty(500), ErrorCode::Service},
    };
    for (const auto& [answer, code] : failures) {
        SCOPED_TRACE(answer.status);
        // Each answer serves one attempt, so the next round meets its own status.
        server.once("GET", kMyself, answer);
        EXPECT_EQ(connect_jira(*service, site, "eve@example.com", "second").error().code, code);
    }
    EXPECT_EQ(stored("jira"), "first");
    EXPECT_EQ(settings().jira->email, "ada@example.com");
    // An empty page without isLast ends the listing after one request. Its header proves that the
    // e-mail and the token still in use belong together.
    server.once("GET", project_page(0), ScriptedResponse::json(200, {{"values", Json::array()}}));
    ASSERT_TRUE(jira_projects(*service));
    EXPECT_EQ(server.requests().back().header("Authorization"),
              basic_authorization("ada@example.com", "first"));
}

// Both kinds of connection share the keyring name, so the new token overwrites the refresh token.
// The cloud id and the cached access token must go too, as they belong to the former connection.
TEST_F(JiraTest, AnApiTokenReplacesABrowserConnection) {
    sign_in("refresh-1", "access-1");
    connect("tok");
    EXPECT_EQ(settings().jira, (StoredJira{site, std::nullopt, "ada@example.com", "Ada",
                                           CredentialMethod::ApiToken}));
    // Searches the raw text because the parsed settings would not tell a missing key from one
    // written as null.
    EXPECT_EQ(fixtures::read_file(dir / "atlassian.json").find("cloudId"), std::string::npos);
    EXPECT_EQ(stored("jira"), "tok");
    EXPECT_FALSE(access_cached());
}

TEST_F(JiraTest, AFailedSettingsWriteKeepsTheBrowserConnectionsRefreshToken) {
    sign_in("refresh-1", "access-1");
    // The account check succeeds, so the failure below can come only from saving the connection.
    server.on("GET", kMyself, ScriptedResponse::json(200, {{"displayName", "Ada"}}));
    block_settings_writes();
    auto failed = connect_jira(*service, site, "ada@example.com", "tok");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, ErrorCode::Storage);
    // The message may be shown or logged, so it must not contain the token that was being saved.
    EXPECT_EQ(failed.error().text.find("tok"), std::string::npos);
    // The settings still describe a browser connection, so the keyring must still hold its refresh
    // token; an API token left there would be sent as the wrong kind of secret. The second check
    // asks the service itself, whose view must match the keyring.
    EXPECT_EQ(stored("jira"), "refresh-1");
    EXPECT_EQ(read_token(*service, "jira").value(), "refresh-1");
    // The cached access token is gone although the connection stays. That loses nothing, since the
    // refresh token can get another.
    EXPECT_FALSE(access_cached());
    EXPECT_EQ(settings().jira->method, CredentialMethod::OAuth);
}

TEST_F(JiraTest, DisconnectAndLinkIssues) {
    // A fresh installation: the switch alone is written.
    ASSERT_TRUE(set_link_issues(*service, false));
    const auto file = fixtures::read_file(dir / "atlassian.json");
    EXPECT_EQ(parse_json_strict(file).value()["version"], 1);
    StoredSettings unlinked;
    unlinked.link_issues = false;
    // The file parses to the defaults with one switch changed, so no connection was written along
    // with it.
    EXPECT_EQ(parse_stored_settings(file).value(), unlinked);
    // A new service has to read the switch from the file, so this proves it was saved and not just
    // held in memory.
    EXPECT_FALSE(settings_snapshot(*make_service())->link_issues);

    // A token of 1500 characters is split: the entry "jira" then holds a marker with the count 2
    // instead of the token, and disconnecting has to remove "jira.1" as well.
    connect(std::string(1500, 'k'));
    EXPECT_EQ(stored("jira"), "morceaux:2");
    ASSERT_TRUE(disconnect_jira(*service));
    // Disconnecting with no connection left succeeds too, so callers need not check first.
    ASSERT_TRUE(disconnect_jira(*service));
    EXPECT_FALSE(settings().jira);
    // The switch is a setting of its own and outlives the connection.
    EXPECT_FALSE(settings().link_issues);
    EXPECT_FALSE(stored("jira"));
    EXPECT_FALSE(stored("jira.1"));
    EXPECT_EQ(jira_projects(*service).error().code, ErrorCode::NotConnected);

    sign_in("refresh-1", "access-1");
    ASSERT_TRUE(disconnect_jira(*service));
    EXPECT_FALSE(access_cached());
    EXPECT_FALSE(stored("jira"));
}

// A further page needs two things: isLast must be the boolean false, and the current page must
// hold values. Anything else ends the listing without an error.
TEST_F(JiraTest, ProjectPagesGoOnOnlyWhileTheAnswerSaysSo) {
    connect();
    // A discarded value means that isLast is left out altogether. Null could not serve as this
    // mark, being a value the server might really send.
    auto page = [](Json values, Json last) {
        Json body{{"values", std::move(values)}};
        if (!last.is_discarded()) body["isLast"] = std::move(last);
        return ScriptedResponse::json(200, body);
    };
    const Json two = Json::array({{{"key", "AB"}}, {{"key", "CD"}}});
    const Json discarded = Json(Json::value_t::discarded);
    // The second page's ending decides whether a third is asked for.
    const std::pair<ScriptedResponse, std::size_t> endings[] = {
        {page(two, true), 2},
        {page(two, discarded), 2},
        {page(two, "false"), 2},
        {page(two, 0), 2},
        {page(Json::array(), false), 2},
        {ScriptedResponse::json(200, Json::array({{{"key", "X"}}})), 2},
        {page(two, false), 3},
    };
    for (const auto& [second, requests] : endings) {
        SCOPED_TRACE(second.body);
        const auto before = server.request_count();
        // The first page says there is more, so the second is asked for in every round. Of its six
        // entries only ONE and TWO have a non-empty string as key; the others are skipped and do
        // not fail the page.
        server.once("GET", project_page(0),
                    page(Json::array({{{"key", "ONE"}},
                                      {{"key", ""}},
                                      {{"key", 7}},
                                      {{"name", "no key"}},
                                      "text",
                                      {{"key", "TWO"}}}),
                         false));
        server.once("GET", project_page(1), second);
        // Scripted in every round though only the last one asks for it. The answer is the same
        // each time, so unused copies do not affect the outcome.
        server.once("GET", project_page(2), page(Json::array({{{"key", "EF"}}}), true));
        auto keys = jira_projects(*service);
        ASSERT_TRUE(keys) << app_error_message(keys.error());
        // Counts from before the call, as the server also recorded the connect and the earlier
        // rounds.
        EXPECT_EQ(server.request_count() - before, requests);
        std::vector<std::string> expected{"ONE", "TWO"};
        // The keys expected from the second page follow from its body: AB and CD where it lists
        // them, none for the empty page or for the bare array holding X.
        if (second.body.find("\"AB\"") != std::string::npos) {
            expected.insert(expected.end(), {"AB", "CD"});
        }
        if (requests == 3) expected.push_back("EF");
        EXPECT_EQ(*keys, expected);
    }
    EXPECT_EQ(server.requests().back().header("Authorization"),
              basic_authorization("ada@example.com", "tok"));
}

TEST_F(JiraTest, ProjectsStopAfterTwentyPagesAndAFailedPageGivesNoKeys) {
    connect();
    // Answers every project page and never marks one as the last, so only the limit of the reader
    // itself can end the listing.
    server.on_match(
        [](const RecordedRequest& r) { return r.target.starts_with("/rest/api/3/project"); },
        [](const RecordedRequest& r) {
            // The text before the number, "/rest/api/3/project/search?startAt=", is 35 characters
            // long. The key is cut from there up to the &: startAt=100 gives P100, so each page
            // has a different key.
            return ScriptedResponse::json(
                200,
                {{"values",
                  Json::array({{{"key", "P" + r.target.substr(35, r.target.find('&') - 35)}}})},
                 {"isLast", false}});
        });
    const auto before = server.request_count();
    auto keys = jira_projects(*service);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->size(), 20u);
    EXPECT_EQ(server.request_count() - before, 20u);
    EXPECT_EQ(server.requests().back().target, project_page(19));

    // Answers scripted for one use come before the standing one above. The first page succeeds and
    // the second fails, and the caller gets the error rather than the keys read so far.
    server.once("GET", project_page(0),
                ScriptedResponse::json(
                    200, {{"values", Json::array({{{"key", "A"}}})}, {"isLast", false}}));
    server.once("GET", project_page(1), ScriptedResponse::empty(401));
    EXPECT_EQ(jira_projects(*service).error().code, ErrorCode::Unauthorized);
    server.once("GET", project_page(0), ScriptedResponse::json(503, {{"message", "down"}}));
    // The status and the message from the body both end up in the error text.
    EXPECT_EQ(jira_projects(*service).error(),
              AppError::service("le service a répondu 503 : down"));
}

TEST_F(JiraTest, ReadsNeedAConnectionAndItsSecret) {
    EXPECT_EQ(jira_projects(*service).error().code, ErrorCode::NotConnected);
    connect();
    // The secret deleted behind the program's back: seen by the next process.
    ASSERT_TRUE(secret_store_delete(store, "jira"));
    // The settings still name the connection, but without its secret it counts as not connected,
    // and no request is tried.
    auto later = make_service();
    EXPECT_EQ(jira_projects(*later).error().code, ErrorCode::NotConnected);
    EXPECT_EQ(jira_issue(*later, "AB-1").error().code, ErrorCode::NotConnected);
    EXPECT_EQ(server.request_count(), 1u);  // the connect's account check only
}

// There is no connection in this test, so InvalidReference shows that the key is checked before
// the connection is looked up.
TEST_F(JiraTest, IssueKeysAreCheckedAsGivenBeforeAnythingElse) {
    // These fail for lower case, a one-letter project, eleven letters, a leading zero, ten digits,
    // blanks on either side, an underscore as separator, a leading digit and a missing number.
    // Blanks are not trimmed here, unlike in the connect fields.
    for (const char* key : {"ab-1", "A-1", "ABCDEFGHIJK-1", "AB-01", "AB-1234567890", " AB-1",
                            "AB-1 ", "AB_1", "1B-1", "AB-"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(jira_issue(*service, key).error().code, ErrorCode::InvalidReference);
    }
    // A valid key at the edges: a two-character minimum is passed, digits and underscores may
    // follow the first letter, and nine digits are allowed. It gets as far as the connection
    // check.
    EXPECT_EQ(jira_issue(*service, "A_9-123456789").error().code, ErrorCode::NotConnected);
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(JiraTest, IssueAndItsFailures) {
    connect();
    const std::string target =
        "/rest/api/3/issue/AB-12?fields=summary,description,status,issuetype,priority,"
        "assignee,parent";
    std::string long_text;
    // Each character takes two bytes, so the expected cut after 4000 characters, or 8000 bytes,
    // shows that the limit counts characters and never splits one.
    for (int i = 0; i < 4001; ++i) long_text += "\xc3\xa9";
    server.once(
        "GET", target,
        ScriptedResponse::json(
            200, {{"key", "AB-12"},
                  {"fields",
                   {{"summary", "Titre"},
                    {"description", long_text},
                    {"status", {{"name", "En cours"}, {"statusCategory", {{"key", "new"}}}}},
                    {"issuetype", {{"name", "Bug"}}},
                    {"priority", nullptr},
                    {"assignee", nullptr}}}}));
    auto issue = jira_issue(*service, "AB-12");
    ASSERT_TRUE(issue) << app_error_message(issue.error());
    std::string cut;
    for (int i = 0; i < 4000; ++i) cut += "\xc3\xa9";
    EXPECT_EQ(Json(*issue), (Json{{"key", "AB-12"},
                                  {"summary", "Titre"},
                                  {"description", cut + "\xe2\x80\xa6"},
                                  {"status", "En cours"},
                                  {"category", "toDo"},
                                  {"issueType", "Bug"},
                                  {"priority", nullptr},
                                  {"assignee", nullptr},
                                  {"parent", nullptr},
                                  {"url", site + "/browse/AB-12"}}));
    server.once("GET", target, ScriptedResponse::empty(404));
    EXPECT_EQ(jira_issue(*service, "AB-12").error().code, ErrorCode::NotFound);
    server.once("GET", target, ScriptedResponse::empty(403));
    EXPECT_EQ(jira_issue(*service, "AB-12").error().code, ErrorCode::Forbidden);
}

TEST_F(JiraTest, ABrowserConnectionReadsThroughTheGatewayWithARefreshedToken) {
    sign_in("refresh-1", "stale");
    // With the access token dropped, the first read has to trade the refresh token for a new one.
    service->access_tokens.with([](auto& t) { t.clear(); });
    // This answer stays in place, so a needless second refresh would succeed unnoticed but for the
    // request count below.
    server.on("POST", kJiraToken,
              ScriptedResponse::json(200, {{"access_token", "access-2"},
                                           {"refresh_token", "refresh-2"},
                                           {"expires_in", 3600}}));
    // The route is made of the gateway base and the cloud id that sign_in() stored, not of the
    // site's address.
    const std::string gateway_page =
        "/gateway/ex/jira/cloud-1/rest/api/3/project/search?startAt=0&maxResults=100";
    server.on("GET", gateway_page,
              ScriptedResponse::json(200, {{"values", Json::array({{{"key", "AB"}}})}}));
    for (int call = 0; call < 2; ++call) {
        auto keys = jira_projects(*service);
        ASSERT_TRUE(keys) << app_error_message(keys.error());
        EXPECT_EQ(*keys, std::vector<std::string>{"AB"});
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);  // one refresh for both reads
    EXPECT_EQ(requests[0].target, kJiraToken);
    EXPECT_NE(requests[0].body.find("\"refresh_token\":\"refresh-1\""), std::string::npos);
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer access-2");
    EXPECT_EQ(requests[2].target, gateway_page);
    // The answer brought a new refresh token, which must replace the one just used, or a later
    // start would send the old one.
    EXPECT_EQ(stored("jira"), "refresh-2");

    // A refused refresh: unauthorized, to connect again.
    service->access_tokens.with([](auto& t) { t.clear(); });
    // Takes the place of the earlier standing answer. The issue read fails while getting its
    // token, so no answer for the issue is scripted.
    server.on("POST", kJiraToken, ScriptedResponse::json(400, {{"error", "invalid_grant"}}));
    EXPECT_EQ(jira_issue(*service, "AB-1").error().code, ErrorCode::Unauthorized);
}

// The same fixture under another suite name, so these tests are reported and filtered apart.
class SettingsSummaryTest : public JiraTest {};

TEST_F(SettingsSummaryTest, FreshAndConnected) {
    auto fresh = forge_settings_summary(*service);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(dump_json(*fresh),
              R"({"jira":null,"bitbucket":null,"gitlab":null,"github":null,"azure":null,)"
              R"("linkIssues":true,"oauth":{"jira":true,"bitbucket":false,"gitlab":false,)"
              R"("github":false,"azure":false}})");
    // Reading the summary must not create the settings file.
    EXPECT_FALSE(std::filesystem::exists(dir / "atlassian.json"));

    // No token is stored for any of the five, and the summary still lists them: it is built from
    // the settings alone. The cloud id is not shown.
    ASSERT_TRUE(change_forge_settings(*service, [&](StoredSettings& s) {
        s.jira = StoredJira{site, "cloud-1", "", "Ada", CredentialMethod::OAuth};
        s.bitbucket = StoredBitbucket{"", "Bob", CredentialMethod::OAuth};
        s.gitlab = StoredGitLab{"Cy", CredentialMethod::ApiToken};
        s.github = StoredGitLab{"dee", CredentialMethod::OAuth};
        s.azure = StoredAzure{"fabrikam", "Eve", CredentialMethod::ApiToken};
        s.link_issues = false;
    }));
    // The method of each connection and the oauth flags are independent: Bitbucket is connected
    // through OAuth although this build offers no sign-in for it.
    EXPECT_EQ(dump_json(forge_settings_summary(*service).value()),
              R"({"jira":{"site":")" + site +
                  R"(","email":"","displayName":"Ada","method":"oauth"},)"
                  R"("bitbucket":{"email":"","displayName":"Bob","method":"oauth"},)"
                  R"("gitlab":{"displayName":"Cy","method":"token"},)"
                  R"("github":{"displayName":"dee","method":"oauth"},)"
                  R"("azure":{"organization":"fabrikam","displayName":"Eve","method":"token"},)"
                  R"("linkIssues":false,"oauth":{"jira":true,"bitbucket":false,"gitlab":false,)"
                  R"("github":false,"azure":false}})");
}

TEST(OAuthAvailability, FollowsTheBuildsClients) {
    TempDir dir;
    // Builds a short-lived service for each set of values. The flags come in the order Jira,
    // Bitbucket, GitLab, GitHub, Azure.
    const auto flags = [&](const ForgeBuildSettings& build) {
        return oauth_availability(ForgeService({}, dir.path(), build).oauth());
    };
    EXPECT_EQ(flags(ForgeBuildSettings{}), OAuthAvailability{});

    // Only Jira and Bitbucket have a secret here; for the other three a client id is enough.
    ForgeBuildSettings all;
    all.jira_client_id = "j";
    all.jira_client_secret = "js";
    all.bitbucket_client_id = "b";
    all.bitbucket_client_secret = "bs";
    all.gitlab_client_id = "g";
    all.github_client_id = "h";
    all.azure_client_id = "a";
    EXPECT_EQ(flags(all), (OAuthAvailability{true, true, true, true, true}));

    // Secrets missing: only a relay lets Jira and Bitbucket sign in.
    ForgeBuildSettings no_secrets = all;
    no_secrets.jira_client_secret = "";
    // A blank secret counts as missing, just like the empty one above.
    no_secrets.bitbucket_client_secret = " ";
    EXPECT_EQ(flags(no_secrets), (OAuthAvailability{false, false, true, true, true}));
    no_secrets.relay_base = "https://relay.example";
    EXPECT_EQ(flags(no_secrets), (OAuthAvailability{true, true, true, true, true}));

    // A relay alone gives nothing.
    ForgeBuildSettings relay_only;
    relay_only.relay_base = "https://relay.example";
    // The client ids are still missing, so neither the relay nor this secret makes a sign-in
    // possible.
    relay_only.jira_client_secret = "js";
    EXPECT_EQ(flags(relay_only), OAuthAvailability{});
}

}  // namespace
}  // namespace wrenlock
