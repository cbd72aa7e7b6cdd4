#include <gtest/gtest.h>

#include <filesystem>

#include "core/json.hpp"
#include "support/fake_http_server.hpp"
#include "support/fixtures.hpp"
#include "support/keyring.hpp"

namespace wrenlock {
namespace {

using testing::FakeHttpServer;
using testing::ScriptedResponse;
using testing::TempDir;

// The account commands through the harness, with the test keyring and fake services.
class AccountCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override { WRENLOCK_REQUIRE_KEYRING(); }

    testing::EnvPairs env() const {
        return {{"CONFIG_DIR", config.path().string()},
                {"SECRET_SERVICE", store},
                {"GITHUB_API_URL", server.base()},
                {"AZURE_DEVOPS_API_URL", server.base() + "/azure"}};
    }
    testing::CommandResult run(const std::string& command, const Json& args,
                               testing::EnvPairs extra = {}) const {
        auto e = env();
        e.insert(e.end(), extra.begin(), extra.end());
        return testing::invoke(command, dump_json(args), {}, e);
    }
    std::string lookup(const std::string& user) const {
        return testing::run_command({"secret-tool", "lookup", "service", store, "username", user})
            .out;
    }
    std::filesystem::path settings_file() const { return config / "atlassian.json"; }

    FakeHttpServer server;
    TempDir config;
    const std::string store = testing::unique_secret_service("commands");
};

TEST_F(AccountCommandsTest, GitHubTokenConnection) {
    server.on("GET", "/user", ScriptedResponse::json(200, {{"login", "octo"}}));
    auto refused = run("connect_github", {{"token", "a b"}});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out,
              "{\"code\":\"invalidAccount\",\"message\":\"l'adresse e-mail ou le jeton est "
              "invalide\"}\n");
    EXPECT_EQ(server.request_count(), 0u);

    auto connected = run("connect_github", {{"token", " ghp_token "}});
    ASSERT_EQ(connected.exit_code, 0) << connected.out << connected.err;
    EXPECT_EQ(connected.out, "{\"displayName\":\"octo\",\"method\":\"token\"}\n");
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer ghp_token");
    EXPECT_EQ(lookup("github"), "ghp_token");
    EXPECT_NE(testing::read_file(settings_file())
                  .find("\"github\": {\n    \"displayName\": "
                        "\"octo\",\n    \"method\": \"apiToken\""),
              std::string::npos);

    auto disconnected = run("disconnect_github", Json::object());
    EXPECT_EQ(disconnected.exit_code, 0);
    EXPECT_EQ(disconnected.out, "null\n");
    EXPECT_EQ(lookup("github"), "");
    EXPECT_EQ(testing::read_file(settings_file()).find("github"), std::string::npos);

    auto missing = run("connect_github", Json::object());
    EXPECT_EQ(missing.exit_code, 2);
}

TEST_F(AccountCommandsTest, AzureTokenConnection) {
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
    auto choose = run("choose_azure_organization", {{"name", "org"}});
    EXPECT_EQ(choose.exit_code, 1);
    EXPECT_NE(choose.out.find("\"code\":\"notConnected\""), std::string::npos) << choose.out;
    auto complete = run("complete_github_authorization", Json::object());
    EXPECT_EQ(complete.exit_code, 1);
    EXPECT_NE(complete.out.find("\"code\":\"cancelled\""), std::string::npos) << complete.out;
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
    // Disconnecting with nothing connected still writes the file.
    EXPECT_EQ(run("disconnect_github", Json::object()).out, "null\n");
    EXPECT_TRUE(std::filesystem::exists(settings_file()));
}

TEST(AccountCommandsWithoutSecretStore, FailWithStorageAndNeverShowTheToken) {
    FakeHttpServer server;
    server.on("GET", "/user", ScriptedResponse::json(200, {{"login", "octo"}}));
    TempDir config;
    auto r = testing::invoke("connect_github", R"({"token": "ghp_s3cret"})", {},
                             {{"CONFIG_DIR", config.path().string()},
                              {"GITHUB_API_URL", server.base()},
                              {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    auto answer = parse_json_strict(r.out);
    ASSERT_TRUE(answer) << r.out;
    EXPECT_EQ((*answer)["code"], "storage");
    EXPECT_TRUE((*answer)["message"].get<std::string>().starts_with("trousseau du système : "))
        << r.out;
    EXPECT_EQ(r.out.find("s3cret"), std::string::npos);
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(config / "atlassian.json"));
}

}  // namespace
}  // namespace wrenlock
