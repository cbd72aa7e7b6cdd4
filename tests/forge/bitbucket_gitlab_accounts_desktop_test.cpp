/*
 * Connects and disconnects Bitbucket and GitLab with pasted tokens and checks what reaches the
 * network, the keyring and the configuration folder. One fake HTTP server plays both services, and
 * each test works in its own temporary folder with its own keyring name. A connection checks the
 * token, asks the service for its user, then keeps the token in the keyring and the display name
 * and method in the settings. The tests script the server's answer first, connect, then read both
 * stores back, sometimes through a second service built on them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "forge/bitbucket_account.hpp"
#include "forge/client_resolution.hpp"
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
using fixtures::ScriptedResponse;
using fixtures::TempDir;
using Clock = std::chrono::steady_clock;

// Each path is the API base given in make_service plus "/user". The differing prefixes let one
// server tell the two services apart.
constexpr const char* kBitbucketUser = "/bb/2.0/user";
constexpr const char* kGitlabUser = "/gl/api/v4/user";

class ConnectionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WRENLOCK_REQUIRE_KEYRING();
        service = make_service();
    }
    // Builds another service over the same keyring name, folder and server. A second instance
    // shares no memory with the first, so what it reads must have been persisted.
    std::unique_ptr<ForgeService> make_service() {
        return std::make_unique<ForgeService>(
            EnvironmentMap{{"SECRET_SERVICE", store},
                           {"BITBUCKET_API_URL", server.base() + "/bb/2.0"},
                           {"GITLAB_API_URL", server.base() + "/gl/api/v4"}},
            dir.path(), ForgeBuildSettings{});
    }
    // The outer value() unwraps the read itself, so an empty result means that the entry is
    // absent, not that the keyring failed.
    std::optional<std::string> stored(const std::string& name) {
        return secret_store_get(store, name).value();
    }
    StoredSettings settings() { return settings_snapshot(*service).value(); }
    // Every file the configuration folder holds, read whole.
    std::string configuration_files() {
        std::string all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
            if (entry.is_regular_file()) all += fixtures::read_file(entry.path());
        }
        return all;
    }

    // Members are destroyed in reverse order, so the service goes first, while the server and the
    // folder it was given still exist. Keep it declared after them.
    FakeHttpServer server;
    TempDir dir;
    const std::string store = fixtures::unique_secret_service("connections");
    std::unique_ptr<ForgeService> service;
};

// The token rule of both connections: counted in bytes, no white space or control inside.
TEST_F(ConnectionsTest, TokensAreCheckedBeforeAnythingIsSent) {
    // Two bytes in UTF-8, so 2048 of them make exactly 4096 bytes and 2049 make 4098. Counted in
    // characters, both would be far below 4096; only a count in bytes refuses the longer one.
    const std::string e_acute = "\xc3\xa9";
    std::string accented_2048, accented_2049;
    for (int i = 0; i < 2048; ++i) accented_2048 += e_acute;
    accented_2049 = accented_2048 + e_acute;
    // Besides ASCII blanks, the list holds a no-break space (C2 A0), a next-line control (C2 85)
    // and an ideographic space (E3 80 80) inside the token. The literals are split before "b"
    // because b is a hex digit and would otherwise be read as part of the escape.
    const std::string refused[] = {
        "",
        " \t ",
        "a\tb",
        "a b",
        "a\xc2\xa0"
        "b",
        "a\xc2\x85"
        "b",
        "a\xe3\x80\x80"
        "b",
        "a\x01"
        "b",
        std::string(4097, 'x'),
        accented_2049,
    };
    for (const auto& token : refused) {
        SCOPED_TRACE(token.size());
        // The e-mail is valid here, so the refusal can only come from the token.
        EXPECT_EQ(connect_bitbucket(*service, "ada@example.com", token).error().code,
                  ErrorCode::InvalidAccount);
        EXPECT_EQ(connect_gitlab(*service, token).error().code, ErrorCode::InvalidAccount);
    }
    // The reverse case: a good token with a bad e-mail.
    EXPECT_EQ(connect_bitbucket(*service, "not an e-mail", "tok").error().code,
              ErrorCode::InvalidAccount);
    // Checked before any answer is scripted: the refusals must come from local checks, with no
    // request sent and nothing written.
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_FALSE(stored("bitbucket"));
    EXPECT_FALSE(stored("gitlab"));
    EXPECT_FALSE(std::filesystem::exists(dir / "atlassian.json"));

    server.on("GET", kBitbucketUser, ScriptedResponse::json(200, {{"display_name", "Ada"}}));
    server.on("GET", kGitlabUser, ScriptedResponse::json(200, {{"name", "Ada"}}));
    // Both tokens are exactly 4096 bytes, the longest accepted length.
    for (const std::string& token : {std::string(4096, 'x'), accented_2048}) {
        SCOPED_TRACE(token.size());
        // With the blanks around it the input is 4098 bytes, so trimming must come before the
        // length check. The header then shows that both the e-mail and the token were sent
        // trimmed.
        ASSERT_TRUE(connect_bitbucket(*service, " ada@example.com ", " " + token + "\t"));
        EXPECT_EQ(server.requests().back().header("Authorization"),
                  basic_authorization("ada@example.com", token));
        ASSERT_TRUE(connect_gitlab(*service, "\xe3\x80\x80" + token + " "));
        EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer " + token);
        // read_token is used rather than stored(), because a long token is split over several
        // keyring entries and the main one does not hold its text.
        EXPECT_EQ(read_token(*make_service(), "bitbucket").value(), token);
        EXPECT_EQ(read_token(*make_service(), "gitlab").value(), token);
    }
}

TEST_F(ConnectionsTest, DisplayNamesFallBackInTheirOrder) {
    // The display name comes first, trimmed, then the username, then the e-mail typed by the user.
    // A name made only of blanks counts as missing.
    const std::pair<Json, std::string> bitbucket[] = {
        {{{"display_name", " Ada L "}, {"username", "ada"}}, "Ada L"},
        {{{"display_name", " "}, {"username", "ada"}}, "ada"},
        {Json::object(), "ada@example.com"},
    };
    for (const auto& [answer, name] : bitbucket) {
        server.once("GET", kBitbucketUser, ScriptedResponse::json(200, answer));
        auto summary = connect_bitbucket(*service, "ada@example.com", "tok");
        ASSERT_TRUE(summary) << app_error_message(summary.error());
        // Comparing the whole text also pins the order of the keys and the absence of any other
        // field, such as the token.
        EXPECT_EQ(dump_json(Json(*summary)), R"({"email":"ada@example.com","displayName":")" +
                                                 name + R"(","method":"token"})");
        EXPECT_EQ(settings().bitbucket,
                  (StoredBitbucket{"ada@example.com", name, CredentialMethod::ApiToken}));
    }
    // GitLab has no e-mail to fall back on, so a fixed label ends the chain. Null and empty values
    // are passed over like missing ones.
    const std::pair<Json, std::string> gitlab[] = {
        {{{"name", "Ada L"}, {"username", "ada"}}, "Ada L"},
        {{{"name", nullptr}, {"username", "ada"}}, "ada"},
        {{{"username", ""}}, "Compte GitLab"},
    };
    for (const auto& [answer, name] : gitlab) {
        server.once("GET", kGitlabUser, ScriptedResponse::json(200, answer));
        auto summary = connect_gitlab(*service, "tok");
        ASSERT_TRUE(summary) << app_error_message(summary.error());
        EXPECT_EQ(dump_json(Json(*summary)),
                  R"({"displayName":")" + name + R"(","method":"token"})");
        EXPECT_EQ(settings().gitlab, (StoredGitLab{name, CredentialMethod::ApiToken}));
    }
}

TEST_F(ConnectionsTest, ARefusalStoresNothingAndKeepsTheEarlierConnection) {
    const std::pair<ScriptedResponse, ErrorCode> failures[] = {
        {ScriptedResponse::empty(401), ErrorCode::Unauthorized},
        {ScriptedResponse::empty(403), ErrorCode::Forbidden},
        {ScriptedResponse::empty(429), ErrorCode::RateLimited},
        {ScriptedResponse::empty(502), ErrorCode::Service},
    };
    // Each connection attempt asks for the user once, so one scripted answer per service is enough
    // for a round.
    for (const auto& [answer, code] : failures) {
        SCOPED_TRACE(answer.status);
        server.once("GET", kBitbucketUser, answer);
        server.once("GET", kGitlabUser, answer);
        EXPECT_EQ(connect_bitbucket(*service, "ada@example.com", "tok").error().code, code);
        EXPECT_EQ(connect_gitlab(*service, "tok").error().code, code);
    }
    EXPECT_FALSE(stored("bitbucket"));
    EXPECT_FALSE(stored("gitlab"));
    EXPECT_FALSE(std::filesystem::exists(dir / "atlassian.json"));

    // From here a working connection exists, and the same refusal must leave it as it was.
    server.once("GET", kBitbucketUser, ScriptedResponse::json(200, {{"username", "ada"}}));
    server.once("GET", kGitlabUser, ScriptedResponse::json(200, {{"username", "ada"}}));
    ASSERT_TRUE(connect_bitbucket(*service, "ada@example.com", "first"));
    ASSERT_TRUE(connect_gitlab(*service, "first"));
    server.once("GET", kBitbucketUser, ScriptedResponse::empty(401));
    server.once("GET", kGitlabUser, ScriptedResponse::empty(401));
    EXPECT_EQ(connect_bitbucket(*service, "bob@example.com", "second").error().code,
              ErrorCode::Unauthorized);
    EXPECT_EQ(connect_gitlab(*service, "second").error().code, ErrorCode::Unauthorized);
    EXPECT_EQ(stored("bitbucket"), "first");
    EXPECT_EQ(stored("gitlab"), "first");
    // The refused attempt used another e-mail and another token. Both halves must still be the old
    // ones, since the Basic header is built from the pair.
    EXPECT_EQ(settings().bitbucket->email, "ada@example.com");
    EXPECT_EQ(authorization_value(resolve_forge_client(*service, ForgeKind::Bitbucket)->auth),
              basic_authorization("ada@example.com", "first"));
}

TEST_F(ConnectionsTest, ATokenReplacesABrowserConnectionAndAFailedWriteRestoresIt) {
    // Sets up by hand what a browser sign-in leaves behind: OAuth settings, with no e-mail for
    // Bitbucket, then a refresh token in the keyring and a cached access token valid for an hour.
    ASSERT_TRUE(change_forge_settings(*service, [](StoredSettings& s) {
        s.bitbucket = StoredBitbucket{"", "Ada", CredentialMethod::OAuth};
        s.gitlab = StoredGitLab{"Ada", CredentialMethod::OAuth};
    }));
    for (const char* name : {"bitbucket", "gitlab"}) {
        ASSERT_TRUE(store_token(*service, name, "refresh"));
        service->access_tokens.with([&](auto& t) {
            t.insert_or_assign(name, CachedAccessToken{"access", Clock::now() + 1h});
        });
    }
    // These answers stay in place, as each service is asked twice: in the attempt that fails on
    // storage and in the one that succeeds.
    server.on("GET", kBitbucketUser, ScriptedResponse::json(200, {{"username", "ada"}}));
    server.on("GET", kGitlabUser, ScriptedResponse::json(200, {{"username", "ada"}}));

    // The settings cannot be written: each browser connection still reads its refresh token.
    // The settings lock cannot be taken while its name is a folder.
    std::filesystem::remove(dir / "atlassian.lock");
    // The account check still succeeds, so the Storage error comes from the later write. By then
    // the keyring may already hold the new token, which is why the old secret has to be put back.
    std::filesystem::create_directory(dir / "atlassian.lock");
    EXPECT_EQ(connect_bitbucket(*service, "ada@example.com", "tok").error().code,
              ErrorCode::Storage);
    EXPECT_EQ(connect_gitlab(*service, "tok").error().code, ErrorCode::Storage);
    EXPECT_EQ(stored("bitbucket"), "refresh");
    EXPECT_EQ(stored("gitlab"), "refresh");
    EXPECT_EQ(settings().bitbucket->method, CredentialMethod::OAuth);
    // The cached access tokens are dropped even though both attempts failed; the refresh tokens
    // remain in the keyring.
    EXPECT_TRUE(service->access_tokens.with([](auto& t) { return t.empty(); }));
    std::filesystem::remove(dir / "atlassian.lock");

    auto bitbucket = connect_bitbucket(*service, "ada@example.com", "tok");
    auto gitlab = connect_gitlab(*service, "tok");
    ASSERT_TRUE(bitbucket && gitlab);
    EXPECT_EQ(bitbucket->method, CredentialMethod::ApiToken);
    EXPECT_EQ(gitlab->method, CredentialMethod::ApiToken);
    EXPECT_EQ(stored("bitbucket"), "tok");
    EXPECT_EQ(stored("gitlab"), "tok");
    // The client must carry the new token, not the "access" value cached for the browser
    // connection.
    EXPECT_EQ(authorization_value(resolve_forge_client(*service, ForgeKind::Gitlab)->auth),
              "Bearer tok");
}

TEST_F(ConnectionsTest, SecretsLiveInTheKeyringOnlyAndGoWithTheDisconnect) {
    // Disconnecting when nothing was ever connected succeeds.
    ASSERT_TRUE(disconnect_bitbucket(*service));
    ASSERT_TRUE(disconnect_gitlab(*service));
    server.on("GET", kBitbucketUser, ScriptedResponse::json(200, {{"username", "ada"}}));
    server.on("GET", kGitlabUser, ScriptedResponse::json(200, {{"username", "ada"}}));
    // 2502 bytes, long enough to be split. The main entry then holds only a marker with the number
    // of pieces, here 3, and the pieces sit under numbered names such as bitbucket.1.
    const std::string long_token = "bb" + std::string(2500, 'k');
    ASSERT_TRUE(connect_bitbucket(*service, "ada@example.com", long_token));
    ASSERT_TRUE(connect_gitlab(*service, "gitlab-secret-token"));
    EXPECT_EQ(stored("bitbucket"), "morceaux:3");
    EXPECT_EQ(stored("gitlab"), "gitlab-secret-token");
    const std::string files = configuration_files();
    // Ten characters in a row are enough to find the token even if only a part of it had been
    // written.
    EXPECT_EQ(files.find("kkkkkkkkkk"), std::string::npos);
    EXPECT_EQ(files.find("gitlab-secret-token"), std::string::npos);

    // The second round finds nothing left to remove and must still succeed.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(disconnect_bitbucket(*service));
        ASSERT_TRUE(disconnect_gitlab(*service));
    }
    // The first and last pieces are checked too, since removing only the main entry would leave
    // parts of the token in the keyring.
    for (const char* name : {"bitbucket", "bitbucket.1", "bitbucket.3", "gitlab"})
        EXPECT_FALSE(stored(name)) << name;
    EXPECT_FALSE(settings().bitbucket);
    EXPECT_FALSE(settings().gitlab);
    EXPECT_EQ(resolve_forge_client(*make_service(), ForgeKind::Bitbucket).error().code,
              ErrorCode::NotConnected);
}

}  // namespace
}  // namespace wrenlock
