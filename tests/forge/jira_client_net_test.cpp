/*
 * Tests the Jira client's requests and its reading of answers against a fake HTTP server. The same
 * calls run with two kinds of access: an e-mail and API token sent straight to the site, and a
 * bearer token sent through the gateway with a cloud id. The path and header depend on that
 * choice, while links to issues use the site's address in both cases.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forge/jira_client.hpp"
#include "support/fake_http_server.hpp"

namespace wrenlock {
namespace {

using fixtures::FakeHttpServer;
using fixtures::ScriptedResponse;

// Part of every issue target below; a change in the fields the client asks for, or in their order,
// has to be made here too.
const std::string kFields = "?fields=summary,description,status,issuetype,priority,assignee,parent";

class JiraClientTest : public ::testing::Test {
  protected:
    // Comes first because the client and the token access take their addresses from it.
    FakeHttpServer server;
    JiraClient client{server.url("/gateway")};
    // A token connection to a site with a context path.
    JiraAccess token{server.url("/jira"), std::nullopt,
                     BasicCredentials{"ada@example.com", "api-token"}};
    // The blank and the slash in the cloud id show that it is encoded as one path segment: "cloud
    // id/1" becomes cloud%20id%2F1.
    JiraAccess browser{"https://team.example.net", std::string("cloud id/1"),
                       BearerCredentials{"access"}};
};

TEST_F(JiraClientTest, ApiBaseIsTheSiteOrTheGatewayRoute) {
    EXPECT_EQ(client.jira_api_base(token), server.url("/jira"));
    EXPECT_EQ(client.jira_api_base(browser), server.url("/gateway/ex/jira/cloud%20id%2F1"));
}

TEST_F(JiraClientTest, MyselfNamesTheAccount) {
    const std::string site_target = "/jira/rest/api/3/myself";
    const std::string cloud_target = "/gateway/ex/jira/cloud%20id%2F1/rest/api/3/myself";
    // Two answers for the same target are used in the order they were added, so the first call
    // gets the name and the second the empty one.
    server.once("GET", site_target, ScriptedResponse::json(200, {{"displayName", " Ada L "}}));
    server.once("GET", site_target, ScriptedResponse::json(200, {{"displayName", ""}}));
    server.once("GET", cloud_target, ScriptedResponse::json(200, {{"accountId", "x"}}));
    server.once("GET", cloud_target, ScriptedResponse::empty(401));

    EXPECT_EQ(client.myself(token), "Ada L");
    EXPECT_EQ(server.requests().at(0).header("Authorization"),
              basic_authorization("ada@example.com", "api-token"));
    // An empty name gives way to the e-mail of the credentials. A bearer token has none, so the
    // next check expects a fixed label.
    EXPECT_EQ(client.myself(token), "ada@example.com");
    EXPECT_EQ(client.myself(browser), "Compte Atlassian");
    EXPECT_EQ(server.requests().at(2).header("Authorization"), "Bearer access");
    EXPECT_EQ(client.myself(browser).error(), ForgeHttpError::unauthorized());
    // One request per call: the refused one is not tried again.
    EXPECT_EQ(server.request_count(), 4u);
}

TEST_F(JiraClientTest, IssueFieldsAndCategory) {
    // A small document tree rather than a string, so this also covers its conversion to the text
    // "Steps".
    const Json description = {
        {"type", "doc"},
        {"content",
         {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", "Steps"}}}}}}}};
    server.on(
        "GET", "/jira/rest/api/3/issue/ABC-12" + kFields,
        ScriptedResponse::json(
            200,
            {{"key", "ABC-12"},
             {"fields",
              {{"summary", " Crash "},
               {"description", description},
               {"status", {{"name", "En cours"}, {"statusCategory", {{"key", "indeterminate"}}}}},
               {"issuetype", {{"name", "Bug"}}},
               {"priority", {{"name", "High"}}},
               {"assignee", {{"displayName", "Bob"}}},
               {"parent", {{"key", "ABC-1"}, {"fields", {{"summary", "Epic"}}}}}}}}));
    auto issue = client.issue(token, "ABC-12");
    ASSERT_TRUE(issue.has_value());
    EXPECT_EQ(*issue, (JiraIssue{"ABC-12", "Crash", "Steps", "En cours",
                                 JiraIssueCategory::InProgress, "Bug", "High", "Bob",
                                 JiraParent{"ABC-1", "Epic"}, server.url("/jira/browse/ABC-12")}));

    const std::pair<Json, JiraIssueCategory> categories[] = {
        {"new", JiraIssueCategory::ToDo},
        {"done", JiraIssueCategory::Done},
        {"Done", JiraIssueCategory::ToDo},
        {nullptr, JiraIssueCategory::ToDo},
    };
    for (const auto& [key, category] : categories) {
        server.once("GET", "/jira/rest/api/3/issue/ABC-13" + kFields,
                    ScriptedResponse::json(
                        200, {{"fields", {{"status", {{"statusCategory", {{"key", key}}}}}}}}));
        EXPECT_EQ(client.issue(token, "ABC-13")->category, category) << key.dump();
    }
}

TEST_F(JiraClientTest, MissingFieldsTakeTheirDefaults) {
    const std::string target = "/gateway/ex/jira/cloud%20id%2F1/rest/api/3/issue/ABC-7" + kFields;
    // Four answers with nothing usable: empty, blank key with wrong fields, blank parent key with
    // a number as priority name, and an array instead of an object. Each must give the same issue,
    // with the key that was asked for, and not an error.
    const Json answers[] = {
        Json::object(),
        {{"key", "  "}, {"fields", "not an object"}},
        {{"key", "ABC-7"}, {"fields", {{"parent", {{"key", " "}}}, {"priority", {{"name", 1}}}}}},
        Json::array(),
    };
    for (const Json& answer : answers) {
        server.once("GET", target, ScriptedResponse::json(200, answer));
        auto issue = client.issue(browser, "ABC-7");
        ASSERT_TRUE(issue.has_value()) << answer.dump();
        EXPECT_EQ(*issue,
                  (JiraIssue{"ABC-7", "", "", "", JiraIssueCategory::ToDo, "", std::nullopt,
                             std::nullopt, std::nullopt, "https://team.example.net/browse/ABC-7"}))
            << answer.dump();
    }

    // A key the link cannot carry as it is gives way to the key asked for.
    server.once("GET", target,
                ScriptedResponse::json(
                    200, {{"key", "ABC-7/../../x"}, {"fields", {{"parent", {{"key", "ABC-1"}}}}}}));
    auto odd = client.issue(browser, "ABC-7");
    ASSERT_TRUE(odd.has_value());
    // The key is passed on as received, but the link is built from ABC-7, so the extra path parts
    // cannot redirect it. A parent without fields keeps its key and gets an empty summary.
    EXPECT_EQ(odd->key, "ABC-7/../../x");
    EXPECT_EQ(odd->url, "https://team.example.net/browse/ABC-7");
    EXPECT_EQ(odd->parent, (JiraParent{"ABC-1", ""}));

    server.once("GET", target, ScriptedResponse::empty(404));
    EXPECT_EQ(client.issue(browser, "ABC-7").error(), ForgeHttpError::not_found());
}

TEST_F(JiraClientTest, LongDescriptionsAreCutOnTheWay) {
    // One character over the limit: the client returns the first 4000 and an ellipsis, so callers
    // need not shorten the text themselves.
    std::string long_text(4001, 'x');
    server.on("GET", "/jira/rest/api/3/issue/ABC-9" + kFields,
              ScriptedResponse::json(200, {{"fields", {{"description", long_text}}}}));
    auto issue = client.issue(token, "ABC-9");
    ASSERT_TRUE(issue.has_value());
    EXPECT_EQ(issue->description, std::string(4000, 'x') + "\u2026");
}

}  // namespace
}  // namespace wrenlock
