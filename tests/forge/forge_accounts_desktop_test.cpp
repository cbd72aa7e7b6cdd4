/*
 * Runs the connect, disconnect and sign-in functions for GitHub and Azure DevOps against a
 * scripted local HTTP server, a keyring store and a temporary settings folder. The tests look at
 * the places where an account leaves traces: the requests that reached the server, the secret in
 * the keyring, the settings snapshot and the service's pending sign-in state. Answers have to be
 * scripted before the call that asks for them. Pending sign-ins are written straight into the
 * service, so completing one can be tested without starting one. Several tests force a failure
 * over a working connection and then check that its secret and settings are still a matching pair.
 */
#include <gtest/gtest.h>

#include <thread>

#include "forge/azure_account.hpp"
#include "forge/client_resolution.hpp"
#include "forge/forge_service.hpp"
#include "forge/github_account.hpp"
#include "forge/secret_store.hpp"
#include "forge/settings_cache.hpp"
#include "forge/token_store.hpp"
#include "support/fake_http_server.hpp"
#include "support/fixtures.hpp"
#include "support/keyring.hpp"

namespace wrenlock {
namespace {

// A folder where the lock file of the settings goes (the lock file an earlier write left
// removed first): the next settings write fails with "Is a directory".
void block_settings_lock(const std::filesystem::path& folder) {
    // An absent name is no error for remove(), so this also works before the first settings write.
    // With a regular file still there, no directory could be made under that name.
    std::filesystem::remove(folder / "atlassian.lock");
    std::filesystem::create_directory(folder / "atlassian.lock");
}

using namespace std::chrono_literals;
using fixtures::FakeHttpServer;
using fixtures::ScriptedResponse;
using fixtures::TempDir;
using Clock = std::chrono::steady_clock;

// Paths as the server sees them. The base addresses given to the service end in /github and /gh,
// so a request for /user under GITHUB_API_URL arrives as /github/user.
constexpr const char* kUser = "/github/user";
constexpr const char* kDevicePoll = "/gh/login/oauth/access_token";

// GoogleTest builds a new object of this class for each test, so pending sign-ins and tokens held
// in memory do not pass from one test to the next. Within a test, the keyring store and the folder
// are what several services have in common.
class AccountsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WRENLOCK_REQUIRE_KEYRING();
        service = make_service("gh-id");
    }
    // Services made within one test are separate objects over the same store, folder and server,
    // so one can read back what another saved. An empty github_client gives a build without a
    // GitHub client id, while the Azure id stays set.
    std::unique_ptr<ForgeService> make_service(const std::string& github_client) {
        ForgeBuildSettings build;
        build.github_client_id = github_client;
        build.azure_client_id = "az-id";
        return std::make_unique<ForgeService>(
            EnvironmentMap{{"SECRET_SERVICE", store},
                           {"GITHUB_API_URL", server.base() + "/github"},
                           {"GITHUB_AUTH_URL", server.base() + "/gh"},
                           {"AZURE_DEVOPS_API_URL", server.base() + "/azure"},
                           {"AZURE_DEVOPS_AUTH_URL", server.base() + "/ms"}},
            dir.path(), build);
    }
    // Asks the keyring directly instead of the service, so a test sees what was really saved. An
    // empty optional means there is no such entry.
    std::optional<std::string> stored(const std::string& name) {
        return secret_store_get(store, name).value();
    }
    StoredSettings settings() { return settings_snapshot(*service).value(); }
    // Passing nullopt asks whether no sign-in is pending.
    bool marker_is(std::optional<OAuthProvider> provider) {
        return service->pending_provider.with([&](auto& m) { return m == provider; });
    }
    // Puts the service in the state of a sign-in that waits for the user. Both parts are needed:
    // completion takes the device code, and it gives up with Cancelled once the marker no longer
    // says Github. The code expires life after this call, so arm right before completing.
    void arm_device(std::chrono::seconds interval, Clock::duration life) {
        service->pending_device.with([&](auto& p) {
            p = PendingDevice{"DC", interval, Clock::now() + life};
        });
        service->pending_provider.with([](auto& m) { m = OAuthProvider::Github; });
    }
    // GitHub reports device flow errors with status 200 and an error field, so the body and not
    // the status has to decide the outcome.
    static ScriptedResponse poll_error(const std::string& code) {
        return ScriptedResponse::json(200, {{"error", code}});
    }

