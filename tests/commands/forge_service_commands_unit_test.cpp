/*
 * Runs the hosted-repository commands in process with JSON argument text and checks which stage
 * stops each call. The fixture's service gets an empty environment map and a temporary config
 * directory, so a call with good arguments ends at the missing account. `call` parses the text and
 * runs the command, and `outcome` folds the answer into a short string to compare. Arguments are
 * joined from JSON fragments, so braces have to balance across the pieces.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "forge/forge_service.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

// The hosted-repository commands through the real table with a ForgeService and no account:
// what decoding refuses is the table's rejection, what the checks refuse is invalidReference,
// and valid arguments reach the account look-up (notConnected), never the network.
class HostedCommands : public ::testing::Test {
  protected:
    // The comma expression registers the service first and then yields the registry as the table's
    // first argument. Members are initialised in declaration order, so `config_` and `services_`
    // have to stay declared above `table_`, whose initialiser uses both.
    HostedCommands()
        : services_(std::make_shared<ServiceRegistry>()),
          table_((services_->add(std::make_shared<ForgeService>(EnvironmentMap{}, config_.path())),
                  services_),
                 std::make_shared<Sink>(), command_rows()) {}

    // The call with `args` as the front end writes them (strict JSON text).
    CallAnswer call(const std::string& name, const std::string& args) {
        // A parse failure is recorded but doesn't stop the helper, which then calls with a default
        // `Json`; ASSERT macros can't be used in a function that returns a value.
        auto payload = parse_json_strict(args);
        EXPECT_TRUE(payload) << args;
        return table_.call(name, payload ? *payload : Json());
    }
    std::string outcome(const std::string& name, const std::string& args) {
        auto answer = call(name, args);
        switch (answer.kind) {
            case CallAnswer::Kind::Resolved:
                return "resolved";
            case CallAnswer::Kind::Failed:
                return answer.value.value("code", "");
            case CallAnswer::Kind::Rejected:
                return "rejected";
        }
        return "";
    }

    struct Sink : EventSink {
        void emit(std::string_view, const Json&) override {}
    };
    fixtures::TempDir config_;
    std::shared_ptr<ServiceRegistry> services_;
    CommandTable table_;
};

// Object members without the enclosing braces, so that a test can append more members before
// closing the object.
const std::string kRepo = R"("forge":"github","workspace":"octo","slug":"app")";
// Left without its closing brace so that `draft` can be appended; the tests add the `}`
// themselves.
const std::string kForm =
    R"({"title":"T","description":"","sourceBranch":"f","destinationBranch":"main",)"
    R"("reviewers":[],"closeSourceBranch":false)";

TEST_F(HostedCommands, ForgeNamesAreExact) {
    for (const char* forge : {R"("GitHub")", R"(" github")", R"("github ")", R"(2)", R"(null)"}) {
        SCOPED_TRACE(forge);
        auto answer = call("recent_pipelines", std::string(R"({"forge":)") + forge +
                                                   R"(,"workspace":"octo","slug":"app"})");
        ASSERT_EQ(answer.kind, CallAnswer::Kind::Rejected);
        const auto text = answer.value.get<std::string>();
        EXPECT_TRUE(text.starts_with("invalid args `forge` for command `recent_pipelines`: "))
            << text;
        // The list of accepted names is expected only for string values; `2` and `null` are
        // rejected with the same prefix, and their ending isn't checked.
        if (std::string_view(forge).starts_with("\"")) {
            EXPECT_TRUE(text.ends_with("expected one of `bitbucket`, `gitlab`, `github`, `azure`"))
                << text;
        }
    }
    auto missing = call("recent_pipelines", R"({"workspace":"octo","slug":"app"})");
    ASSERT_EQ(missing.kind, CallAnswer::Kind::Rejected);
    EXPECT_NE(missing.value.get<std::string>().find("missing required key forge"),
              std::string::npos);
    EXPECT_EQ(outcome("recent_pipelines", "{" + kRepo + "}"), "notConnected");
}

TEST_F(HostedCommands, PullRequestNumberIsAnExactUnsigned64BitInteger) {
    // The number is spliced in as raw JSON text. 18446744073709551615 is 2^64-1, the largest
    // accepted value, and one more is rejected; `1.0` and `1e3` have whole values but are refused
    // for how they are written. Zero passes too.
    const std::pair<const char*, const char*> cases[] = {
        {"-1", "rejected"},
        {"2.5", "rejected"},
        {"1e3", "rejected"},
        {"1.0", "rejected"},
        {"18446744073709551616", "rejected"},
        {"\"3\"", "rejected"},
        {"0", "notConnected"},
        {"18446744073709551615", "notConnected"},
    };
    for (const auto& [number, expected] : cases) {
        SCOPED_TRACE(number);
        EXPECT_EQ(
            outcome("pull_request_statuses", "{" + kRepo + R"(,"pullRequest":)" + number + "}"),
            expected);
        EXPECT_EQ(outcome("pull_request_builds",
                          "{" + kRepo + R"(,"pullRequest":)" + number + R"(,"branch":"main"})"),
                  expected);
    }
    // `branch` is read after `pullRequest`.
    auto answer = call("pull_request_builds", "{" + kRepo + R"(,"pullRequest":-1})");
    EXPECT_NE(answer.value.get<std::string>().find("`pullRequest`"), std::string::npos);
}

TEST_F(HostedCommands, EveryCommandChecksBeforeLookingForTheAccount) {
    // Each second element is the text that follows the repository members, beginning with a comma,
    // or empty where the command needs nothing more.
    const std::vector<std::pair<std::string, std::string>> commands = {
        {"pull_requests", ""},
        {"create_pull_request", R"(,"pullRequest":)" + kForm + "}"},
        {"pull_request_statuses", R"(,"pullRequest":1)"},
        {"pull_request_builds", R"(,"pullRequest":1,"branch":"main")"},
        {"recent_pipelines", ""},
        {"pipeline_detail", R"(,"pipeline":"12")"},
        {"pipeline_steps", R"(,"pipeline":"12")"},
        {"default_reviewers", ""},
        {"workspace_members", ""},
    };
    for (const auto& [name, rest] : commands) {
        SCOPED_TRACE(name);
        EXPECT_EQ(outcome(name, "{" + kRepo + rest + "}"), "notConnected");
        EXPECT_EQ(outcome(name, R"({"forge":"github","workspace":"","slug":"app")" + rest + "}"),
                  "invalidReference");
        EXPECT_EQ(
            outcome(name, R"({"forge":"github","workspace":"octo","slug":"a b")" + rest + "}"),
            "invalidReference");
        // Without `slug` decoding fails, whereas the empty workspace and the slug with a space
        // decode and fail the later check.
        EXPECT_EQ(outcome(name, R"({"forge":"github","workspace":"octo"})"), "rejected");
    }
    EXPECT_FALSE(std::filesystem::exists(config_ / "atlassian.json"));
}

TEST_F(HostedCommands, OwnArgumentsAreCheckedBeforeTheAccount) {
    // `12` passes in the test above, so a leading zero and a bare zero are what is refused here;
    // the repository is valid, so the code can't come from it.
    EXPECT_EQ(outcome("pipeline_detail", "{" + kRepo + R"(,"pipeline":"012"})"),
              "invalidReference");
    EXPECT_EQ(outcome("pipeline_steps", "{" + kRepo + R"(,"pipeline":"0"})"), "invalidReference");
    EXPECT_EQ(
        outcome("create_pull_request",
                "{" + kRepo + R"(,"pullRequest":)" +
                    R"({"title":" ","description":"","sourceBranch":"f",)" +
                    R"("destinationBranch":"main","reviewers":[],"closeSourceBranch":false}})"),
        "invalidReference");
}

TEST_F(HostedCommands, DraftIsABooleanOrAbsent) {
    // An empty fragment leaves the key out, which is accepted, while an explicit null is not
    // treated as absent.
    const std::pair<const char*, const char*> cases[] = {
        {"", "notConnected"},
        {R"(,"draft":true)", "notConnected"},
        {R"(,"draft":false)", "notConnected"},
        {R"(,"draft":null)", "rejected"},
        {R"(,"draft":"yes")", "rejected"},
    };
    for (const auto& [draft, expected] : cases) {
        SCOPED_TRACE(draft);
        EXPECT_EQ(outcome("create_pull_request",
                          "{" + kRepo + R"(,"pullRequest":)" + kForm + draft + "}}"),
                  expected);
    }
}

}  // namespace
}  // namespace wrenlock
