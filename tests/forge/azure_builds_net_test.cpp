/*
 * Runs AzureDevOpsClient against a fake HTTP server to check how builds, commit statuses and
 * timeline records become checks, pipelines and steps. Each test first registers JSON answers
 * under the exact path and query it expects, then calls the client and compares whole values or
 * single fields. The fixture's server and client are shared by the calls within one test, so
 * request counts add up across them. The mapping from status and result words to BuildState is
 * tested on its own, without a server, since the other results build on it.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forge/azure_client.hpp"
#include "support/fake_http_server.hpp"

namespace wrenlock {
namespace {

using fixtures::FakeHttpServer;
using fixtures::ScriptedResponse;

// The token travels as the password of basic credentials, with an empty user name.
const ForgeCredentials kPat = BasicCredentials{"", "pat"};
// Builds of a pull request are found through its merge ref, here refs/pull/17/merge, newest queued
// first.
const std::string kBuilds =
    "/org/proj/_apis/build/builds?branchName=refs/pull/17/merge&queryOrder=queueTimeDescending&"
    "$top=20&api-version=7.1";
const std::string kStatuses =
    "/org/proj/_apis/git/repositories/repo/pullRequests/17/statuses?api-version=7.1";
// Nothing in this query names a repository, so the answer may hold builds of the whole project and
// the client has to filter them itself.
const std::string kRecent =
    "/org/proj/_apis/build/builds?queryOrder=queueTimeDescending&$top=50&api-version=7.1";

// Lists come wrapped in an object under "value"; a bare array would be read as an empty list.
Json values(Json items) {
    return Json{{"value", std::move(items)}};
}

class AzureBuildsTest : public ::testing::Test {
  protected:
    FakeHttpServer server;
    // Must stay below server: members are initialised in declaration order, and this one reads the
    // server's base address.
    AzureDevOpsClient client{AzureDevOpsEndpoints::at(server.base())};

    // The page address expected when a build brings no usable web link of its own.
    std::string results(std::uint64_t id) const {
        return server.url(fmt::format("/org/proj/_build/results?buildId={}", id));
    }
};

TEST(AzureBuildState, StatusAndResultWords) {
    struct Case {
        std::optional<std::string> status;
        std::optional<std::string> result;
        BuildState state;
    };
    // The result counts only once the status is "completed", so a running build with result
    // "failed" is still InProgress. Words are matched with their case: "Failed" and "Completed"
    // are unknown and fall to Pending, as do missing ones.
    const Case cases[] = {
        {"inProgress", "failed", BuildState::InProgress},
        {"cancelling", std::nullopt, BuildState::InProgress},
        {"completed", "succeeded", BuildState::Successful},
        {"completed", "partiallySucceeded", BuildState::Successful},
        {"completed", "succeededWithIssues", BuildState::Successful},
        {"completed", "failed", BuildState::Failed},
        {"completed", "canceled", BuildState::Stopped},
        {"completed", "skipped", BuildState::Stopped},
        {"completed", "abandoned", BuildState::Stopped},
        {"completed", std::nullopt, BuildState::Pending},
        {"completed", "Failed", BuildState::Pending},
        {"Completed", "succeeded", BuildState::Pending},
        {"notStarted", "succeeded", BuildState::Pending},
        {std::nullopt, "succeeded", BuildState::Pending},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(azure_build_state(c.status, c.result), c.state)
            << c.status.value_or("-") << " " << c.result.value_or("-");
    }
}

TEST_F(AzureBuildsTest, ChecksShowEachDefinitionOnceThenTheLatestStatusOfEachContext) {
    // Builds 102 and 101 share definition 12, so only the first listed, the newer, is shown. The
    // entry without an id is dropped before it can claim definition 30, which leaves room for
    // build 42. The text "12" and the fraction 12.0 are not integer ids, so builds 43 and 44 are
    // neither merged with definition 12 nor with each other.
    server.on(
        "GET", kBuilds,
        ScriptedResponse::json(
            200, values({
                     {{"id", 102},
                      {"definition", {{"id", 12}, {"name", "CI"}}},
                      {"buildNumber", "20240301.2"},
                      {"status", "completed"},
                      {"result", "succeeded"},
                      {"queueTime", "2024-03-01T11:00:00Z"},
                      {"finishTime", "2024-03-01T11:05:00Z"}},
                     {{"id", 101},
                      {"definition", {{"id", 12}, {"name", "CI"}}},
                      {"status", "completed"},
                      {"result", "failed"},
                      {"queueTime", "2024-03-01T10:00:00Z"}},
                     {{"definition", {{"id", 30}}}, {"status", "inProgress"}},  // unreadable
                     {{"id", 42},
                      {"definition", {{"id", 30}}},
                      {"status", "inProgress"},
                      {"queueTime", "2024-03-01T09:00:00Z"}},
                     {{"id", 43}, {"definition", {{"id", "12"}}}, {"buildNumber", "nightly-7"}},
                     {{"id", 44}, {"definition", {{"id", 12.0}}}},
                 })));
    // Later entries win: the second "build" status replaces the first. The entry whose context has
    // a genre but no name is dropped.
    server.on("GET", kStatuses,
              ScriptedResponse::json(
                  200, values({
                           {{"context", {{"name", "build"}}},
                            {"state", "pending"},
                            {"creationDate", "2024-03-01T10:00:00Z"}},
                           {{"context", {{"name", "lint"}, {"genre", "continuous-integration"}}},
                            {"state", "Succeeded"},
                            {"description", " style "},
                            {"targetUrl", "http://ci.example/lint"}},
                           {{"context", {{"genre", "x"}}}, {"state", "failed"}},
                           {{"context", {{"name", "build"}}},
                            {"state", "succeeded"},
                            {"targetUrl", "https://ci.example/build/1"},
                            {"creationDate", "2024-03-01T10:00:00Z"},
                            {"updatedDate", "2024-03-01T10:20:30Z"}},
                           {{"context", {{"name", "coverage"}}},
                            {"state", "notApplicable"},
                            {"targetUrl", server.url("/cov")}},
                       })));

    auto checks = client.pull_request_checks(kPat, "org/proj", "repo", 17);
    ASSERT_TRUE(checks.has_value());
    // Builds come first in listing order, then statuses from the last listed to the first. Build
    // 102 takes its finish time, 11:05:00 or 1709291100, over its queue time, while build 42 has
    // just the queue time. In the same way the "build" status takes updatedDate, 10:20:30 or
    // 1709288430, over creationDate. The lint status loses its plain http link, and its
    // capitalised "Succeeded" reads as Pending.
    const std::vector<StatusCheck> expected = {
        {"build:CI", "CI 20240301.2", BuildState::Successful, std::nullopt, results(102),
         1709291100},
        {"build:Build", "Build #42", BuildState::InProgress, std::nullopt, results(42), 1709283600},
        {"build:Build", "Build nightly-7", BuildState::Pending, std::nullopt, results(43),
         std::nullopt},
        {"build:Build", "Build #44", BuildState::Pending, std::nullopt, results(44), std::nullopt},
        {"status:coverage", "coverage", BuildState::Stopped, std::nullopt, server.url("/cov"),
         std::nullopt},
        {"status:build", "build", BuildState::Successful, std::nullopt,
         "https://ci.example/build/1", 1709288430},
        {"status:continuous-integration/lint", "lint", BuildState::Pending, "style", std::nullopt,
         std::nullopt},
    };
    EXPECT_EQ(*checks, expected);
    EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(AzureBuildsTest, ChecksNeedBothListings) {
    // This answer serves both calls below, while each statuses answer is meant for one call.
    server.on("GET", kBuilds, ScriptedResponse::json(200, values(Json::array())));
    server.once("GET", kStatuses, ScriptedResponse::json(200, values(Json::array())));
    auto none = client.pull_request_checks(kPat, "org/proj", "repo", 17);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());

    // Builds were readable, yet the refused statuses fail the whole call instead of giving a
    // partial list.
    server.once("GET", kStatuses, ScriptedResponse::empty(403));
    EXPECT_EQ(client.pull_request_checks(kPat, "org/proj", "repo", 17).error(),
              ForgeHttpError::forbidden());

    // A second server starts its request count at zero, so the count of 1 below proves that the
    // statuses are not asked for once the builds have failed.
    FakeHttpServer s;
    AzureDevOpsClient azure{AzureDevOpsEndpoints::at(s.base())};
    s.on("GET", kBuilds, ScriptedResponse::empty(429));
    EXPECT_EQ(azure.pull_request_checks(kPat, "org/proj", "repo", 17).error(),
              ForgeHttpError::rate_limited());
    EXPECT_EQ(s.request_count(), 1u);
}

TEST_F(AzureBuildsTest, BuildsAsPipelines) {
    struct Case {
        Json build;
        std::optional<std::string> branch;
        std::optional<std::uint64_t> pull_request;
        std::optional<std::uint64_t> duration;
    };
    const Json times = {{"startTime", "2024-03-01T10:00:00Z"},
                        {"finishTime", "2024-03-01T10:05:30Z"}};
    // Takes the build by value, so the caller's JSON is unchanged. The added times span 10:00:00
    // to 10:05:30, which is 330 seconds.
    auto with_times = [&](Json build) {
        build.update(times);
        return build;
    };
    // A pull request build takes its number from the ref and its branch from the trigger info, and
    // has no branch when that is missing. "+18" still reads as 18, but "abc" is no number, so the
    // whole ref is kept as the branch. A duration needs a completed build whose finish is not
    // before its start.
    const Case cases[] = {
        {{{"sourceBranch", "refs/pull/17/merge"},
          {"triggerInfo", {{"pr.sourceBranch", "refs/heads/topic"}}}},
         "topic",
         17,
         std::nullopt},
        // The trigger key holds a dot; a nested object of that path is something else.
        {{{"sourceBranch", "refs/pull/+18/merge"},
          {"triggerInfo", {{"pr", {{"sourceBranch", "refs/heads/wrong"}}}}}},
         std::nullopt,
         18,
         std::nullopt},
        {{{"sourceBranch", "refs/pull/abc/merge"}},
         "refs/pull/abc/merge",
         std::nullopt,
         std::nullopt},
        {{{"sourceBranch", "refs/heads/main"}}, "main", std::nullopt, std::nullopt},
        {with_times({{"status", "completed"}, {"result", "failed"}}), std::nullopt, std::nullopt,
         330},
        {with_times({{"status", "inProgress"}}), std::nullopt, std::nullopt, std::nullopt},
        {{{"status", "completed"},
          {"result", "succeeded"},
          {"startTime", "2024-03-01T10:05:30Z"},
          {"finishTime", "2024-03-01T10:00:00Z"}},
         std::nullopt,
         std::nullopt,
         std::nullopt},
    };
    Json builds = Json::array();
    for (const auto& c : cases) {
        Json build = c.build;
        // Ids run from 1 in case order, so the case at index i is expected as pipeline i + 1.
        build["id"] = builds.size() + 1;
        builds.push_back(build);
    }
    server.on("GET", kRecent, ScriptedResponse::json(200, values(builds)));
    auto pipelines = client.recent_pipelines(kPat, "org/proj", "repo");
    ASSERT_TRUE(pipelines.has_value());
    // Stops the test on a count mismatch, because the loop below indexes both lists together.
    ASSERT_EQ(pipelines->size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Pipeline& p = pipelines->at(i);
        EXPECT_EQ(p.id, std::to_string(i + 1));
        EXPECT_EQ(p.branch, cases[i].branch) << cases[i].build.dump();
        EXPECT_EQ(p.pull_request, cases[i].pull_request) << cases[i].build.dump();
        EXPECT_EQ(p.duration_seconds, cases[i].duration) << cases[i].build.dump();
        EXPECT_EQ(p.url, results(i + 1));
    }
}

TEST_F(AzureBuildsTest, RecentPipelinesKeepThisRepositoryAndUnnamedOnes) {
    // Repository names are compared without regard to case, so "REPO" stays, while "other" and
    // "repö" go. Builds that name no repository are kept, except -6, whose negative id makes it
    // unreadable.
    server.on(
        "GET", kRecent,
        ScriptedResponse::json(
            200,
            values({{{"id", 1}, {"repository", {{"name", "repo"}}}},
                    {{"id", 2}, {"repository", {{"name", "other"}}}},
                    {{"id", 3}, {"repository", {{"name", "REPO"}}}},
                    {{"id", 4}},
                    {{"id", 5}, {"repository", {{"name", "repö"}}}},
                    {{"id", -6}},
                    {{"id", 7},
                     {"definition", {{"name", "CI"}}},
                     {"buildNumber", "7.1"},
                     {"queueTime", "2024-03-01T10:20:30Z"},
                     {"_links", {{"web", {{"href", "https://dev.example/b/7"}}}}}},
                    {{"id", 8}, {"_links", {{"web", {{"href", "http://dev.example/b/8"}}}}}}})));
    auto pipelines = client.recent_pipelines(kPat, "org/proj", "repo");
    ASSERT_TRUE(pipelines.has_value());
    std::vector<std::string> ids;
    for (const auto& p : *pipelines) ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "3", "4", "7", "8"}));
    // With no status the state is Pending, and 10:20:30 of queueTime gives 1709288430. The https
    // web link is taken as it stands.
    EXPECT_EQ(pipelines->at(3), (Pipeline{"7",
                                          7,
                                          "CI",
                                          "7.1",
                                          std::nullopt,
                                          BuildState::Pending,
                                          std::nullopt,
                                          1709288430,
                                          std::nullopt,
                                          "https://dev.example/b/7",
                                          {}}));
    // Build 8 has a plain http web link, so the address built from its id is used instead.
    EXPECT_EQ(pipelines->at(4).url, results(8));
}

TEST_F(AzureBuildsTest, PipelineDetailReadsOneBuild) {
    server.on(
        "GET", "/org/proj/_apis/build/builds/42?api-version=7.1",
        ScriptedResponse::json(200, {{"id", 42}, {"status", "completed"}, {"result", "canceled"}}));
    auto pipeline = client.pipeline_detail(kPat, "org/proj", "repo", "42");
    ASSERT_TRUE(pipeline.has_value());
    EXPECT_EQ(pipeline->state, BuildState::Stopped);
    EXPECT_EQ(pipeline->url, results(42));
    // Steps come from the timeline, which this call does not request.
    EXPECT_TRUE(pipeline->steps.empty());

    // The id is text from the caller, so its space has to be encoded in the path. The answer lacks
    // an id and is reported as unreadable even though the status is 200.
    server.on("GET", "/org/proj/_apis/build/builds/4%202?api-version=7.1",
              ScriptedResponse::json(200, {{"status", "completed"}}));
    EXPECT_EQ(client.pipeline_detail(kPat, "org/proj", "repo", "4 2").error(),
              ForgeHttpError::service("réponse illisible du service"));
}

TEST_F(AzureBuildsTest, TimelineJobsOrderedByStartThenOrder) {
    const std::string timeline = "/org/proj/_apis/build/builds/42/timeline?api-version=7.1";
    // Only records of type Job become steps, and the type is trimmed first, so " Job " counts
    // while Stage, Task and untyped records do not. The huge order value does not fit a signed
    // 64-bit integer and must not break the parsing.
    server.on(
        "GET", timeline,
        ScriptedResponse::json(
            200,
            {{"records",
              Json::array({
                  {{"type", "Stage"}, {"name", "stage"}, {"startTime", "2024-03-01T09:00:00Z"}},
                  {{"type", "Job"}, {"name", "waiting"}, {"order", 0}},
                  {{"type", "Job"},
                   {"name", "second"},
                   {"order", 2},
                   {"state", "completed"},
                   {"result", "succeeded"},
                   {"startTime", "2024-03-01T10:00:00Z"},
                   {"finishTime", "2024-03-01T10:01:00Z"}},
                  {{"type", "Job"},
                   {"order", 1},
                   {"state", "inProgress"},
                   {"startTime", "2024-03-01T10:00:00Z"},
                   {"finishTime", "2024-03-01T10:00:30Z"}},
                  {{"type", "Task"}, {"name", "task"}},
                  {{"type", "Job"},
                   {"name", "early"},
                   {"order", 18446744073709551615u},
                   {"startTime", "2024-03-01T09:59:00Z"}},
                  {{"type", " Job "}, {"name", "trimmed type"}, {"order", -1}},
                  {{"name", "untyped"}},
              })}}));
    auto steps = client.pipeline_steps(kPat, "org/proj", "ignored", "42");
    ASSERT_TRUE(steps.has_value());
    // Start time decides first, then order: the two jobs of 10:00:00 come as 1 and 2. Jobs that
    // have not started go last, where order -1 precedes 0. A job without a name is called "Job",
    // and its 30 seconds are given although it is still in progress, unlike the duration of a
    // pipeline.
    EXPECT_EQ(*steps,
              (std::vector<PipelineStep>{{"early", BuildState::Pending, std::nullopt},
                                         {"Job", BuildState::InProgress, 30},
                                         {"second", BuildState::Successful, 60},
                                         {"trimmed type", BuildState::Pending, std::nullopt},
                                         {"waiting", BuildState::Pending, std::nullopt}}));

    // An answer without "records" means no steps, not an error.
    server.once("GET", timeline, ScriptedResponse::json(200, {{"count", 0}}));
    EXPECT_TRUE(client.pipeline_steps(kPat, "org/proj", "ignored", "42")->empty());
}

}  // namespace
}  // namespace wrenlock