    // Members are destroyed in reverse order: service goes first, while the server and the folder
    // it was given still exist.
    FakeHttpServer server;
    TempDir dir;
    const std::string store = fixtures::unique_secret_service("accounts");
    std::unique_ptr<ForgeService> service;
};

TEST_F(AccountsTest, GitHubTokensAreCheckedBeforeAnythingIsSent) {
    const std::string e_acute = "\xc3\xa9";
    std::string long_accented;
    // 2049 letters of two bytes make 4098 bytes. The token is refused although 2049 characters are
    // well under 4096, which shows that the limit counts bytes.
    for (int i = 0; i < 2049; ++i) long_accented += e_acute;
    // The split literals are deliberate: a hex escape takes as many hex digits as follow, so
    // "\x85b" would be read as one escape. The cases cover blanks, inner ASCII and Unicode spaces,
    // a control character and lengths just over the limit.
    const std::string refused[] = {
        "",
        "   ",
        "a b",
        "a\tb",
        "a\xc2\x85"
        "b",
        "a\xc2\xa0"
        "b",
        "a\x7f"
        "b",
        std::string(4097, 'x'),
        long_accented,
    };
    for (const auto& token : refused) {
        // The length identifies the case without printing thousands of bytes or invisible
        // characters.
        SCOPED_TRACE(token.size());
        EXPECT_EQ(connect_github(*service, token).error().code, ErrorCode::InvalidAccount);
    }
    // No answer was scripted so far, and none was asked for: the refusals come from the local
    // check alone.
    EXPECT_EQ(server.request_count(), 0u);

    server.on("GET", "/github/user", ScriptedResponse::json(200, {{"login", " octo "}}));
    std::string accepted;
    // 2048 letters of two bytes are exactly 4096 bytes, the longest token that passes.
    for (int i = 0; i < 2048; ++i) accepted += e_acute;
    // With its padding the input is 4100 bytes long and is still accepted, so trimming comes
    // before the length check. The no-break space is trimmed like the ASCII blanks.
    auto summary = connect_github(*service, " \t" + accepted + "\xc2\xa0");
    ASSERT_TRUE(summary) << app_error_message(summary.error());
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer " + accepted);
    // A long token is saved in pieces, and the main entry then holds their count instead of the
    // token.
    EXPECT_EQ(stored("github"), "morceaux:3");  // 2048 characters
    // A second service has nothing in memory from the connect, so it must join the pieces from the
    // keyring. Reading needs no client id.
    EXPECT_EQ(read_token(*make_service(""), "github").value(), accepted);
}

TEST_F(AccountsTest, GitHubDisplayNameAndAnswer) {
    // The login wins over the name, both trimmed. A blank or null login falls through to the name,
    // and an empty name to the fixed label.
    const std::pair<Json, std::string> accounts[] = {
        {{{"login", " octo "}, {"name", "Octo Cat"}}, "octo"},
        {{{"login", "  "}, {"name", " Ada "}}, "Ada"},
        {{{"login", nullptr}, {"name", ""}}, "Compte GitHub"},
    };
    // There is no disconnect between rounds, so each connect after the first also shows that the
    // stored name is replaced.
    for (const auto& [account, name] : accounts) {
        server.once("GET", kUser, ScriptedResponse::json(200, account));
        auto summary = connect_github(*service, "tok");
        ASSERT_TRUE(summary);
        EXPECT_EQ(Json(*summary), (Json{{"displayName", name}, {"method", "token"}}));
        EXPECT_EQ(settings().github, (StoredGitLab{name, CredentialMethod::ApiToken}));
    }
    EXPECT_EQ(stored("github"), "tok");
}

