/*
 * Runs the harness as a child process and checks what it prints and how it exits. One test feeds a
 * whole batch on standard input, with a scripted local HTTP server answering for Azure, and checks
 * the order in which answers and events come out. The other passes build files through
 * --forge-build and checks which are refused and what the refusal says. Each run gets a CONFIG_DIR
 * in a temporary folder, so the runs share no configuration with the user.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/fake_http_server.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using namespace std::chrono_literals;
using fixtures::FakeHttpServer;
using fixtures::ScriptedResponse;
using fixtures::TempDir;

// Splits at newlines and parses each piece; a last line without a newline still counts. A piece
// that does not parse fails the test but is left out of the result, so the caller's size check
// also notices it.
std::vector<Json> json_lines(const std::string& text) {
    std::vector<Json> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        auto parsed = parse_json_strict(text.substr(start, end - start));
        EXPECT_TRUE(parsed) << text.substr(start, end - start);
        if (parsed) out.push_back(*parsed);
        start = end + 1;
    }
    return out;
}

TEST(InvokeBatch, CallsWithAnIdRunWhileTheBatchReadsOn) {
    FakeHttpServer server;
    auto slow = ScriptedResponse::empty(401);
    // The delay keeps the call with the id "slow" pending while the four lines after it are read
    // and answered, which is why its answer is expected last.
    slow.delay = 1000ms;
    server.on("GET", "/azure/org/_apis/connectionData", slow);
    TempDir config;
    const std::string calls =
        R"({"command": "connect_azure", "args": {"organization": "org", "token": "t"}, "id": "slow"})"
        "\n"
        R"({"command": "complete_github_authorization"})"
        "\n"
        R"({"emit": "working-tree-changed", "payload": "/repo"})"
        "\n"
        R"({"emit": "deep-link://new-url", "payload": ["wrenlock://oauth/callback?code=c"]})"
        "\n"
        R"({"command": "ping", "id": "p"})"
        "\n";
    const auto r =
        fixtures::run_command({fixtures::invoke_path(), "--events", "--batch"}, std::nullopt,
                              {{"CONFIG_DIR", config.path().string()},
                               {"AZURE_DEVOPS_API_URL", server.base() + "/azure"}},
                              calls);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = json_lines(r.out);
    // Five input lines give six output lines: working-tree-changed yields both an event line and
    // an "emitted" line, the other four one line each.
    ASSERT_EQ(lines.size(), 6u) << r.out;
    // This call has no id, so its answer carries none and comes before those of the lines after
    // it. No sign-in was begun in this batch, hence "cancelled".
    EXPECT_EQ(lines[0]["error"]["code"], "cancelled");
    EXPECT_FALSE(lines[0].contains("id"));
    EXPECT_EQ(dump_json(lines[1]), R"({"event":"working-tree-changed","payload":"/repo"})");
    EXPECT_EQ(lines[2]["emitted"], "working-tree-changed");
    // A deep link reaches the back end only: no event line.
    EXPECT_EQ(lines[3]["emitted"], "deep-link://new-url");
    EXPECT_EQ(lines[4]["rejected"], "Command ping not found");
    EXPECT_EQ(lines[4]["id"], "p");
    // The started call answers when it ends, before the batch exits.
    EXPECT_EQ(lines[5]["error"]["code"], "unauthorized");
    EXPECT_EQ(lines[5]["id"], "slow");
    EXPECT_GE(lines[5]["ms"].get<long>(), 1000);
}

TEST(InvokeForgeBuild, RefusedFilesNameTheMemberNeverTheValue) {
    TempDir dir;
    // Each pair is a file's content and the text its refusal must contain. The VALUE markers let
    // one search of the error output show whether a value was repeated there.
    const std::pair<std::string, std::string> refused[] = {
        {R"({"githubClientId": "VALUE-1", "bogus": "VALUE-2"})", "\"bogus\""},
        {R"({"azureClientId": 42})", "\"azureClientId\""},
        {R"({"gitlabWebUrl": "https://gitlab.example/VALUE-3"})", "\"gitlabWebUrl\""},
        {R"({"atlassianGatewayUrl": "http://127.0.0.1/VALUE-4"})", "\"atlassianGatewayUrl\""},
        {R"(["VALUE-5"])", "one JSON object"},
        {R"({"relayUrl": "VALUE-6")", "one JSON object"},
    };
    for (const auto& [content, named] : refused) {
        SCOPED_TRACE(content);
        const auto file = dir / "build.json";
        fixtures::write_file(file, content);
        auto r = fixtures::invoke("disconnect_github", "{}", {"--forge-build", file.string()},
                                  {{"CONFIG_DIR", dir.path().string()}});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("VALUE"), std::string::npos) << r.err;
        // Nothing ran.
        EXPECT_FALSE(std::filesystem::exists(dir / "atlassian.json"));
    }
    fixtures::write_file(dir / "build.json",
                         R"({"githubClientId": "gh", "relayUrl": "http://localhost/relay",
                            "bitbucketWebUrl": "http://127.0.0.1:4000/bb"})");
    auto r = fixtures::invoke("complete_github_authorization", "{}",
                              {"--forge-build", (dir / "build.json").string()},
                              {{"CONFIG_DIR", dir.path().string()}});
    // Exit code 1 is the command's own error, so this build file was accepted and the command ran;
    // a refused file gives 2, as above.
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.out.find("cancelled"), std::string::npos);
}

}  // namespace
}  // namespace wrenlock
