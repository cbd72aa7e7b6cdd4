/*
 * Runs GitHubClient against a fake HTTP server and checks how GitHub's JSON becomes status checks,
 * pipelines and pipeline steps. A test registers answers, calls the client, then compares the
 * returned values and often the server's request log, so the number and order of requests are
 * pinned along with the mapping. For a pull request the path runs from its head commit to workflow
 * runs, check runs and commit statuses, and a failed answer on the way ends it. Where requests are
 * counted per case, the loop builds a new server and client so that counts start at zero.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forge/github_client.hpp"
#include "support/fake_http_server.hpp"

namespace wrenlock {
namespace {

using fixtures::FakeHttpServer;
using fixtures::RecordedRequest;
using fixtures::ScriptedResponse;

const ForgeCredentials kToken = BearerCredentials{"gho_token"};
const std::string kRepo = "/repos/octo/app";
// Forty hex digits, so it passes the commit id check that HeadCommitMustBeAPlainCommitId pins
// down. A value outside that rule would end the check tests after the pull request lookup.
const std::string kSha = "0123456789abcdef0123456789abcdef01234567";

class GitHubChecksTest : public ::testing::Test {
  protected:
    // Declared before the client because members are initialized in declaration order and the
    // client's initializer reads server.base(). GoogleTest builds a new fixture for each test, so
    // the request log starts empty.
    FakeHttpServer server;
    GitHubClient client{server.base()};

    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& request : server.requests()) out.push_back(request.target);
        return out;
    }
    // Answers with nothing but head.sha, the one field the checks path needs from the pull request
    // before it can address the other sources.
    void serve_pull(const std::string& sha, int number = 5) {
        server.on("GET", fmt::format("{}/pulls/{}", kRepo, number),
                  ScriptedResponse::json(200, {{"head", {{"sha", sha}}}}));
    }
    // Registers the three per-commit sources under their full targets, query included, so a client
    // that changed a parameter would no longer hit them. total_count stays 1 whatever the runs
    // array holds: the list test sends five runs and still expects four entries, so the length
    // comes from the array. The combined "state" likewise yields no entry of its own.
    void serve_sources(Json runs, Json check_runs, Json statuses, const std::string& sha = kSha) {
        server.on("GET", kRepo + "/actions/runs?head_sha=" + sha + "&per_page=20",
                  ScriptedResponse::json(200, {{"total_count", 1}, {"workflow_runs", runs}}));
        server.on("GET", kRepo + "/commits/" + sha + "/check-runs?per_page=100&page=1",
                  ScriptedResponse::json(200, {{"check_runs", check_runs}}));
        server.on("GET", kRepo + "/commits/" + sha + "/status",
                  ScriptedResponse::json(200, {{"state", "success"}, {"statuses", statuses}}));
    }
};

// Merges extra over a bare id, so a key given in extra wins over the default. With no extra the
// run holds just its id, the least a run needs to be listed.
Json run(std::uint64_t id, Json extra = Json::object()) {
    Json value = {{"id", id}};
    for (auto& [key, v] : extra.items()) value[key] = v;
    return value;
}

TEST_F(GitHubChecksTest, HeadCommitMustBeAPlainCommitId) {
    struct Case {
        std::string sha;
        bool accepted;
    };
    // The accepted form is 7 to 64 hex digits in either case: six digits and 65 digits fail, seven
    // and 64 pass. "abcdefg" has a fitting length but holds a "g", and "abc def0" holds a space.
    const Case cases[] = {
        {"abcdef", false}, {std::string(65, 'a'), false}, {"abcdefg", false}, {"abc def0", false},
        {"ABCDEF0", true}, {std::string(64, 'f'), true},
    };
    for (const auto& c : cases) {
        FakeHttpServer s;
        GitHubClient github{s.base()};
        s.on("GET", kRepo + "/pulls/5", ScriptedResponse::json(200, {{"head", {{"sha", c.sha}}}}));
        // Answers the three source requests of an accepted id with an empty object. The missing
        // lists read as no entries, not as an unreadable answer, which is why the result is an
        // empty list in both kinds of case.
        s.set_fallback(ScriptedResponse::json(200, Json::object()));
        auto checks = github.pull_request_checks(kToken, "octo", "app", 5);
        ASSERT_TRUE(checks.has_value()) << c.sha;
        EXPECT_TRUE(checks->empty());
        // An accepted id costs four requests: the pull request, then runs, check runs and
        // statuses. A rejected one stops after the first, so the odd text never gets into a later
        // request target.
        EXPECT_EQ(s.request_count(), c.accepted ? 4u : 1u) << c.sha;
        if (c.accepted) {
            EXPECT_EQ(s.requests().at(1).target,
                      kRepo + "/actions/runs?head_sha=" + c.sha + "&per_page=20");
        }
    }
    // A head without a sha is treated like a malformed one: an empty list, no error and no further
    // request.
    server.on("GET", kRepo + "/pulls/6", ScriptedResponse::json(200, {{"head", {{"ref", "x"}}}}));
    EXPECT_EQ(client.pull_request_checks(kToken, "octo", "app", 6), std::vector<StatusCheck>{});
    EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(GitHubChecksTest, ChecksListRunsThenCheckRunsThenStatuses) {
    serve_pull(kSha);
    // Thirteen entries go in and nine come out. Dropped are the run without an id, the check run
    // owned by github-actions (workflow runs already come from the Actions source), the check run
    // without a name and the status without a context. The remaining entries differ in which
    // optional fields they carry, to exercise the fallbacks compared below.
    serve_sources(
        Json::array({run(11, {{"workflow_id", 77},
                              {"name", "CI"},
                              {"run_number", 3},
                              {"status", "completed"},
                              {"conclusion", "success"},
                              {"display_title", " Fix build "},
                              {"html_url", "https://github.com/octo/app/actions/runs/11"},
                              {"updated_at", "2024-03-01T10:20:30Z"}}),
                     run(12, {{"workflow_id", 77}, {"name", "CI"}, {"run_number", 4}}),
                     run(13, {{"run_number", 7}, {"html_url", "http://github.com/x"}}),
                     run(14),
                     {{"name", "no id"}}}),
        Json::array({{{"app", {{"slug", "github-actions"}}}, {"name", "build"}},
                     {{"app", {{"slug", "circleci"}}},
                      {"name", "CI"},
                      {"status", "in_progress"},
                      {"output", {{"title", "Running"}}},
                      {"details_url", "https://circleci.example/1"},
                      {"html_url", "https://github.com/check/1"},
                      {"started_at", "2024-03-01T10:20:00Z"}},
                     {{"name", "CI"},
                      {"details_url", "http://insecure.example/2"},
                      {"html_url", "https://github.com/check/2"},
                      {"completed_at", "2024-03-01T10:20:30Z"},
                      {"started_at", "2024-03-01T10:20:00Z"}},
                     {{"name", "lint"}, {"html_url", "https://github.com/check/3"}},
                     {{"app", {{"slug", "other"}}}}}),
        Json::array({{{"context", "ci/legacy"},
                      {"state", "error"},
                      {"description", "Boom"},
                      {"target_url", "https://legacy.example/9"},
                      {"updated_at", "2024-03-01T10:20:30Z"}},
                     {{"context", "deploy"}, {"state", "pending"}, {"target_url", "http://x"}},
                     {{"state", "success"}}}));

    auto checks = client.pull_request_checks(kToken, "octo", "app", 5);
    ASSERT_TRUE(checks.has_value());
    // The sources are asked one after the other in this order, and the resulting list follows the
    // same order.
    EXPECT_EQ(targets(),
              (std::vector<std::string>{
                  kRepo + "/pulls/5", kRepo + "/actions/runs?head_sha=" + kSha + "&per_page=20",
                  kRepo + "/commits/" + kSha + "/check-runs?per_page=100&page=1",
                  kRepo + "/commits/" + kSha + "/status"}));
    // A run without a name becomes "Workflow", and one without a run_number shows its id, hence
    // "Workflow #14". For check runs details_url wins over html_url, and a plain http details_url
    // gives no link at all, without falling back to html_url. completed_at wins over started_at:
    // 10:20:30 gives 1709288430, while the running check with a start alone gives 1709288400.
    // Entries with equal keys, such as the two "check:CI", are both kept.
    const std::vector<StatusCheck> expected = {
        {"actions:77", "CI #3", BuildState::Successful, "Fix build",
         "https://github.com/octo/app/actions/runs/11", 1709288430},
        {"actions:77", "CI #4", BuildState::Pending, std::nullopt, std::nullopt, std::nullopt},
        {"actions:0", "Workflow #7", BuildState::Pending, std::nullopt, std::nullopt, std::nullopt},
        {"actions:0", "Workflow #14", BuildState::Pending, std::nullopt, std::nullopt,
         std::nullopt},
        {"check:CI", "CI", BuildState::InProgress, "Running", "https://circleci.example/1",
         1709288400},
        {"check:CI", "CI", BuildState::Pending, std::nullopt, std::nullopt, 1709288430},
        {"check:lint", "lint", BuildState::Pending, std::nullopt, "https://github.com/check/3",
         std::nullopt},
        {"status:ci/legacy", "ci/legacy", BuildState::Failed, "Boom", "https://legacy.example/9",
         1709288430},
        {"status:deploy", "deploy", BuildState::Pending, std::nullopt, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(*checks, expected);
}

// Lets one source fail per round while the others answer, and expects the error itself, not a
// partial list. An empty list would wrongly read as a commit without checks.
TEST_F(GitHubChecksTest, AnyFailedSourceFailsTheChecks) {
    const std::string sources[] = {
        kRepo + "/pulls/5",
        kRepo + "/actions/runs?head_sha=" + kSha + "&per_page=20",
        kRepo + "/commits/" + kSha + "/check-runs?per_page=100&page=1",
        kRepo + "/commits/" + kSha + "/status",
    };
    for (std::size_t failing = 0; failing < std::size(sources); ++failing) {
        FakeHttpServer s;
        GitHubClient github{s.base()};
        for (std::size_t i = 0; i < std::size(sources); ++i) {
            // The same body serves all the working sources. The pull request lookup needs head.sha
            // from it, and the other three find no list in it and so add no entries.
            s.on("GET", sources[i],
                 i == failing ? ScriptedResponse::empty(404)
                              : ScriptedResponse::json(200, {{"head", {{"sha", kSha}}}}));
        }
        auto checks = github.pull_request_checks(kToken, "octo", "app", 5);
        ASSERT_FALSE(checks.has_value()) << sources[failing];
        EXPECT_EQ(checks.error(), ForgeHttpError::not_found());
        // Sources after the failing one must not be asked. With the check runs failing (index 2),
        // the pull request, the runs and the check runs give 3 requests.
        EXPECT_EQ(s.request_count(), failing + 1);
    }
}

TEST_F(GitHubChecksTest, RunStatesFollowStatusAndConclusion) {
    struct Case {
        // Held as Json, not as strings, so that a case can put a JSON null in the field.
        Json status;
        Json conclusion;
        BuildState expected;
    };
    // The conclusion counts only once the status is "completed": "in_progress" with "failure" is
    // still InProgress, and "queued" with "success" is Pending. Matching is case-sensitive, and
    // unknown or null values land on Pending, so a new word from the service cannot pass as a
    // success.
    const Case cases[] = {
        {"completed", "success", BuildState::Successful},
        {"completed", "neutral", BuildState::Successful},
        {"completed", "failure", BuildState::Failed},
        {"completed", "timed_out", BuildState::Failed},
        {"completed", "action_required", BuildState::Failed},
        {"completed", "startup_failure", BuildState::Failed},
        {"completed", "cancelled", BuildState::Stopped},
        {"completed", "skipped", BuildState::Stopped},
        {"completed", "stale", BuildState::Stopped},
        {"completed", "mystery", BuildState::Pending},
        {"completed", nullptr, BuildState::Pending},
        {"completed", "SUCCESS", BuildState::Pending},
        {"in_progress", "failure", BuildState::InProgress},
        {"queued", "success", BuildState::Pending},
        {"waiting", nullptr, BuildState::Pending},
        {nullptr, "success", BuildState::Pending},
    };
    Json runs = Json::array();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Ids start at 1 and follow the case index. The result is compared by position below,
        // which relies on the client keeping the runs in the order sent.
        runs.push_back(
            run(i + 1, {{"status", cases[i].status}, {"conclusion", cases[i].conclusion}}));
    }
    server.on("GET", kRepo + "/actions/runs?per_page=50",
              ScriptedResponse::json(200, {{"workflow_runs", runs}}));
    auto pipelines = client.recent_pipelines(kToken, "octo", "app");
    ASSERT_TRUE(pipelines.has_value());
    ASSERT_EQ(pipelines->size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(pipelines->at(i).state, cases[i].expected)
            << cases[i].status.dump() << " " << cases[i].conclusion.dump();
    }
    EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(GitHubChecksTest, CommitStatusStates) {
    serve_pull(kSha);
    Json statuses = Json::array();
    // The empty state gets the context "none" so that the entry still has a name to be listed
    // under; the state sent stays empty.
    for (const char* state : {"success", "failure", "error", "pending", "SUCCESS", ""}) {
        statuses.push_back({{"context", state[0] ? state : "none"}, {"state", state}});
    }
    // With no runs and no check runs, the resulting list holds the statuses alone and can be
    // compared in the order they were built.
    serve_sources(Json::array(), Json::array(), statuses);
    auto checks = client.pull_request_checks(kToken, "octo", "app", 5);
    ASSERT_TRUE(checks.has_value());
    std::vector<BuildState> states;
    for (const auto& c : *checks) states.push_back(c.state);
    // "failure" and "error" both count as Failed. The last three, "pending", upper-case "SUCCESS"
    // and the empty text, all end as Pending.
    EXPECT_EQ(states, (std::vector<BuildState>{BuildState::Successful, BuildState::Failed,
                                               BuildState::Failed, BuildState::Pending,
                                               BuildState::Pending, BuildState::Pending}));
}

TEST_F(GitHubChecksTest, WorkflowRunsAsPipelines) {
    // The duration runs from run_started_at to updated_at: 10:00:30 to 10:02:00 is 90 seconds,
    // where created_at would have given 120. created_at supplies the separate creation time. Of
    // the two linked pull requests the first, 8, is used.
    const Json finished = run(901, {{"run_number", 12},
                                    {"name", " Build "},
                                    {"head_branch", "main"},
                                    {"created_at", "2024-03-01T10:00:00Z"},
                                    {"run_started_at", "2024-03-01T10:00:30Z"},
                                    {"updated_at", "2024-03-01T10:02:00Z"},
                                    {"status", "completed"},
                                    {"conclusion", "failure"},
                                    {"pull_requests", {{{"number", 8}}, {{"number", 9}}}},
                                    {"html_url", "https://github.com/octo/app/actions/runs/901"}});
    // Run 902 has both timestamps but is unfinished, and 903 ends before it starts, so neither
    // gets a duration. In both, the first pull_requests element has no number, and the client does
    // not move on to the 9 behind it. The ids "904" (text) and -905 (negative) drop their runs,
    // leaving three.
    server.on("GET", kRepo + "/actions/runs?per_page=50",
              ScriptedResponse::json(
                  200, {{"workflow_runs",
                         {finished,
                          run(902, {{"status", "in_progress"},
                                    {"run_started_at", "2024-03-01T10:00:00Z"},
                                    {"updated_at", "2024-03-01T10:05:00Z"},
                                    {"pull_requests", {{{"id", 1}}, {{"number", 9}}}}}),
                          run(903, {{"status", "completed"},
                                    {"conclusion", "success"},
                                    {"run_started_at", "2024-03-01T10:05:00Z"},
                                    {"updated_at", "2024-03-01T10:00:00Z"},
                                    {"pull_requests", {"text", {{"number", 9}}}},
                                    {"html_url", "http://github.com/octo/app/actions/runs/903"}}),
                          {{"id", "904"}},
                          {{"id", -905}}}}}));
    auto pipelines = client.recent_pipelines(kToken, "octo", "app");
    ASSERT_TRUE(pipelines.has_value());
    ASSERT_EQ(pipelines->size(), 3u);
    const Pipeline expected{"901",   12,
                            "Build", std::nullopt,
                            8,       BuildState::Failed,
                            "main",  1709287200,
                            90,      "https://github.com/octo/app/actions/runs/901",
                            {}};
    EXPECT_EQ(pipelines->at(0), expected);
    // Run 902 has no run_number, so its id stands in as the build number.
    EXPECT_EQ(pipelines->at(1).build_number, 902u);
    EXPECT_EQ(pipelines->at(1).duration_seconds, std::nullopt);
    EXPECT_EQ(pipelines->at(1).pull_request, std::nullopt);
    EXPECT_EQ(pipelines->at(2).duration_seconds, std::nullopt);
    EXPECT_EQ(pipelines->at(2).pull_request, std::nullopt);
    // A plain http link is dropped, and here that leaves an empty string, whereas a status check
    // without a link holds no value.
    EXPECT_EQ(pipelines->at(2).url, "");
}

TEST_F(GitHubChecksTest, PipelineDetailReadsOneRun) {
    const std::string target = kRepo + "/actions/runs/901";
    // Three answers are queued for one target and used up in order, so the calls below must keep
    // this sequence: a readable run, a body without an id, then a 404.
    server.once("GET", target, ScriptedResponse::json(200, run(901, {{"status", "queued"}})));
    server.once("GET", target, ScriptedResponse::json(200, {{"run_number", 3}}));
    server.once("GET", target, ScriptedResponse::empty(404));
    // The id is percent-encoded as one path segment. Left raw, the slash in "a/b c" would split
    // the path and address another resource.
    server.once("GET", kRepo + "/actions/runs/a%2Fb%20c", ScriptedResponse::empty(404));
    auto detail = client.pipeline_detail(kToken, "octo", "app", "901");
    ASSERT_TRUE(detail.has_value());
    EXPECT_EQ(detail->id, "901");
    EXPECT_EQ(detail->state, BuildState::Pending);
    // A single run without an id is an error here, while the list in WorkflowRunsAsPipelines just
    // skips such an entry.
    EXPECT_EQ(client.pipeline_detail(kToken, "octo", "app", "901").error(),
              ForgeHttpError::service("réponse illisible du service"));
    EXPECT_EQ(client.pipeline_detail(kToken, "octo", "app", "901").error(),
              ForgeHttpError::not_found());
    EXPECT_EQ(client.pipeline_detail(kToken, "octo", "app", "a/b c").error(),
              ForgeHttpError::not_found());
    EXPECT_EQ(targets().back(), kRepo + "/actions/runs/a%2Fb%20c");
}

TEST_F(GitHubChecksTest, PipelineStepsSortByJobIdWithDefaults) {
    const std::string jobs = kRepo + "/actions/runs/901/jobs?filter=latest&per_page=100&page=1";
    server.on("GET", jobs,
              ScriptedResponse::json(200, {{"jobs",
                                            {{{"id", 30}, {"name", "c"}},
                                             {{"id", 10},
                                              {"name", "a"},
                                              {"status", "in_progress"},
                                              {"started_at", "2024-03-01T10:00:00Z"},
                                              {"completed_at", "2024-03-01T10:01:05Z"}},
                                             {{"name", "none"}},
                                             {{"id", 20},
                                              {"started_at", "2024-03-01T10:01:00Z"},
                                              {"completed_at", "2024-03-01T10:00:00Z"},
                                              {"status", "completed"},
                                              {"conclusion", "skipped"}},
                                             {{"id", 10}, {"name", "a-again"}},
                                             {{"id", -1}, {"name", "negative"}}}}}));
    auto steps = client.pipeline_steps(kToken, "octo", "app", "901");
    ASSERT_TRUE(steps.has_value());
    // Jobs sort by id: 10, 10, 20, 30, with equal ids keeping their sent order. A missing or
    // negative id keeps the job but puts it last. The nameless job 20 becomes "Job", and its end
    // before its start gives no duration. Job 10 gets 65 seconds though still in progress, unlike
    // an unfinished run.
    const std::vector<PipelineStep> expected = {
        {"a", BuildState::InProgress, 65},
        {"a-again", BuildState::Pending, std::nullopt},
        {"Job", BuildState::Stopped, std::nullopt},
        {"c", BuildState::Pending, std::nullopt},
        {"none", BuildState::Pending, std::nullopt},
        {"negative", BuildState::Pending, std::nullopt},
    };
    EXPECT_EQ(*steps, expected);
    EXPECT_EQ(targets(), (std::vector<std::string>{jobs}));
}

TEST_F(GitHubChecksTest, PipelineStepsReadAtMostThreePages) {
    server.on_match(
        [](const RecordedRequest& r) { return r.target.find("/jobs?") != std::string::npos; },
        [](const RecordedRequest& r) {
            // Reads the page number after the last "=", so this handler relies on page being the
            // last query parameter.
            const int page = std::stoi(r.target.substr(r.target.rfind('=') + 1));
            Json list = Json::array();
            // Each page is full, with 100 distinct ids (page 1 holds 1000 down to 901), so a short
            // page cannot end the loop. The stop after 3 requests and 300 steps is therefore the
            // page cap.
            for (int i = 0; i < 100; ++i) list.push_back({{"id", page * 1000 - i}});
            return ScriptedResponse::json(200, {{"jobs", list}});
        });
    auto steps = client.pipeline_steps(kToken, "octo", "app", "901");
    ASSERT_TRUE(steps.has_value());
    EXPECT_EQ(steps->size(), 300u);
    EXPECT_EQ(targets().back(), kRepo + "/actions/runs/901/jobs?filter=latest&per_page=100&page=3");
    EXPECT_EQ(server.request_count(), 3u);

    // A separate server is used because the first one has a handler that answers job requests with
    // full pages. Here the fallback refuses the first page, and the error comes back in place of a
    // list.
    FakeHttpServer failing;
    GitHubClient github{failing.base()};
    failing.set_fallback(ScriptedResponse::empty(401));
    EXPECT_EQ(github.pipeline_steps(kToken, "octo", "app", "901").error(),
              ForgeHttpError::unauthorized());
}

}  // namespace
}  // namespace wrenlock