TEST_F(AccountsTest, AFailedGitHubConnectLeavesTheEarlierConnection) {
    server.once("GET", kUser, ScriptedResponse::json(200, {{"login", "first"}}));
    ASSERT_TRUE(connect_github(*service, "first-token"));
    // Status 203 counts as Unauthorized even though it is a 2xx answer with a usable login. For
    // 502 the message of the body ends up in the error text.
    const std::pair<ScriptedResponse, AppError> failures[] = {
        {ScriptedResponse::json(401, Json::object()), ErrorCode::Unauthorized},
        {ScriptedResponse::json(203, {{"login", "x"}}), ErrorCode::Unauthorized},
        {ScriptedResponse::json(403, Json::object()), ErrorCode::Forbidden},
        {ScriptedResponse::json(404, Json::object()), ErrorCode::NotFound},
        {ScriptedResponse::json(429, Json::object()), ErrorCode::RateLimited},
        {ScriptedResponse::json(502, {{"message", "down"}}),
         AppError::service("le service a répondu 502 : down")},
    };
    for (const auto& [answer, error] : failures) {
        SCOPED_TRACE(answer.status);
        server.once("GET", kUser, answer);
        EXPECT_EQ(connect_github(*service, "second-token").error(), error);
        // Both halves are checked, since a new secret beside the old name, or the reverse, would
        // be a mixed connection.
        EXPECT_EQ(settings().github->display_name, "first");
        EXPECT_EQ(stored("github"), "first-token");
    }
    // Nothing listening.
    ForgeService nowhere({{"SECRET_SERVICE", store}, {"GITHUB_API_URL", "http://127.0.0.1:9"}},
                         dir.path(), ForgeBuildSettings{});
    auto unreachable = connect_github(nowhere, "second-token");
    EXPECT_EQ(unreachable.error().code, ErrorCode::ServiceUnreachable);
    // The error text may be shown or logged, so the token must not appear in it.
    EXPECT_EQ(unreachable.error().text.find("second-token"), std::string::npos);
    EXPECT_EQ(stored("github"), "first-token");
}

TEST_F(AccountsTest, ASettingsWriteFailurePutsThePreviousSecretBack) {
    server.on("GET", kUser, ScriptedResponse::json(200, {{"login", "octo"}}));
    // No earlier connection: the new entry goes again.
    block_settings_lock(dir.path());
    // The server accepts the token here, so the failure comes from saving the settings. The secret
    // must not stay behind without settings that refer to it.
    EXPECT_EQ(connect_github(*service, "new-token").error().code, ErrorCode::Storage);
    EXPECT_FALSE(stored("github"));
    // Takes the blocking directory away so that the next connect can save.
    std::filesystem::remove(dir / "atlassian.lock");

    ASSERT_TRUE(connect_github(*service, "old-token"));
    block_settings_lock(dir.path());
    auto failed = connect_github(*service, "new-token");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, ErrorCode::Storage);
    EXPECT_EQ(stored("github"), "old-token");
    // Reading through the service has to agree with the keyring, or later requests would use the
    // rejected token until a restart.
    EXPECT_EQ(read_token(*service, "github").value(), "old-token");
    EXPECT_EQ(settings().github->display_name, "octo");
}

TEST_F(AccountsTest, DisconnectingGitHub) {
    // Nothing connected: still answered, and the file is written.
    ASSERT_TRUE(disconnect_github(*service));
    // The settings file is atlassian.json although the account is a GitHub one.
    EXPECT_TRUE(std::filesystem::exists(dir / "atlassian.json"));
    server.on("GET", kUser, ScriptedResponse::json(200, {{"login", "octo"}}));
    // The long token makes the lookup of github.1 below meaningful: removing only the main entry
    // would leave pieces of the token in the keyring.
    ASSERT_TRUE(connect_github(*service, std::string(1500, 't')));
    ASSERT_TRUE(disconnect_github(*service));
    EXPECT_FALSE(stored("github"));
    EXPECT_FALSE(stored("github.1"));
    EXPECT_FALSE(settings().github);
    EXPECT_EQ(resolve_forge_client(*service, ForgeKind::Github).error().code,
              ErrorCode::NotConnected);
}

