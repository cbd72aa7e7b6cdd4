/*
 * Checks how the GitLab client turns API answers into the program's own forge types, by running it
 * against a fake HTTP server in the same process. A test scripts answers for exact method and
 * target strings, calls one client operation, then compares the converted result or the error and
 * often the log of requests as well. Because targets are matched with their query string, the
 * scripted paths also pin down paging, sorting and escaping. Most tests share one server and
 * client from the fixture. Loops that need a clean request count or a fresh set of answers build
 * their own pair for each case.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "forge/gitlab_client.hpp"
#include "support/fake_http_server.hpp"

namespace wrenlock {
namespace {

using fixtures::FakeHttpServer;
using fixtures::RecordedRequest;
using fixtures::ScriptedResponse;

// Passed to the read and create calls; the account test checks that it reaches the wire as a
// Bearer Authorization header.
const ForgeCredentials kToken = BearerCredentials{"glpat"};
// Workspace "group/sub" and slug "app" joined into one path, with both slashes escaped as %2F so
// that the whole project path fills a single URL segment.
const std::string kProject = "/api/v4/projects/group%2Fsub%2Fapp";

// GoogleTest builds a new fixture object for each TEST_F, so scripted answers and recorded
// requests never carry over from one test to the next.
class GitLabClientTest : public ::testing::Test {
  protected:
    // Must stay declared above client: members are initialised in declaration order, and the
    // client's initialiser calls server.url().
    FakeHttpServer server;
    GitLabClient client{server.url("/api/v4")};

    // Returns the recorded targets in the order of the request log, query string included, so a
    // test can compare both which calls were made and their sequence.
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& request : server.requests()) out.push_back(request.target);
        return out;
    }
    // Builds an array of count objects with consecutive ids starting at first: numbered(99, 101)
    // holds ids 101 to 199, which lets it follow numbered(100) as a second page without overlap.
    static Json numbered(std::size_t count, std::size_t first = 1) {
        Json items = Json::array();
        for (std::size_t i = 0; i < count; ++i) {
            items.push_back({{"id", first + i}, {"name", fmt::format("M{}", first + i)}});
        }
        return items;
    }
};

// Matching is case-sensitive: "success" is Successful while "Success" falls through to Pending, as
// do "manual" and a missing status. Both spellings of a cancelled build and "skipped" map to
// Stopped.
TEST(GitLabBuildState, MapsExactWordsAndTreatsTheRestAsPending) {
    const std::pair<std::optional<std::string>, BuildState> cases[] = {
        {"failed", BuildState::Failed},      {"success", BuildState::Successful},
        {"running", BuildState::InProgress}, {"skipped", BuildState::Stopped},
        {"canceled", BuildState::Stopped},   {"canceling", BuildState::Stopped},
        {"manual", BuildState::Pending},     {"Success", BuildState::Pending},
        {std::nullopt, BuildState::Pending},
    };
    for (const auto& [status, state] : cases) {
        EXPECT_EQ(gitlab_build_state(status), state) << status.value_or("(none)");
    }
}

TEST_F(GitLabClientTest, AccountPrefersTheNameAndIdIsDecimal) {
    // Fallback order for the label: the trimmed name, then the username when the name is empty,
    // then a fixed French text when the answer has neither.
    const std::pair<Json, std::string> names[] = {
        {{{"name", " Ada "}, {"username", "ada"}}, "Ada"},
        {{{"name", ""}, {"username", "ada"}}, "ada"},
        {{{"id", 3}}, "Compte GitLab"},
    };
    for (const auto& [user, expected] : names) {
        // A one-shot answer is queued just before each call, so the same target can give a
        // different user on each turn of the loop.
        server.once("GET", "/api/v4/user", ScriptedResponse::json(200, user));
        EXPECT_EQ(client.account(kToken), expected) << user.dump();
    }
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer glpat");

    server.once("GET", "/api/v4/user", ScriptedResponse::json(200, {{"id", 4021}}));
    EXPECT_EQ(client.account_id(kToken, "group"), "4021");
    // Only a non-negative JSON integer counts as an id. A string of digits, a negative number and
    // even the whole-valued float 4.0 are refused with the same error as a missing id.
    for (const Json& id : {Json("4021"), Json(-1), Json(4.0)}) {
        server.once("GET", "/api/v4/user", ScriptedResponse::json(200, {{"id", id}}));
        EXPECT_EQ(client.account_id(kToken, "group").error(),
                  ForgeHttpError::service("compte sans identifiant"))
            << id.dump();
    }
    // An HTTP failure keeps its own error kind and is not reported as a missing identifier.
    server.once("GET", "/api/v4/user", ScriptedResponse::empty(401));
    EXPECT_EQ(client.account_id(kToken, "group").error(), ForgeHttpError::unauthorized());
}

TEST_F(GitLabClientTest, RepositoriesSplitTheFullPathAtItsLastSlash) {
    const std::string listing =
        "/api/v4/projects?membership=true&archived=false&simple=true&order_by=last_activity_at&"
        "sort=desc&per_page=100&page=1";
    // Eight entries go in and three come out. Dropped are a path with no slash, a slug ending in
    // ".git", a slug starting with a dot, a path with an empty segment, and an element that is not
    // an object. A bad entry is skipped without failing the listing.
    server.on("GET", listing,
              ScriptedResponse::json(
                  200, Json::array({
                           {{"path_with_namespace", "group/sub/app"},
                            {"name", "App"},
                            {"last_activity_at", "2024-03-01T10:20:30Z"},
                            {"http_url_to_repo", "https://gitlab.example/group/sub/app.git"},
                            {"ssh_url_to_repo", "git@gitlab.example:group/sub/app.git"},
                            {"visibility", "public"}},
                           {{"path_with_namespace", "alone"}},
                           {{"path_with_namespace", "group/app.git"}},
                           {{"path_with_namespace", "group/.hidden"}},
                           {{"path_with_namespace", "group//app"}},
                           {{"path_with_namespace", "team/internal"}, {"visibility", "internal"}},
                           {{"path_with_namespace", "team/plain"},
                            {"http_url_to_repo", "http://gitlab.example/team/plain.git"}},
                           "not an object",
                       })));
    // The second argument has no effect on the request: the target compared below is the full
    // listing URL and does not contain it.
    auto repositories = client.repositories(kToken, std::string("ignored"));
    // ASSERT stops the test here on failure; the lines below dereference the result, which is
    // valid only when it holds a value.
    ASSERT_TRUE(repositories.has_value());
    EXPECT_EQ(targets(), std::vector<std::string>{listing});
    ASSERT_EQ(repositories->size(), 3u);

    const HostedRepository& app = repositories->at(0);
    // The split is at the last slash, so nested groups stay together: "group/sub/app" gives
    // workspace "group/sub" and slug "app".
    EXPECT_EQ(app.workspace, "group/sub");
    EXPECT_EQ(app.slug, "app");
    EXPECT_EQ(app.name, "App");
    EXPECT_EQ(app.project, std::nullopt);
    // 2024-03-01T10:20:30Z in Unix seconds: midnight UTC is 1709251200, plus 37230 seconds for
    // 10:20:30.
    EXPECT_EQ(app.updated_at, 1709288430);
    EXPECT_EQ(app.https_url, "https://gitlab.example/group/sub/app.git");
    EXPECT_EQ(app.ssh_url, "git@gitlab.example:group/sub/app.git");
    EXPECT_FALSE(app.is_private);

    // This entry has no name field, so the slug stands in for it.
    EXPECT_EQ(repositories->at(1).name, "internal");
    // Only "public" is shown to make a repository non-private here; "internal" and an absent
    // visibility both count as private, so an unclear answer errs towards private.
    EXPECT_TRUE(repositories->at(1).is_private);
    EXPECT_TRUE(repositories->at(2).is_private);  // no visibility
    // The entry did carry a clone URL, but with the http scheme; it is left unset while the
    // repository itself is kept.
    EXPECT_EQ(repositories->at(2).https_url, std::nullopt);

    // Joins the two halves again and escapes the slashes, so the split above loses nothing needed
    // to address the project.
    EXPECT_EQ(client.project_url(app.workspace, app.slug), server.url(kProject));
}

TEST_F(GitLabClientTest, PagingStopsOnAShortPageANonArrayOrTheCap) {
    const std::string members = kProject + "/members/all?per_page=100&page=";
    // requests is the number of calls expected and listed the number of members returned; the two
    // differ because a page that ends the listing still costs a request.
    struct Case {
        std::vector<Json> pages;
        std::size_t requests;
        std::size_t listed;
    };
    // In order: a full page then 99 entries gives 199 in two requests; a first page of 99 is
    // already short, so no second request follows; an object in place of page two ends the listing
    // but keeps the first 100; an object as page one gives an empty list, not an error.
    const Case cases[] = {
        {{numbered(100), numbered(99, 101)}, 2, 199},
        {{numbered(99)}, 1, 99},
        {{numbered(100), Json::object({{"message", "odd"}})}, 2, 100},
        {{Json::object()}, 1, 0},
    };
    for (const auto& c : cases) {
        // A server per case keeps request_count() starting at zero and stops page answers of one
        // case from being served to another.
        FakeHttpServer s;
        GitLabClient gitlab{s.url("/api/v4")};
        for (std::size_t i = 0; i < c.pages.size(); ++i) {
            // Pages are numbered from 1 in the query, hence the offset from the loop index.
            s.on("GET", members + std::to_string(i + 1), ScriptedResponse::json(200, c.pages[i]));
        }
        auto listed = gitlab.workspace_members(kToken, "group/sub", "app");
        ASSERT_TRUE(listed.has_value());
        EXPECT_EQ(listed->size(), c.listed);
        EXPECT_EQ(s.request_count(), c.requests);
    }

    // Full pages everywhere: each listing ends at its own cap.
    server.on_match([](const RecordedRequest&) { return true; },
                    [](const RecordedRequest&) {
                        Json page = Json::array();
                        // One page has to satisfy three different converters, so each item carries
                        // the fields that any of them requires. With 100 items it equals per_page
                        // and never looks like the last page, which leaves the cap as the only
                        // thing that can stop the loop.
                        for (int i = 0; i < 100; ++i) {
                            page.push_back({{"id", i + 1},
                                            {"iid", i + 1},
                                            {"source_branch", "b"},
                                            {"path_with_namespace", "g/p"}});
                        }
                        return ScriptedResponse::json(200, page);
                    });
    struct Cap {
        const char* operation;
        std::function<std::size_t()> run;
        std::size_t pages;
    };
    // Caps are counted in pages, so at 100 entries a page they mean 2000 repositories, 1000
    // members and 300 steps. Reaching a cap is a success with a truncated list. The same ids come
    // back on every page and are all counted, so these listings do not remove duplicates.
    const Cap caps[] = {
        {"repositories", [&] { return client.repositories(kToken, std::nullopt)->size(); }, 20},
        {"workspace_members",
         [&] { return client.workspace_members(kToken, "group/sub", "app")->size(); }, 10},
        {"pipeline_steps",
         [&] { return client.pipeline_steps(kToken, "group/sub", "app", "9")->size(); }, 3},
    };
    for (const auto& cap : caps) {
        // The server is shared by the three operations, so each one is measured as a difference
        // from the count before it ran.
        const std::size_t before = server.request_count();
        EXPECT_EQ(cap.run(), cap.pages * 100) << cap.operation;
        EXPECT_EQ(server.request_count() - before, cap.pages) << cap.operation;
    }
    EXPECT_EQ(server.requests().back().target,
              kProject + "/pipelines/9/jobs?include_retried=false&per_page=100&page=3");
}

// An HTTP error on a later page discards what was already read: the 100 members of page one are
// not returned. This differs from a 200 answer that is not an array, which merely ends the
// listing.
TEST_F(GitLabClientTest, AFailedPageFailsTheListing) {
    const std::string members = kProject + "/members/all?per_page=100&page=";
    server.on("GET", members + "1", ScriptedResponse::json(200, numbered(100)));
    server.on("GET", members + "2", ScriptedResponse::empty(429));
    EXPECT_EQ(client.workspace_members(kToken, "group/sub", "app").error(),
              ForgeHttpError::rate_limited());
}

TEST_F(GitLabClientTest, MergeRequestsWithApprovalsForTheFirstTwenty) {
    Json requests = Json::array();
    requests.push_back(
        {{"iid", 1},
         {"title", " Fix "},
         {"source_branch", "fix"},
         {"target_branch", "main"},
         {"author", {{"name", "Ada"}}},
         {"created_at", "2024-03-01T10:20:30Z"},
         {"web_url", "https://gitlab.example/mr/1"},
         {"reviewers", Json::array({{{"name", "Bob"}}, {{"username", "x"}}, {{"name", "Cy"}}})}});
    // Has no source_branch and is therefore dropped, which also keeps it from using one of the
    // twenty approval lookups.
    requests.push_back({{"iid", 2}, {"title", "no source"}});
    requests.push_back({{"iid", 3}, {"source_branch", "topic"}});
    // Adds 20 more entries, bringing the page to 23. That is below 100, so a single listing
    // request is enough, and it leaves more convertible requests than the approval limit.
    for (int iid = 4; iid <= 23; ++iid) requests.push_back({{"iid", iid}, {"source_branch", "b"}});
    server.on("GET",
              kProject + "/merge_requests?state=opened&order_by=updated_at&per_page=100&page=1",
              ScriptedResponse::json(200, requests));
    // Approvals are merged into the reviewers by name: Cy is already a reviewer and becomes
    // approved, Dee is not and is appended as approved, and the user without a name is ignored.
    server.on("GET", kProject + "/merge_requests/1/approvals",
              ScriptedResponse::json(
                  200, {{"approved_by", Json::array({{{"user", {{"name", "Cy"}}}},
                                                     {{"user", {{"name", "Dee"}}}},
                                                     {{"user", {{"username", "nameless"}}}}})}}));
    // A server error on approvals is tolerated: this merge request stays in the result, just
    // without reviewers.
    server.on("GET", kProject + "/merge_requests/3/approvals", ScriptedResponse::empty(500));
    // Answers the remaining approval reads with an object that has no approved_by, which is read
    // as nobody having approved.
    server.set_fallback(ScriptedResponse::json(200, Json::object()));

    auto pull_requests = client.open_pull_requests(kToken, "group/sub", "app");
    ASSERT_TRUE(pull_requests.has_value());
    // 23 entries minus the one without a source branch. Those past the twentieth are still listed;
    // only their approval lookup is skipped.
    ASSERT_EQ(pull_requests->size(), 22u);
    const PullRequest& first = pull_requests->at(0);
    EXPECT_EQ(first.id, 1u);
    EXPECT_EQ(first.title, "Fix");
    EXPECT_EQ(first.source_branch, "fix");
    EXPECT_EQ(first.destination_branch, "main");
    EXPECT_EQ(first.author, "Ada");
    EXPECT_EQ(first.created_at, 1709288430);
    EXPECT_EQ(first.url, "https://gitlab.example/mr/1");
    EXPECT_EQ(first.build, std::nullopt);
    // Bob stays unapproved, and the listed reviewer who has only a username is left out: unlike
    // account names, reviewer names do not fall back to the username.
    EXPECT_EQ(first.reviewers,
              (std::vector<PullRequestReviewer>{{"Bob", false}, {"Cy", true}, {"Dee", true}}));
    EXPECT_EQ(pull_requests->at(1).destination_branch, "");
    EXPECT_TRUE(pull_requests->at(1).reviewers.empty());

    // One listing page, then approvals of the first 20 converted: iids 1, 3, 4 ... 21.
    const auto sent = targets();
    // Index 0 is the listing and index 1 the approvals of iid 1, so finding iid 3 at index 2 shows
    // that iid 2 was passed over. Twenty lookups, iids 1 and 3 to 21, plus the listing make 21.
    ASSERT_EQ(sent.size(), 21u);
    EXPECT_EQ(sent.at(2), kProject + "/merge_requests/3/approvals");
    EXPECT_EQ(sent.back(), kProject + "/merge_requests/21/approvals");
}

TEST_F(GitLabClientTest, OnlyAnUnauthorizedApprovalReadFailsTheListing) {
    server.on("GET",
              kProject + "/merge_requests?state=opened&order_by=updated_at&per_page=100&page=1",
              ScriptedResponse::json(200, Json::array({{{"iid", 1}, {"source_branch", "a"}},
                                                       {{"iid", 2}, {"source_branch", "b"}}})));
    // The 404 is skipped and the loop goes on to iid 2, whose 401 then fails the whole call
    // although the listing itself had succeeded. Bad credentials must surface instead of looking
    // like missing approvals.
    server.on("GET", kProject + "/merge_requests/1/approvals", ScriptedResponse::empty(404));
    server.on("GET", kProject + "/merge_requests/2/approvals", ScriptedResponse::empty(401));
    EXPECT_EQ(client.open_pull_requests(kToken, "group/sub", "app").error(),
              ForgeHttpError::unauthorized());
}

TEST_F(GitLabClientTest, ChecksAreTheHeadPipelineThenStatusesThatAreNotJobs) {
    // Forty characters mixing digits with lower and upper case letters, so the check on the SHA
    // has to accept both cases; the value is then used in the next path unchanged.
    const std::string sha = "0123456789abcdefABCDEF0123456789abcdef01";
    // This answer drives the rest of the call: head_pipeline supplies the first check and sha
    // selects the commit whose statuses are read next.
    server.on("GET", kProject + "/merge_requests/7",
              ScriptedResponse::json(200, {{"sha", sha},
                                           {"head_pipeline",
                                            {{"id", 55},
                                             {"status", "running"},
                                             {"web_url", "https://gitlab.example/-/pipelines/55"},
                                             {"updated_at", "2024-03-01T10:20:30Z"}}}}));
    // Four statuses, two kept. "build" links to a job page and is left out, since the pipeline
    // check already stands for its jobs; the last one has no name. "external" and "plain" follow
    // the pipeline in the order received.
    server.on("GET",
              kProject + "/repository/commits/" + sha + "/statuses?all=false&per_page=100&page=1",
              ScriptedResponse::json(
                  200, Json::array({{{"name", "build"},
                                     {"status", "success"},
                                     {"target_url", "https://gitlab.example/group/app/-/jobs/9"}},
                                    {{"name", "external"},
                                     {"status", "failed"},
                                     {"description", "  lint  "},
                                     {"target_url", "https://ci.example/run/3"},
                                     {"created_at", "2024-03-01T10:00:00Z"}},
                                    {{"name", "plain"},
                                     {"target_url", "http://ci.example/x"},
                                     {"created_at", "2024-03-01T10:00:00Z"},
                                     {"finished_at", "2024-03-01T10:20:30Z"}},
                                    {{"status", "success"}}})));
    auto checks = client.pull_request_checks(kToken, "group/sub", "app", 7);
    ASSERT_TRUE(checks.has_value());
    ASSERT_EQ(checks->size(), 3u);
    // The title is built from the pipeline id, and the time comes from updated_at.
    EXPECT_EQ(checks->at(0),
              (StatusCheck{"gitlab-ci", "Pipeline #55", BuildState::InProgress, std::nullopt,
                           "https://gitlab.example/-/pipelines/55", 1709288430}));
    // The description is trimmed to "lint", and with no finished_at the time falls back to
    // created_at, 10:00:00, which is 1230 seconds before the pipeline's time.
    EXPECT_EQ(checks->at(1), (StatusCheck{"external", "external", BuildState::Failed, "lint",
                                          "https://ci.example/run/3", 1709287200}));
    // finished_at wins over created_at, the missing status becomes Pending, and the link is unset
    // because it uses http.
    EXPECT_EQ(checks->at(2), (StatusCheck{"plain", "plain", BuildState::Pending, std::nullopt,
                                          std::nullopt, 1709288430}));
}

TEST_F(GitLabClientTest, ChecksReadStatusesOnlyForAHexadecimalSha) {
    // "abcdef" has only six digits and "abcdefg1" contains a letter that is not hexadecimal.
    // Together with "abcdef1" below, which is accepted, this puts the minimum length at seven.
    for (const char* sha : {"abcdef", "abcdefg1", ""}) {
        FakeHttpServer s;
        GitLabClient gitlab{s.url("/api/v4")};
        // The pipeline id is a string, so no pipeline check is produced either; the list can only
        // be empty, and the single request shows that statuses were never asked for.
        s.on("GET", kProject + "/merge_requests/7",
             ScriptedResponse::json(200, {{"sha", sha}, {"head_pipeline", {{"id", "55"}}}}));
        auto checks = gitlab.pull_request_checks(kToken, "group/sub", "app", 7);
        ASSERT_TRUE(checks.has_value()) << sha;
        EXPECT_TRUE(checks->empty()) << sha;
        EXPECT_EQ(s.request_count(), 1u) << sha;
    }

    // Seven hexadecimal digits are enough for the statuses to be read. When that read is forbidden
    // the whole call fails, even though the pipeline with id 1 could have given a check.
    server.on("GET", kProject + "/merge_requests/7",
              ScriptedResponse::json(200, {{"sha", "abcdef1"}, {"head_pipeline", {{"id", 1}}}}));
    server.on("GET",
              kProject + "/repository/commits/abcdef1/statuses?all=false&per_page=100&page=1",
              ScriptedResponse::empty(403));
    EXPECT_EQ(client.pull_request_checks(kToken, "group/sub", "app", 7).error(),
              ForgeHttpError::forbidden());
}

TEST_F(GitLabClientTest, PipelinesTakeMergeRequestRefsAndRoundDurations) {
    // pipeline is written without an id; the loop that builds the answer adds it.
    struct Case {
        Json pipeline;
        std::optional<std::string> branch;
        std::optional<std::uint64_t> pull_request;
        std::optional<std::uint64_t> duration;
    };
    // A ref under refs/merge-requests/ with a readable number sets pull_request and clears branch;
    // "+42" is read as 42. When the number is "x" or missing, the whole ref is kept as the branch.
    // Durations round to the nearest second with halves going up: 12.5 gives 13, 12.49 gives 12,
    // 0.5 gives 1. Negative values are dropped before rounding, so -0.5 is unset and not 0, a
    // string is not converted, and 1e30 is clamped to the largest 64-bit value.
    const Case cases[] = {
        {{{"ref", "refs/merge-requests/42/head"}, {"duration", 12.5}}, std::nullopt, 42, 13},
        {{{"ref", "refs/merge-requests/+42"}, {"duration", 12.49}}, std::nullopt, 42, 12},
        {{{"ref", "refs/merge-requests/x/head"}, {"duration", -1}},
         "refs/merge-requests/x/head",
         std::nullopt,
         std::nullopt},
        {{{"ref", "refs/merge-requests//head"}, {"duration", "12"}},
         "refs/merge-requests//head",
         std::nullopt,
         std::nullopt},
        {{{"ref", "main"}, {"duration", 7}}, "main", std::nullopt, 7},
        {{{"duration", 0.5}}, std::nullopt, std::nullopt, 1},
        {{{"duration", -0.5}}, std::nullopt, std::nullopt, std::nullopt},
        {{{"duration", 1e30}},
         std::nullopt,
         std::nullopt,
         std::numeric_limits<std::uint64_t>::max()},
    };
    Json answer = Json::array();
    for (const auto& c : cases) {
        Json pipeline = c.pipeline;
        // The size before insertion plus one gives ids 1, 2, 3 and so on, so the pipeline at index
        // i must come back with id i + 1; the checks below rely on this.
        pipeline["id"] = answer.size() + 1;
        answer.push_back(pipeline);
    }
    answer.push_back({{"ref", "main"}});  // no id
    server.on("GET", kProject + "/pipelines?order_by=id&sort=desc&per_page=50",
              ScriptedResponse::json(200, answer));
    auto pipelines = client.recent_pipelines(kToken, "group/sub", "app");
    ASSERT_TRUE(pipelines.has_value());
    // The extra entry without an id is the only one dropped, and the order of the answer is kept.
    ASSERT_EQ(pipelines->size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Pipeline& pipeline = pipelines->at(i);
        EXPECT_EQ(pipeline.id, std::to_string(i + 1));
        EXPECT_EQ(pipeline.build_number, i + 1);
        EXPECT_EQ(pipeline.branch, cases[i].branch) << cases[i].pipeline.dump();
        EXPECT_EQ(pipeline.pull_request, cases[i].pull_request) << cases[i].pipeline.dump();
        EXPECT_EQ(pipeline.duration_seconds, cases[i].duration) << cases[i].pipeline.dump();
    }
    // This operation asks for its 50 most recent entries once and does not page.
    EXPECT_EQ(targets().size(), 1u);

    // An object where an array was expected gives an empty list here, as it does for the paged
    // listings.
    server.once("GET", kProject + "/pipelines?order_by=id&sort=desc&per_page=50",
                ScriptedResponse::json(200, {{"id", 1}}));
    EXPECT_TRUE(client.recent_pipelines(kToken, "group/sub", "app")->empty());
}

TEST_F(GitLabClientTest, PipelineDetailEncodesTheIdAndRefusesAnUnreadableAnswer) {
    server.on("GET", kProject + "/pipelines/77",
              ScriptedResponse::json(200, {{"id", 77},
                                           {"status", "success"},
                                           {"created_at", "2024-03-01T10:20:30Z"},
                                           {"web_url", "https://gitlab.example/-/pipelines/77"}}));
    auto pipeline = client.pipeline_detail(kToken, "group/sub", "app", "77");
    ASSERT_TRUE(pipeline.has_value());
    // The id appears both as text and as the numeric build number; fields absent from the answer
    // stay unset.
    EXPECT_EQ(*pipeline, (Pipeline{"77",
                                   77,
                                   std::nullopt,
                                   std::nullopt,
                                   std::nullopt,
                                   BuildState::Successful,
                                   std::nullopt,
                                   1709288430,
                                   std::nullopt,
                                   "https://gitlab.example/-/pipelines/77",
                                   {}}));

    // The slash in the id is escaped, so it cannot add a path segment. The answer's id is a string
    // and so unreadable; a listing could skip such an entry, but a single lookup has nothing else
    // to return and reports an error.
    server.on("GET", kProject + "/pipelines/7%2F7", ScriptedResponse::json(200, {{"id", "77"}}));
    EXPECT_EQ(client.pipeline_detail(kToken, "group/sub", "app", "7/7").error(),
              ForgeHttpError::service("réponse illisible du service"));
}

TEST_F(GitLabClientTest, StepsAreOrderedByJobIdWithJobsWithoutIdLast) {
    // Sent as 7, no id, 5, 7 and expected as 5, 7, 7, no id. The sort must be stable, because the
    // two jobs with id 7 have to keep their order of arrival.
    server.on("GET", kProject + "/pipelines/9/jobs?include_retried=false&per_page=100&page=1",
              ScriptedResponse::json(
                  200, Json::array({{{"id", 7}, {"name", "test"}},
                                    {{"name", "no id"}, {"status", "failed"}},
                                    {{"id", 5}, {"status", "success"}, {"duration", 2.5}},
                                    {{"id", 7}, {"name", "second seven"}}})));
    auto steps = client.pipeline_steps(kToken, "group/sub", "app", "9");
    ASSERT_TRUE(steps.has_value());
    // Job 5 has no name and gets the label "Job", and its 2.5 seconds round up to 3 as for
    // pipelines. Jobs without a status are Pending.
    EXPECT_EQ(*steps,
              (std::vector<PipelineStep>{{"Job", BuildState::Successful, 3},
                                         {"test", BuildState::Pending, std::nullopt},
                                         {"second seven", BuildState::Pending, std::nullopt},
                                         {"no id", BuildState::Failed, std::nullopt}}));
}

TEST_F(GitLabClientTest, DefaultReviewersFromApprovalRules) {
    // Approvers of all rules are merged in order of first appearance, one entry per id, so "Ada"
    // wins over "Ada again". A rule whose approvers are not an array is skipped, and so is the
    // string id. Here the name falls back to the username, then to an empty string, so id 6 is
    // still listed.
    server.on(
        "GET", kProject + "/approval_rules",
        ScriptedResponse::json(
            200, Json::array(
                     {{{"eligible_approvers", Json::array({{{"id", 3}, {"name", "Ada"}},
                                                           {{"id", 4}, {"username", "bob"}},
                                                           {{"id", "5"}, {"name", "string id"}}})}},
                      {{"eligible_approvers", "none"}},
                      {{"eligible_approvers",
                        Json::array({{{"id", 3}, {"name", "Ada again"}}, {{"id", 6}}})}}})));
    auto reviewers = client.default_reviewers(kToken, "group/sub", "app");
    ASSERT_TRUE(reviewers.has_value());
    EXPECT_EQ(*reviewers, (std::vector<ForgeMember>{{"3", "Ada"}, {"4", "bob"}, {"6", ""}}));

    // An unset error means success with an empty list: 403 and 404 are taken as there being no
    // rules to read, while 401 and 500 are passed on as failures.
    const std::pair<int, std::optional<ForgeHttpError>> failures[] = {
        {403, std::nullopt},
        {404, std::nullopt},
        {401, ForgeHttpError::unauthorized()},
        {500, ForgeHttpError::service("le service a répondu 500")},
    };
    for (const auto& [status, error] : failures) {
        FakeHttpServer s;
        GitLabClient gitlab{s.url("/api/v4")};
        s.on("GET", kProject + "/approval_rules", ScriptedResponse::empty(status));
        auto result = gitlab.default_reviewers(kToken, "group/sub", "app");
        if (error) {
            EXPECT_EQ(result.error(), *error) << status;
        } else {
            ASSERT_TRUE(result.has_value()) << status;
            EXPECT_TRUE(result->empty()) << status;
        }
    }
}

TEST_F(GitLabClientTest, MembersKeepActiveOrStatelessEntries) {
    // Only a textual state other than "active" excludes a member: "blocked" is dropped, while the
    // number 1 is treated like a missing state. The entry without an id is dropped too. Id 1
    // appears twice in the result, since members are not merged by id as default reviewers are.
    server.on(
        "GET", kProject + "/members/all?per_page=100&page=1",
        ScriptedResponse::json(200, Json::array({{{"id", 1}, {"name", "A"}, {"state", "active"}},
                                                 {{"id", 2}, {"name", "B"}, {"state", "blocked"}},
                                                 {{"id", 3}, {"name", "C"}, {"state", 1}},
                                                 {{"id", 4}, {"name", "D"}},
                                                 {{"name", "no id"}},
                                                 {{"id", 1}, {"name", "A twice"}}})));
    auto members = client.workspace_members(kToken, "group/sub", "app");
    ASSERT_TRUE(members.has_value());
    EXPECT_EQ(*members,
              (std::vector<ForgeMember>{{"1", "A"}, {"3", "C"}, {"4", "D"}, {"1", "A twice"}}));
}

TEST_F(GitLabClientTest, CreatePullRequestSendsNumericReviewerIds) {
    server.on("POST", kProject + "/merge_requests",
              ScriptedResponse::json(201, {{"iid", 12},
                                           {"title", "Add"},
                                           {"source_branch", "feature/x"},
                                           {"target_branch", "main"},
                                           {"reviewers", Json::array({{{"name", "Bob"}}})}}));
    // Reviewer ids are held as text but sent as numbers. "12" and "+7" become 12 and 7; entries
    // that do not parse are left out without failing the creation.
    const NewPullRequestDto request{"Add", "Body", "feature/x", "main", {"12", "+7", "abc", ""},
                                    true,  true};
    auto created = client.create_pull_request(kToken, "group/sub", "app", request);
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->id, 12u);
    EXPECT_EQ(created->reviewers, (std::vector<PullRequestReviewer>{{"Bob", false}}));
    // Exactly one request: no approvals are read after creation, which is why Bob is reported as
    // not approved.
    ASSERT_EQ(server.request_count(), 1u);
    const RecordedRequest sent = server.requests().at(0);
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    // Compared as raw text, so the order of the keys matters as well as their values; adding or
    // moving a field in the client means updating this string.
    EXPECT_EQ(sent.body,
              R"({"title":"Add","description":"Body","source_branch":"feature/x",)"
              R"("target_branch":"main","reviewer_ids":[12,7],"remove_source_branch":true})");

    // The status is 201, but without a source_branch the answer cannot be converted. The listing
    // drops such an entry, whereas here it becomes an error because the caller needs the created
    // request.
    server.once("POST", kProject + "/merge_requests", ScriptedResponse::json(201, {{"iid", 13}}));
    EXPECT_EQ(client.create_pull_request(kToken, "group/sub", "app", request).error(),
              ForgeHttpError::service("réponse illisible du service"));
}

}  // namespace
}  // namespace wrenlock
