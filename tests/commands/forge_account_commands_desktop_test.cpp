/*
 * Runs the account commands through the harness and checks what they print, what they send to a
 * fake HTTP server and what they leave behind. An exit code of 0 comes with the answer on standard
 * output, 1 with a JSON error there, and 2 with a message on standard error about the arguments.
 * Nothing is handed from one run to the next in memory: the settings file in the config directory
 * holds the account and the keyring holds its token. Connect must therefore come before any
 * command that uses an account, with the same environment for both.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/json.hpp"
#include "forge/http_client.hpp"
#include "support/fake_http_server.hpp"
#include "support/fixtures.hpp"
#include "support/keyring.hpp"

namespace wrenlock {
namespace {

using fixtures::FakeHttpServer;
using fixtures::ScriptedResponse;
using fixtures::TempDir;

// The account commands through the harness, with the test keyring and fake services.
class AccountCommandsTest : public ::testing::Test {
  protected:
    // Both the connect commands and lookup work on a real keyring, so its presence is checked
    // before the test body starts.
    void SetUp() override { WRENLOCK_REQUIRE_KEYRING(); }

    // The same directory and secret service go to each run of a test, which is how a later run
    // finds an earlier connection. One server stands for all the forges, and the prefixes keep
    // their routes apart: "/user" is GitHub's, "/bb/user" Bitbucket's and "/gl/user" GitLab's.
    fixtures::EnvPairs env() const {
        return {{"CONFIG_DIR", config.path().string()},
                {"SECRET_SERVICE", store},
                {"GITHUB_API_URL", server.base()},
                {"BITBUCKET_API_URL", server.base() + "/bb"},
                {"GITLAB_API_URL", server.base() + "/gl"},
                {"AZURE_DEVOPS_API_URL", server.base() + "/azure"}};
    }
    fixtures::CommandResult run(const std::string& command, const Json& args,
                                fixtures::EnvPairs extra = {}) const {
        auto e = env();
        e.insert(e.end(), extra.begin(), extra.end());
        return fixtures::invoke(command, dump_json(args), {}, e);
    }
    // Reads the keyring with a separate tool instead of the program under test, so a token is seen
    // as it was really stored. The forge's name serves as the user name, and no entry gives an
    // empty string.
    std::string lookup(const std::string& user) const {
        return fixtures::run_command({"secret-tool", "lookup", "service", store, "username", user})
            .out;
    }
    // One file holds the accounts of all the forges, GitHub's included, whatever its name
    // suggests.
    std::filesystem::path settings_file() const { return config / "atlassian.json"; }

    FakeHttpServer server;
    TempDir config;
    // Shared by env() and lookup(); if the two used different names, lookup would search where
    // nothing was written.
    const std::string store = fixtures::unique_secret_service("commands");
};

TEST_F(AccountCommandsTest, GitHubTokenConnection) {
    server.on("GET", "/user", ScriptedResponse::json(200, {{"login", "octo"}}));
    // A space inside the token makes it invalid. The request count below proves that this is
    // decided before the network is used.
    auto refused = run("connect_github", {{"token", "a b"}});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out,
              "{\"code\":\"invalidAccount\",\"message\":\"l'adresse e-mail ou le jeton est "
              "invalide\"}\n");
    EXPECT_EQ(server.request_count(), 0u);

    // Spaces around the token are trimmed, so both the header and the keyring receive "ghp_token".
    auto connected = run("connect_github", {{"token", " ghp_token "}});
    ASSERT_EQ(connected.exit_code, 0) << connected.out << connected.err;
    EXPECT_EQ(connected.out, "{\"displayName\":\"octo\",\"method\":\"token\"}\n");
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer ghp_token");
    EXPECT_EQ(lookup("github"), "ghp_token");
    // The file says "apiToken" where the command's answer says "token". The search text includes
    // line breaks and indentation, so it also depends on how the file is laid out.
    EXPECT_NE(fixtures::read_file(settings_file())
                  .find("\"github\": {\n    \"displayName\": "
                        "\"octo\",\n    \"method\": \"apiToken\""),
              std::string::npos);

    auto disconnected = run("disconnect_github", Json::object());
    EXPECT_EQ(disconnected.exit_code, 0);
    EXPECT_EQ(disconnected.out, "null\n");
    EXPECT_EQ(lookup("github"), "");
    // Disconnecting removes the account's whole entry, not just its token.
    EXPECT_EQ(fixtures::read_file(settings_file()).find("github"), std::string::npos);

    // A missing key is an argument error and exits with 2, while the badly formed token above
    // exits with 1.
    auto missing = run("connect_github", Json::object());
    EXPECT_EQ(missing.exit_code, 2);
}

TEST_F(AccountCommandsTest, AzureTokenConnection) {
    // The organization is part of the request path, so this route is reached only if " my-org "
    // was trimmed first.
    server.on("GET", "/azure/my-org/_apis/connectionData",
              ScriptedResponse::json(200, {{"authenticatedUser", {{"customDisplayName", "Ada"}}}}));
    auto connected = run("connect_azure", {{"organization", " my-org "}, {"token", "pat"}});
    ASSERT_EQ(connected.exit_code, 0) << connected.out << connected.err;
    EXPECT_EQ(connected.out,
              "{\"organization\":\"my-org\",\"displayName\":\"Ada\",\"method\":\"token\"}\n");
    EXPECT_EQ(lookup("azure"), "pat");
    // The organization is read before the token.
    auto missing = run("connect_azure", Json::object());
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_NE(missing.err.find("`organization`"), std::string::npos) << missing.err;
    EXPECT_EQ(run("disconnect_azure", Json::object()).out, "null\n");
    EXPECT_EQ(lookup("azure"), "");
}

TEST_F(AccountCommandsTest, NothingPendingAndNothingConnected) {
    // No Azure authorization is waiting for an organization to be chosen, so there is nothing the
    // name could apply to.
    auto choose = run("choose_azure_organization", {{"name", "org"}});
    EXPECT_EQ(choose.exit_code, 1);
    EXPECT_NE(choose.out.find("\"code\":\"notConnected\""), std::string::npos) << choose.out;
    // Completing an authorization that was never started is answered as cancelled.
    for (const char* completion :
         {"complete_github_authorization", "complete_bitbucket_authorization",
          "complete_gitlab_authorization"}) {
        auto complete = run(completion, Json::object());
        EXPECT_EQ(complete.exit_code, 1) << completion;
        EXPECT_NE(complete.out.find("\"code\":\"cancelled\""), std::string::npos)
            << completion << complete.out;
    }
    // None of the failed calls above may leave a settings file behind.
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
    // Disconnecting with nothing connected still writes the file.
    EXPECT_EQ(run("disconnect_github", Json::object()).out, "null\n");
    EXPECT_TRUE(std::filesystem::exists(settings_file()));
}

TEST_F(AccountCommandsTest, SettingsSummaryOfAFreshInstallation) {
    auto fresh = run("atlassian_settings", Json::object());
    ASSERT_EQ(fresh.exit_code, 0) << fresh.err;
    // The whole text is compared, so this fixes the key order and the defaults: no accounts, and
    // issue linking switched on.
    EXPECT_EQ(fresh.out,
              "{\"jira\":null,\"bitbucket\":null,\"gitlab\":null,\"github\":null,\"azure\":null,"
              "\"linkIssues\":true,\"oauth\":{\"jira\":false,\"bitbucket\":false,\"gitlab\":false,"
              "\"github\":false,\"azure\":false}}\n");
    // Reading the settings must not create the file.
    EXPECT_FALSE(std::filesystem::exists(settings_file()));

    EXPECT_EQ(run("set_link_issues", {{"enabled", false}}).out, "null\n");
    // Read by a new run, so the false can only have come from what the previous run saved.
    auto later = parse_json_strict(run("atlassian_settings", Json::object()).out);
    ASSERT_TRUE(later);
    EXPECT_EQ((*later)["linkIssues"], false);
}

// Connected in one process, used in the next: the secret comes back from the keyring.
TEST_F(AccountCommandsTest, JiraConnectedInOneProcessIsReadInTheNext) {
    // Jira's address comes from the "site" argument and not from the environment, so the fake
    // server's own address is given as the site.
    const std::string site = server.base();
    server.on("GET", "/rest/api/3/myself", ScriptedResponse::json(200, {{"displayName", "Ada"}}));
    // The query belongs to the scripted target, so a changed page size would no longer match.
    // "isLast" ends the paging after this page.
    server.on("GET", "/rest/api/3/project/search?startAt=0&maxResults=100",
              ScriptedResponse::json(
                  200, {{"values", Json::array({{{"key", "AB"}}})}, {"isLast", true}}));
    auto connected =
        run("connect_jira", {{"site", site}, {"email", "ada@example.com"}, {"token", "jira-tok"}});
    ASSERT_EQ(connected.exit_code, 0) << connected.out << connected.err;
    EXPECT_EQ(connected.out, "{\"site\":\"" + site +
                                 "\",\"email\":\"ada@example.com\",\"displayName\":\"Ada\","
                                 "\"method\":\"token\"}\n");
    EXPECT_EQ(lookup("jira"), "jira-tok");
    // The token belongs in the keyring alone and must not be found in the settings file.
    EXPECT_EQ(fixtures::read_file(settings_file()).find("jira-tok"), std::string::npos);

    auto projects = run("jira_projects", Json::object());
    ASSERT_EQ(projects.exit_code, 0) << projects.out << projects.err;
    EXPECT_EQ(projects.out, "[\"AB\"]\n");
    // The header joins the e-mail address and the token given to the earlier run, so both were
    // found again by this one.
    EXPECT_EQ(server.requests().back().header("Authorization"),
              basic_authorization("ada@example.com", "jira-tok"));

    // Project keys are upper case in a reference: "ab-1" is refused.
    auto bad_key = run("jira_issue", {{"key", "ab-1"}});
    EXPECT_EQ(bad_key.exit_code, 1);
    EXPECT_NE(bad_key.out.find("\"code\":\"invalidReference\""), std::string::npos) << bad_key.out;

    EXPECT_EQ(run("disconnect_jira", Json::object()).out, "null\n");
    EXPECT_EQ(lookup("jira"), "");
    auto after = run("jira_projects", Json::object());
    EXPECT_NE(after.out.find("\"code\":\"notConnected\""), std::string::npos) << after.out;
}

TEST_F(AccountCommandsTest, BitbucketAndGitLabConnectedThenListed) {
    server.on("GET", "/bb/user", ScriptedResponse::json(200, {{"display_name", "Ada"}}));
    server.on("GET", "/gl/user", ScriptedResponse::json(200, {{"username", "ada"}}));
    server.on("GET", "/bb/user/workspaces?pagelen=100",
              ScriptedResponse::json(200, {{"values", Json::array({{{"slug", "team"}}})}}));
    server.on("GET", "/bb/repositories/team?role=member&sort=-updated_on&pagelen=100",
              ScriptedResponse::json(
                  200, {{"values", Json::array({{{"full_name", "team/app"}, {"name", "App"}}})}}));
    // Bitbucket needs an e-mail address as well because it is asked with Basic authorization;
    // GitLab manages with the token alone.
    auto bitbucket = run("connect_bitbucket", {{"email", "ada@example.com"}, {"token", "bb-tok"}});
    ASSERT_EQ(bitbucket.exit_code, 0) << bitbucket.out << bitbucket.err;
    EXPECT_EQ(bitbucket.out,
              "{\"email\":\"ada@example.com\",\"displayName\":\"Ada\",\"method\":\"token\"}\n");
    auto gitlab = run("connect_gitlab", {{"token", "gl-tok"}});
    // The scripted user has no "name", so the user name serves as the display name.
    EXPECT_EQ(gitlab.out, "{\"displayName\":\"ada\",\"method\":\"token\"}\n");
    EXPECT_EQ(lookup("bitbucket"), "bb-tok");
    EXPECT_EQ(lookup("gitlab"), "gl-tok");

    auto listed = run("hosted_repositories", {{"forge", "bitbucket"}});
    ASSERT_EQ(listed.exit_code, 0) << listed.out << listed.err;
    // The slug "app" is taken from "team/app", not from the name "App". Fields the forge left out
    // become null, except "private", which is then true.
    EXPECT_EQ(listed.out,
              "[{\"workspace\":\"team\",\"slug\":\"app\",\"name\":\"App\",\"project\":null,"
              "\"updatedAt\":null,\"httpsUrl\":null,\"sshUrl\":null,\"private\":true}]\n");
    EXPECT_EQ(server.requests().back().header("Authorization"),
              basic_authorization("ada@example.com", "bb-tok"));

    // The accounts just connected do not count for another forge.
    auto github = run("hosted_repositories", {{"forge", "github"}});
    EXPECT_NE(github.out.find("\"code\":\"notConnected\""), std::string::npos) << github.out;

    EXPECT_EQ(run("disconnect_bitbucket", Json::object()).out, "null\n");
    EXPECT_EQ(run("disconnect_gitlab", Json::object()).out, "null\n");
    EXPECT_EQ(lookup("bitbucket"), "");
    EXPECT_EQ(lookup("gitlab"), "");
}

TEST_F(AccountCommandsTest, HostedRepositoriesNamesTheForgesItAccepts) {
    // Neither other capitals nor a leading space is forgiven. The last two cases have no string at
    // all.
    for (const Json& args : {Json{{"forge", "GitHub"}}, Json{{"forge", " github"}}, Json::object(),
                             Json{{"forge", 1}}}) {
        SCOPED_TRACE(dump_json(args));
        auto refused = run("hosted_repositories", args);
        EXPECT_EQ(refused.exit_code, 2);
        EXPECT_NE(refused.err.find("`forge`"), std::string::npos) << refused.err;
        // The list of accepted names is expected only when a string was given; for a missing key
        // or a number it is enough that the message names `forge`.
        if (args.contains("forge") && args["forge"].is_string()) {
            EXPECT_NE(refused.err.find("expected one of `bitbucket`, `gitlab`, `github`, `azure`"),
                      std::string::npos)
                << refused.err;
        }
    }
    EXPECT_EQ(server.request_count(), 0u);
}

// Stands outside the fixture because it must also run where no keyring exists. The forge accepts
// the token, so the failure comes from storing it: the session bus address leads to a socket that
// is not there.
TEST(AccountCommandsWithoutSecretStore, FailWithStorageAndNeverShowTheToken) {
    FakeHttpServer server;
    server.on("GET", "/user", ScriptedResponse::json(200, {{"login", "octo"}}));
    TempDir config;
    auto r = fixtures::invoke("connect_github", R"({"token": "ghp_s3cret"})", {},
                              {{"CONFIG_DIR", config.path().string()},
                               {"GITHUB_API_URL", server.base()},
                               {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    auto answer = parse_json_strict(r.out);
    ASSERT_TRUE(answer) << r.out;
    EXPECT_EQ((*answer)["code"], "storage");
    EXPECT_TRUE((*answer)["message"].get<std::string>().starts_with("trousseau du système : "))
        << r.out;
    // Only a part of the token is searched for, so a shortened or partly masked copy containing it
    // would be caught too.
    EXPECT_EQ(r.out.find("s3cret"), std::string::npos);
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos);
    // If the secret cannot be stored, the account is not recorded either; otherwise later runs
    // would find an account without its token.
    EXPECT_FALSE(std::filesystem::exists(config / "atlassian.json"));
}

}  // namespace
}  // namespace wrenlock