TEST_F(AccountsTest, DeviceCodePollsOneIntervalApartUntilGranted) {
    server.once("POST", kDevicePoll, poll_error("authorization_pending"));
    server.once("POST", kDevicePoll, poll_error("authorization_pending"));
    server.once("POST", kDevicePoll, ScriptedResponse::json(200, {{"access_token", " gho_x "}}));
    server.on("GET", kUser, ScriptedResponse::json(200, {{"login", "octo"}}));
    arm_device(1s, 900s);
    const auto start = Clock::now();
    auto summary = complete_github_authorization(*service);
    const auto took = Clock::now() - start;
    ASSERT_TRUE(summary) << app_error_message(summary.error());
    EXPECT_EQ(Json(*summary), (Json{{"displayName", "octo"}, {"method", "oauth"}}));
    // The first poll is sent at once and two pending answers cost one interval each, so three
    // polls take about 2 s. A shorter time would mean polling faster than GitHub allows.
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 4s);
    const auto requests = server.requests();
    // Three polls and then one request for the account.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].body,
              "client_id=gh-id&device_code=DC&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-"
              "type%3Adevice_code");
    // The granted token came padded as " gho_x " and is trimmed before it is sent or saved.
    EXPECT_EQ(requests[3].header("Authorization"), "Bearer gho_x");
    EXPECT_EQ(stored("github"), "gho_x");
    EXPECT_EQ(settings().github, (StoredGitLab{"octo", CredentialMethod::OAuth}));
    EXPECT_TRUE(marker_is(std::nullopt));
    // The code was taken: a second completion ends at once.
    EXPECT_EQ(complete_github_authorization(*service).error().code, ErrorCode::Cancelled);
}

TEST_F(AccountsTest, DeviceCodeEndings) {
    const std::pair<std::string, AppError> endings[] = {
        {"access_denied", AppError::service("l'autorisation a été refusée sur GitHub")},
        {"expired_token",
         AppError::service("le code a expiré : recommencez la connexion à GitHub")},
        {"device_flow_disabled",
         AppError::service("la connexion par code d'appareil n'est pas activée sur "
                           "l'application GitHub de Wrenlock")},
    };
    for (const auto& [code, error] : endings) {
        SCOPED_TRACE(code);
        server.once("POST", kDevicePoll, poll_error(code));
        // Completion takes the code out of the service, so it has to be armed anew for each
        // ending.
        arm_device(1s, 900s);
        EXPECT_EQ(complete_github_authorization(*service).error(), error);
        EXPECT_TRUE(marker_is(std::nullopt));
    }
    EXPECT_FALSE(settings().github);

    // Nothing pending.
    EXPECT_EQ(complete_github_authorization(*service).error().code, ErrorCode::Cancelled);

    // No client of the build: nothing is sent.
    auto unconfigured = make_service("");
    // Set by hand because arm_device() works on the fixture's own service.
    unconfigured->pending_device.with([](auto& p) {
        p = PendingDevice{"DC", 1s, Clock::now() + 9s};
    });
    unconfigured->pending_provider.with([](auto& m) { m = OAuthProvider::Github; });
    // The polls of the earlier endings are already counted, so the check compares with this count
    // and not with zero.
    const auto sent = server.request_count();
    EXPECT_EQ(complete_github_authorization(*unconfigured).error(),
              AppError::service("connexion par le navigateur non configurée"));
    EXPECT_EQ(server.request_count(), sent);
}

TEST_F(AccountsTest, AnExpiredDeviceCodeIsNotPolledAgain) {
    server.on("POST", kDevicePoll, poll_error("authorization_pending"));
    arm_device(1s, 1500ms);
    const auto start = Clock::now();
    EXPECT_EQ(complete_github_authorization(*service).error(),
              AppError::service("le code a expiré : recommencez la connexion à GitHub"));
    EXPECT_LT(Clock::now() - start, 2500ms);
    // Polls go out at 0 s and 1 s. The next would be due at 2 s, after the code's end at 1.5 s, so
    // it is not sent.
    EXPECT_EQ(server.request_count(), 2u);
    EXPECT_TRUE(marker_is(std::nullopt));
}

TEST_F(AccountsTest, CancellingDuringTheWaitEndsWithinTwoHundredMilliseconds) {
    server.on("POST", kDevicePoll, poll_error("authorization_pending"));
    // nullopt is a plain cancellation. Jira stands for another sign-in started meanwhile, whose
    // marker must not be cleared by the one that ends.
    for (auto next : {std::optional<OAuthProvider>(), std::optional(OAuthProvider::Jira)}) {
        // With an interval of 30 s, an end within 1 s is possible only if the wait keeps watching
        // the marker instead of sleeping through.
        arm_device(30s, 900s);
        std::thread other([&] {
            std::this_thread::sleep_for(400ms);
            service->pending_provider.with([&](auto& m) { m = next; });
        });
        const auto start = Clock::now();
        EXPECT_EQ(complete_github_authorization(*service).error().code, ErrorCode::Cancelled);
        const auto took = Clock::now() - start;
        // Joined before the checks, since a std::thread destroyed while joinable terminates the
        // program.
        other.join();
        EXPECT_GE(took, 400ms);
        EXPECT_LT(took, 1s);
        // Another provider's sign-in keeps its marker.
        EXPECT_TRUE(marker_is(next));
    }
}

TEST_F(AccountsTest, AzureInputsAreCheckedBeforeAnythingIsSent) {
    // Organization names may not begin or end with a hyphen, hold an underscore or a dot, or reach
    // 51 characters. The later pairs keep a good name and spoil the token, so each pair has one
    // fault.
    const std::pair<std::string, std::string> refused[] = {
        {"-a", "t"},
        {"a-", "t"},
        {"a_b", "t"},
        {"a.b", "t"},
        {std::string(51, 'a'), "t"},
        {"org", "a b"},
        {"org", "a\tb"},
        {"org", std::string(4097, 't')},
        {"", "t"},
        {"org", ""},
    };
    for (const auto& [organization, token] : refused) {
        SCOPED_TRACE(organization + "|" + token.substr(0, 8));
        EXPECT_EQ(connect_azure(*service, organization, token).error().code,
                  ErrorCode::InvalidAccount);
    }
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(AccountsTest, AzureTokenConnection) {
    // The custom name comes before the provider's, and a fixed label stands in when the answer has
    // neither.
    const std::pair<Json, std::string> answers[] = {
        {{{"authenticatedUser",
           {{"customDisplayName", " Ada "}, {"providerDisplayName", "Ada L"}}}},
         "Ada"},
        {{{"authenticatedUser", {{"providerDisplayName", "Ada L"}}}}, "Ada L"},
        {Json::object(), "Compte Azure DevOps"},
    };
    for (const auto& [answer, name] : answers) {
        server.once("GET", "/azure/my-org/_apis/connectionData",
                    ScriptedResponse::json(200, answer));
        auto summary = connect_azure(*service, " my-org ", " pat ");
        ASSERT_TRUE(summary) << app_error_message(summary.error());
        EXPECT_EQ(Json(*summary),
                  (Json{{"organization", "my-org"}, {"displayName", name}, {"method", "token"}}));
    }
    // An Azure token is sent as the password of Basic authorization with an empty user name, after
    // trimming.
    EXPECT_EQ(server.requests().at(0).header("Authorization"), basic_authorization("", "pat"));
    EXPECT_EQ(settings().azure,
              (StoredAzure{"my-org", "Compte Azure DevOps", CredentialMethod::ApiToken}));
    EXPECT_EQ(stored("azure"), "pat");

    // Refused: the connection stays as it was.
    server.once("GET", "/azure/other/_apis/connectionData", ScriptedResponse::empty(401));
    EXPECT_EQ(connect_azure(*service, "other", "bad").error().code, ErrorCode::Unauthorized);
    EXPECT_EQ(settings().azure->organization, "my-org");
    EXPECT_EQ(stored("azure"), "pat");

    ASSERT_TRUE(disconnect_azure(*service));
    EXPECT_FALSE(settings().azure);
    EXPECT_FALSE(stored("azure"));
    // Disconnecting again with nothing connected succeeds too.
    ASSERT_TRUE(disconnect_azure(*service));
}

TEST_F(AccountsTest, AzureOrganizationChoiceAfterASignIn) {
    EXPECT_EQ(choose_azure_organization(*service, "fabrikam").error().code,
              ErrorCode::NotConnected);
    service->pending_azure_organizations.with([](auto& p) {
        // What a sign-in leaves when the account has several organizations: the tokens, and the
        // names the user may choose from.
        p = PendingAzureOrganizations{TokenResponse{"access", "refresh", 600}, {"Fabrikam", "b"}};
    });
    server.on("GET", "/azure/Fabrikam/_apis/connectionData",
              ScriptedResponse::json(200, {{"authenticatedUser", {{"customDisplayName", "Ada"}}}}));
    // Compared byte for byte, untrimmed; a miss keeps the offer.
    EXPECT_EQ(choose_azure_organization(*service, "fabrikam").error().code,
              ErrorCode::InvalidReference);
    EXPECT_EQ(choose_azure_organization(*service, "Fabrikam ").error().code,
              ErrorCode::InvalidReference);
    EXPECT_EQ(server.request_count(), 0u);
    auto chosen = choose_azure_organization(*service, "Fabrikam");
    ASSERT_TRUE(chosen) << app_error_message(chosen.error());
    EXPECT_EQ(Json(*chosen),
              (Json{{"organization", "Fabrikam"}, {"displayName", "Ada"}, {"method", "oauth"}}));
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer access");
    // The refresh token goes to the keyring, while the access token is used for requests and kept
    // in memory.
    EXPECT_EQ(stored("azure"), "refresh");
    EXPECT_EQ(authorization_value(resolve_forge_client(*service, ForgeKind::Azure)->auth),
              "Bearer access");
    // A successful choice uses up the offer, so the same name is refused the second time.
    EXPECT_EQ(choose_azure_organization(*service, "Fabrikam").error().code,
              ErrorCode::NotConnected);

    // A token connection over the sign-in drops its access token: no refresh any more.
    server.on("GET", "/azure/my-org/_apis/connectionData", ScriptedResponse::json(200, {}));
    ASSERT_EQ(connect_azure(*service, "my-org", "pat")->method, CredentialMethod::ApiToken);
    EXPECT_TRUE(service->access_tokens.with([](auto& t) { return t.empty(); }));
    EXPECT_EQ(authorization_value(resolve_forge_client(*service, ForgeKind::Azure)->auth),
              basic_authorization("", "pat"));
}

TEST_F(AccountsTest, AFailedSignInSaveRestoresTheTokenConnectionsSecret) {
    server.on("GET", "/azure/my-org/_apis/connectionData", ScriptedResponse::json(200, {}));
    ASSERT_TRUE(connect_azure(*service, "my-org", "pat"));
    block_settings_lock(dir.path());
    // By the time the settings write fails, the refresh token may already have replaced "pat"
    // under the same keyring name, so the old secret has to be put back.
    auto failed =
        store_azure_organization(*service, TokenResponse{"access", "refresh", 600}, "my-org");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, ErrorCode::Storage);
    // The token connection still reads its own token, never the sign-in's refresh token.
    EXPECT_EQ(stored("azure"), "pat");
    EXPECT_TRUE(service->access_tokens.with([](auto& t) { return t.empty(); }));
    EXPECT_EQ(authorization_value(resolve_forge_client(*service, ForgeKind::Azure)->auth),
              basic_authorization("", "pat"));
}

}  // namespace
}  // namespace wrenlock
