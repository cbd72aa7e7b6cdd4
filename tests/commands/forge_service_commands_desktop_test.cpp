/*
 * Runs the pull request, pipeline, reviewer and member commands for four forges, with one fake
 * HTTP server answering for all of them. A test scripts the user route, connects an account, and
 * lets a local repository's origin address be recognised as a forge, workspace and slug; those
 * three then address the commands. Connecting must come first, since later runs read the account
 * from the settings and its token from the keyring. The checks look at the printed answer and at
 * the requests made, where a request count taken before a call marks the start of that call's own
 * requests.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/fake_http_server.hpp"
#include "support/fixtures.hpp"
#include "support/keyring.hpp"

namespace wrenlock {
namespace {

using fixtures::FakeHttpServer;
using fixtures::ScriptedResponse;
using fixtures::TempDir;

// The hosted-repository commands end to end: the harness, the test keyring, fake forge APIs on
// 127.0.0.1, accounts connected by the token commands and names read from a real repository's
// remote as the workspace recognises it.
class HostedEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override { WRENLOCK_REQUIRE_KEYRING(); }

    // GitHub's API sits at the server's root and the other forges each have a prefix, so that
    // routes such as "/user" and "/gitlab/user" stay distinct.
    fixtures::EnvPairs env() const {
        return {{"CONFIG_DIR", config.path().string()},
                {"SECRET_SERVICE", store},
                {"GITHUB_API_URL", server.base()},
                {"GITLAB_API_URL", server.base() + "/gitlab"},
                {"BITBUCKET_API_URL", server.base() + "/bitbucket"},
                {"AZURE_DEVOPS_API_URL", server.base() + "/azure"}};
    }
    fixtures::CommandResult run(const std::string& command, const Json& args) const {
        return fixtures::invoke(command, dump_json(args), {}, env());
    }
    // Output that does not parse becomes a null value, so the test carries on to its own checks
    // instead of reading an empty result.
    Json ok(const std::string& command, const Json& args) const {
        auto r = run(command, args);
        EXPECT_EQ(r.exit_code, 0) << command << " " << r.out << r.err;
        auto parsed = parse_json_strict(r.out);
        return parsed ? *parsed : Json();
    }
    // The "forge" member of the repository's summary, for a repository whose origin is `url`.
    Json hosted_by(const std::string& url) {
        // The repository is owned by the fixture and not by this call, so it lives on while the
        // test uses its summary. The unique_ptr keeps the object in place when the vector grows.
        repos.push_back(std::make_unique<fixtures::TestRepo>());
        repos.back()->git({"remote", "add", "origin", url});
        // Adding the repository is what makes the program read the remote and work out the forge.
        // The names used later thus come from the program, not from the test.
        auto summary = ok("add_existing_repository", {{"path", repos.back()->str()}});
        return summary["forge"];
    }
    // Reduces the summary to the three keys with which the commands name a hosted repository.
    static Json target(const Json& forge) {
        return {
            {"forge", forge["forge"]}, {"workspace", forge["workspace"]}, {"slug", forge["slug"]}};
    }
    // Takes args by value, so the caller's repository target stays unchanged and can be reused. A
    // key present in both takes its value from more.
    static Json with(Json args, const Json& more) {
        for (const auto& [k, v] : more.items()) args[k] = v;
        return args;
    }
    // The targets asked since `from`.
    std::vector<std::string> targets(std::size_t from = 0) const {
        // Works on one copy of the request list, and gives an empty result when nothing was asked
        // since from. Only the path and query are kept, so the method and headers need their own
        // checks.
        std::vector<std::string> out;
        auto requests = server.requests();
        for (std::size_t i = from; i < requests.size(); ++i) out.push_back(requests[i].target);
        return out;
    }

    FakeHttpServer server;
    TempDir config;
    const std::string store = fixtures::unique_secret_service("hosted");
    std::vector<std::unique_ptr<fixtures::TestRepo>> repos;
};

// The head commit of the scripted pull request; the routes asked by commit are built from it, so
// the two must stay the same.
const std::string kSha = "0123456789abcdef0123456789abcdef01234567";

// Builds a finished run, so its conclusion decides the state. All runs share one workflow, and the
// id is repeated in the page address, from which a run can be recognised again.
Json github_run(std::uint64_t id, std::uint64_t number, const std::string& branch,
                const std::string& conclusion) {
    return {{"id", id},
            {"run_number", number},
            {"workflow_id", 3},
            {"name", "CI"},
            {"head_branch", branch},
            {"status", "completed"},
            {"conclusion", conclusion},
            {"html_url", "https://github.com/octo/app/actions/runs/" + std::to_string(id)},
            {"created_at", "2024-05-01T10:00:00Z"},
            {"run_started_at", "2024-05-01T10:00:00Z"},
            {"updated_at", "2024-05-01T10:02:00Z"}};
}

TEST_F(HostedEndToEnd, GitHubPullRequestsAndTheirBuilds) {
    server.on("GET", "/user", ScriptedResponse::json(200, {{"login", "octo"}}));
    ASSERT_EQ(run("connect_github", {{"token", "ghp_token"}}).exit_code, 0);
    const Json forge = hosted_by("https://github.com/octo/app.git");
    ASSERT_EQ(forge["forge"], "github") << forge;
    const Json repo = target(forge);

    // A scripted route includes its query, so the sort order and page size are checked along with
    // the path.
    server.on(
        "GET", "/repos/octo/app/pulls?state=open&sort=updated&direction=desc&per_page=100&page=1",
        ScriptedResponse::json(
            200, Json::array({{{"number", 5},
                               {"title", "Nouvelle page"},
                               {"head", {{"ref", "feature"}, {"sha", kSha}}},
                               {"base", {{"ref", "main"}}},
                               {"user", {{"login", "ada"}}},
                               {"html_url", "https://github.com/octo/app/pull/5"},
                               {"created_at", "2024-05-01T09:00:00Z"},
                               {"requested_reviewers", Json::array({{{"login", "bob"}}})}}})));
    // Carl was not asked for a review but gave an approval, so he must appear beside bob, who was
    // asked and has not answered.
    server.on("GET", "/repos/octo/app/pulls/5/reviews?per_page=100&page=1",
              ScriptedResponse::json(
                  200, Json::array({{{"user", {{"login", "carl"}}}, {"state", "APPROVED"}}})));
    // Newest first: 43 and 42 both ran on the branch.
    server.on("GET", "/repos/octo/app/actions/runs?per_page=50",
              ScriptedResponse::json(
                  200, {{"workflow_runs", Json::array({github_run(43, 8, "feature", "failure"),
                                                       github_run(42, 7, "feature", "success"),
                                                       github_run(40, 6, "main", "success")})}}));

    // Taken after connecting, so that the "/user" request is not counted as one of the list's.
    const std::size_t before = server.request_count();
    const Json pulls = ok("pull_requests", repo);
    // The order matters: the list, then the reviews of each pull request found in it, then one
    // request for the runs of the whole repository.
    EXPECT_EQ(
        targets(before),
        (std::vector<std::string>{
            "/repos/octo/app/pulls?state=open&sort=updated&direction=desc&per_page=100&page=1",
            "/repos/octo/app/pulls/5/reviews?per_page=100&page=1",
            "/repos/octo/app/actions/runs?per_page=50"}));
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer ghp_token");
    // Build is "failed" because run 43 is the newest on "feature"; the older success of 42 and the
    // run on "main" do not count. The creation time 09:00 UTC on 1 May 2024 becomes 1714554000
    // seconds.
    EXPECT_EQ(dump_json(pulls),
              R"([{"id":5,"title":"Nouvelle page","sourceBranch":"feature",)"
              R"("destinationBranch":"main","author":"ada","createdAt":1714554000,)"
              R"("url":"https://github.com/octo/app/pull/5","reviewers":[{"name":"bob",)"
              R"("approved":false},{"name":"carl","approved":true}],"build":"failed"}])");

    // The workflow run checking the pull request names run 42 in its address: that run is the
    // pull request's pipeline, though 43 is newer on the branch.
    server.on("GET", "/repos/octo/app/pulls/5",
              ScriptedResponse::json(200, {{"number", 5}, {"head", {{"sha", kSha}}}}));
    // The pull request gives the head commit, and the runs are then asked for that commit. Only
    // run 42 is returned, so 43 does not belong to this commit's checks.
    server.on(
        "GET", "/repos/octo/app/actions/runs?head_sha=" + kSha + "&per_page=20",
        ScriptedResponse::json(
            200, {{"workflow_runs", Json::array({github_run(42, 7, "feature", "success")})}}));
    // Check runs and commit statuses are both empty, which leaves run 42 as the single status
    // reported below.
    server.on("GET", "/repos/octo/app/commits/" + kSha + "/check-runs?per_page=100&page=1",
              ScriptedResponse::json(200, {{"check_runs", Json::array()}}));
    server.on("GET", "/repos/octo/app/commits/" + kSha + "/status",
              ScriptedResponse::json(200, {{"statuses", Json::array()}}));
    server.on("GET", "/repos/octo/app/actions/runs/42/jobs?filter=latest&per_page=100&page=1",
              ScriptedResponse::json(
                  200, {{"jobs", Json::array({{{"id", 1},
                                               {"name", "build"},
                                               {"status", "completed"},
                                               {"conclusion", "success"},
                                               {"started_at", "2024-05-01T10:00:00Z"},
                                               {"completed_at", "2024-05-01T10:01:30Z"}}})}}));
    const Json builds =
        ok("pull_request_builds", with(repo, {{"pullRequest", 5}, {"branch", "feature"}}));
    ASSERT_TRUE(builds["pipeline"].is_object()) << builds;
    EXPECT_EQ(builds["pipeline"]["id"], "42");
    // The job ran from 10:00:00 to 10:01:30, which gives 90 seconds.
    EXPECT_EQ(dump_json(builds["pipeline"]["steps"]),
              R"([{"name":"build","state":"successful","durationSeconds":90}])");
    // The list called the same pull request failed, going by the newest run on its branch. Here
    // the runs of its head commit decide, and 42 succeeded.
    EXPECT_EQ(builds["overall"], "successful");
    EXPECT_EQ(builds["statuses"].size(), 1u);
    EXPECT_EQ(builds["statuses"][0]["url"], "https://github.com/octo/app/actions/runs/42");

    // The largest number goes to the forge as written.
    server.on("GET", "/repos/octo/app/pulls/18446744073709551615",
              ScriptedResponse::json(404, {{"message", "Not Found"}}));
    // This is the largest unsigned 64-bit number. The ull suffix keeps it unsigned; passing
    // through a signed or floating-point type would change the digits in the path.
    auto missing =
        run("pull_request_statuses", with(repo, {{"pullRequest", 18446744073709551615ull}}));
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.out.find("\"code\":\"notFound\""), std::string::npos) << missing.out;
}

TEST_F(HostedEndToEnd, GitHubFailuresOfTheListAreMapped) {
    server.on("GET", "/user", ScriptedResponse::json(200, {{"login", "octo"}}));
    ASSERT_EQ(run("connect_github", {{"token", "ghp_token"}}).exit_code, 0);
    // The SSH form of the remote address leads to the same owner and repository as the HTTPS form
    // used above.
    const Json repo = target(hosted_by("git@github.com:octo/app.git"));
    server.on("GET",
              "/repos/octo/app/pulls?state=open&sort=updated&direction=desc&per_page=100&page=1",
              ScriptedResponse::json(500, {{"message", "down"}}));
    const std::size_t before = server.request_count();
    auto down = run("pull_requests", repo);
    EXPECT_EQ(down.exit_code, 1);
    // The message carries both the status and the text from the forge's reply.
    EXPECT_EQ(down.out, "{\"code\":\"service\",\"message\":\"le service a répondu 500 : down\"}\n");
    // No pipelines request after a failed list.
    EXPECT_EQ(server.request_count(), before + 1);

    // Nothing listens there any more: the request cannot be delivered.
    auto unreachable_env = env();
    // The entry is replaced, not added a second time. The account and token stay as they were, so
    // the address is the only thing that differs.
    for (auto& [k, v] : unreachable_env)
        if (k == "GITHUB_API_URL") v = "http://127.0.0.1:1";
    auto unreachable = fixtures::invoke("pull_requests", dump_json(repo), {}, unreachable_env);
    EXPECT_EQ(unreachable.exit_code, 1);
    EXPECT_NE(unreachable.out.find("\"code\":\"serviceUnreachable\""), std::string::npos)
        << unreachable.out;
}

TEST_F(HostedEndToEnd, AzureBuildsOfAPullRequest) {
    server.on("GET", "/azure/org/_apis/connectionData",
              ScriptedResponse::json(200, {{"authenticatedUser", {{"customDisplayName", "Ada"}}}}));
    ASSERT_EQ(run("connect_azure", {{"organization", "org"}, {"token", "pat"}}).exit_code, 0);
    const Json forge = hosted_by("https://dev.azure.com/org/Web%20Site/_git/repo");
    ASSERT_EQ(forge["forge"], "azure") << forge;
    // The address spells the project "Web%20Site"; the workspace holds it decoded, after the
    // organization.
    EXPECT_EQ(forge["workspace"], "org/Web Site");
    const Json repo = target(forge);

    // The space has to be encoded again for requests, so these routes match only if the decoded
    // name is turned back into "%20".
    const std::string project = "/azure/org/Web%20Site/_apis/";
    // A build started for a pull request runs on the merge reference, not on the branch. The
    // source branch is found in triggerInfo.
    const Json build = {{"id", 321},
                        {"buildNumber", "20240501.3"},
                        {"definition", {{"id", 9}, {"name", "CI"}}},
                        {"sourceBranch", "refs/pull/7/merge"},
                        {"triggerInfo", {{"pr.sourceBranch", "refs/heads/feature"}}},
                        {"status", "completed"},
                        {"result", "failed"},
                        {"repository", {{"name", "repo"}}}};
    // A later build pushed to the branch itself. It is still running, so choosing it by mistake
    // would change the identifier and the steps.
    const Json newer = {{"id", 322},
                        {"definition", {{"id", 9}, {"name", "CI"}}},
                        {"sourceBranch", "refs/heads/feature"},
                        {"status", "inProgress"},
                        {"repository", {{"name", "repo"}}}};
    server.on("GET",
              project +
                  "build/builds?branchName=refs/pull/7/merge&queryOrder=queueTimeDescending&$top="
                  "20&api-version=7.1",
              ScriptedResponse::json(200, {{"value", Json::array({build})}}));
    server.on("GET", project + "git/repositories/repo/pullRequests/7/statuses?api-version=7.1",
              ScriptedResponse::json(200, {{"value", Json::array()}}));
    // The builds of the whole project, newest first: 322 stands before 321, so taking the first
    // match for the branch would give the wrong pipeline.
    server.on("GET",
              project + "build/builds?queryOrder=queueTimeDescending&$top=50&api-version=7.1",
              ScriptedResponse::json(200, {{"value", Json::array({newer, build})}}));
    server.on("GET", project + "build/builds/321/timeline?api-version=7.1",
              ScriptedResponse::json(200, {{"records", Json::array({{{"type", "Job"},
                                                                     {"name", "Tests"},
                                                                     {"state", "completed"},
                                                                     {"result", "failed"}}})}}));

    const std::size_t before = server.request_count();
    const Json builds =
        ok("pull_request_builds", with(repo, {{"pullRequest", 7}, {"branch", "feature"}}));
    const auto asked = targets(before);
    // Three lists and one timeline. The order of the lists is left open, but the timeline has to
    // come last because the build must be chosen before its steps can be asked for.
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked.back(), project + "build/builds/321/timeline?api-version=7.1");
    const auto requests = server.requests();
    for (std::size_t i = before; i < requests.size(); ++i)  // Basic of ":pat"
        EXPECT_EQ(requests[i].header("Authorization"), "Basic OnBhdA==") << requests[i].target;
    // The check's page names build 321 by "buildId=": chosen before the newer 322.
    EXPECT_NE(builds["statuses"][0]["url"].get<std::string>().find("buildId=321"),
              std::string::npos)
        << builds;
    EXPECT_EQ(builds["pipeline"]["id"], "321");
    // The timeline record has no start or finish time, so the duration is null and not zero.
    EXPECT_EQ(dump_json(builds["pipeline"]["steps"]),
              R"([{"name":"Tests","state":"failed","durationSeconds":null}])");
    // Comes from build 321, the pull request's own check; the running 322 has no say in it.
    EXPECT_EQ(builds["overall"], "failed");

    // A bad pipeline identifier never reaches the forge.
    const std::size_t now = server.request_count();
    // A leading zero makes the identifier invalid even though its digits would read as 321.
    auto refused = run("pipeline_detail", with(repo, {{"pipeline", "0321"}}));
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.out.find("\"code\":\"invalidReference\""), std::string::npos);
    EXPECT_EQ(server.request_count(), now);
}

TEST_F(HostedEndToEnd, GitLabMergeRequestsAndCreation) {
    server.on("GET", "/gitlab/user",
              ScriptedResponse::json(200, {{"id", 7}, {"name", "Ada"}, {"username", "ada"}}));
    ASSERT_EQ(run("connect_gitlab", {{"token", "gl-tok"}}).exit_code, 0);
    const Json forge = hosted_by("https://gitlab.com/grp/sub/app.git");
    ASSERT_EQ(forge["forge"], "gitlab") << forge;
    // The last part of the address is the slug, and the groups before it, however nested, form the
    // workspace.
    EXPECT_EQ(forge["workspace"], "grp/sub");
    const Json repo = target(forge);

    // The project is named by its full path as a single segment, so its slashes are written "%2F".
    const std::string project = "/gitlab/projects/grp%2Fsub%2Fapp";
    server.on(
        "GET", project + "/merge_requests?state=opened&order_by=updated_at&per_page=100&page=1",
        ScriptedResponse::json(
            200, Json::array({{{"iid", 3},
                               {"title", "Correctif"},
                               {"source_branch", "fix"},
                               {"target_branch", "main"},
                               {"author", {{"name", "Ada"}}},
                               {"web_url", "https://gitlab.com/grp/sub/app/-/merge_requests/3"},
                               {"reviewers", Json::array({{{"name", "Bea"}}})}}})));
    // Approvals come from a request of their own. Bea is both a reviewer and an approver, and the
    // two must be joined into one entry.
    server.on("GET", project + "/merge_requests/3/approvals",
              ScriptedResponse::json(
                  200, {{"approved_by", Json::array({{{"user", {{"name", "Bea"}}}}})}}));
    server.on("GET", project + "/pipelines?order_by=id&sort=desc&per_page=50",
              ScriptedResponse::json(200, Json::array({{{"id", 90},
                                                        {"iid", 12},
                                                        {"ref", "fix"},
                                                        {"status", "running"},
                                                        {"web_url", "https://gitlab.com/p/90"}}})));
    const std::size_t before = server.request_count();
    const Json pulls = ok("pull_requests", repo);
    // One approvals request for each merge request, between the list and the single request for
    // the project's pipelines.
    EXPECT_EQ(targets(before),
              (std::vector<std::string>{
                  project + "/merge_requests?state=opened&order_by=updated_at&per_page=100&page=1",
                  project + "/merge_requests/3/approvals",
                  project + "/pipelines?order_by=id&sort=desc&per_page=50"}));
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer gl-tok");
    ASSERT_EQ(pulls.size(), 1u) << pulls;
    EXPECT_EQ(dump_json(pulls[0]["reviewers"]), R"([{"name":"Bea","approved":true}])");
    // The newest pipeline on the source branch "fix" is still running.
    EXPECT_EQ(pulls[0]["build"], "inProgress");

    server.on("POST", project + "/merge_requests",
              ScriptedResponse::json(201, {{"iid", 4},
                                           {"title", "Nouvelle"},
                                           {"source_branch", "fix"},
                                           {"target_branch", "main"},
                                           {"web_url", "https://gitlab.com/x/4"}}));
    // The title loses the spaces on both sides and the description its trailing line break and
    // spaces, as the body sent to the forge shows below.
    const Json created = ok("create_pull_request", with(repo, {{"pullRequest",
                                                                {{"title", "  Nouvelle  "},
                                                                 {"description", "Corps\n  "},
                                                                 {"sourceBranch", "fix"},
                                                                 {"destinationBranch", "main"},
                                                                 {"reviewers", {"42", "8", "42"}},
                                                                 {"closeSourceBranch", true}}}}));
    // The identifier in the answer is GitLab's "iid", the number within the project.
    EXPECT_EQ(created["id"], 4);
    auto body = parse_json_strict(server.requests().back().body);
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["title"], "Nouvelle");
    EXPECT_EQ((*body)["description"], "Corps");
    // The identifiers are sent as numbers, in the order given, and the repeated 42 is not removed.
    EXPECT_EQ(dump_json((*body)["reviewer_ids"]), "[42,8,42]");
    EXPECT_EQ((*body)["remove_source_branch"], true);

    const std::size_t now = server.request_count();
    // The reviewer "042" has a leading zero and is no valid identifier. The count shows that the
    // refusal comes before anything is sent, so no merge request is created.
    auto refused = run("create_pull_request", with(repo, {{"pullRequest",
                                                           {{"title", "T"},
                                                            {"description", ""},
                                                            {"sourceBranch", "fix"},
                                                            {"destinationBranch", "main"},
                                                            {"reviewers", {"042"}},
                                                            {"closeSourceBranch", false}}}}));
    EXPECT_NE(refused.out.find("\"code\":\"invalidReference\""), std::string::npos);
    EXPECT_EQ(server.request_count(), now);
}

TEST_F(HostedEndToEnd, BitbucketPipelineReviewersAndMembers) {
    // The identifier of the connected account. The reviewer and member lists below both contain
    // it, and both answers must leave it out.
    const std::string me = "{aaaaaaaa-0000-4000-8000-000000000001}";
    const std::string bea = "{bbbbbbbb-0000-4000-8000-000000000002}";
    const std::string carl = "{cccccccc-0000-4000-8000-000000000003}";
    const std::string dan = "{dddddddd-0000-4000-8000-000000000004}";
    server.on("GET", "/bitbucket/user",
              ScriptedResponse::json(200, {{"display_name", "Ada"}, {"uuid", me}}));
    ASSERT_EQ(
        run("connect_bitbucket", {{"email", "ada@example.com"}, {"token", "bb-tok"}}).exit_code, 0);
    const Json forge = hosted_by("git@bitbucket.org:team/app.git");
    ASSERT_EQ(forge["forge"], "bitbucket") << forge;
    const Json repo = target(forge);

    const std::string id = "{0A0B0C0D-0000-1111-2222-333344445555}";
    // The braces of the identifier are percent-encoded in the path, while the letters keep their
    // case.
    const std::string encoded = "%7B0A0B0C0D-0000-1111-2222-333344445555%7D";
    const std::string pipelines = "/bitbucket/repositories/team/app/pipelines/";
    server.on("GET", pipelines + encoded,
              ScriptedResponse::json(
                  200, {{"uuid", id},
                        {"build_number", 12},
                        {"target", {{"ref_name", "main"}}},
                        {"state", {{"name", "COMPLETED"}, {"result", {{"name", "SUCCESSFUL"}}}}}}));
    // The pipeline itself is marked successful but its step failed, so the step's state must be
    // read from the step and not inherited.
    server.on(
        "GET", pipelines + encoded + "/steps/?pagelen=100",
        ScriptedResponse::json(
            200, {{"values",
                   Json::array({{{"name", "Tests"},
                                 {"duration_in_seconds", 30},
                                 {"state",
                                  {{"name", "COMPLETED"}, {"result", {{"name", "FAILED"}}}}}}})}}));
    const std::size_t before = server.request_count();
    const Json detail = ok("pipeline_detail", with(repo, {{"pipeline", id}}));
    // The pipeline first, then its steps; two requests make up one detail answer.
    EXPECT_EQ(targets(before),
              (std::vector<std::string>{pipelines + encoded,
                                        pipelines + encoded + "/steps/?pagelen=100"}));
    EXPECT_EQ(server.requests().back().header("Authorization"),
              "Basic YWRhQGV4YW1wbGUuY29tOmJiLXRvaw==");  // ada@example.com:bb-tok
    EXPECT_EQ(detail["id"], id);
    EXPECT_EQ(dump_json(detail["steps"]),
              R"([{"name":"Tests","state":"failed","durationSeconds":30}])");

    // Both lists wrap the person in a "user" object, so one helper serves them.
    const auto member = [](const std::string& uuid, const std::string& name) {
        return Json{{"user", {{"uuid", uuid}, {"display_name", name}}}};
    };
    server.on("GET", "/bitbucket/repositories/team/app/effective-default-reviewers?pagelen=100",
              ScriptedResponse::json(
                  200, {{"values", Json::array({member(carl, "Carl"), member(me, "Ada"),
                                                member(bea, "bea"), member(carl, "Carl")})}}));
    // Default reviewers keep the forge's order and its repetitions: Carl is listed twice, and only
    // Ada, the connected account, is dropped.
    EXPECT_EQ(dump_json(ok("default_reviewers", repo)),
              "[{\"id\":\"" + carl + "\",\"name\":\"Carl\"},{\"id\":\"" + bea +
                  "\",\"name\":\"bea\"},{\"id\":\"" + carl + "\",\"name\":\"Carl\"}]");

    // The "next" address makes the command ask for a second page, and it has to point at the fake
    // server to be answered.
    server.on(
        "GET", "/bitbucket/workspaces/team/members?pagelen=100",
        ScriptedResponse::json(
            200,
            {{"values", Json::array({member(carl, "Carl"), member(me, "Ada"), member(bea, "bea"),
                                     member(bea, "Bea"), member(dan, "Dan")})},
             {"next", server.url("/bitbucket/workspaces/team/members?pagelen=100&page=2")}}));
    // Carl's identifier comes back on the second page under another name.
    server.on("GET", "/bitbucket/workspaces/team/members?pagelen=100&page=2",
              ScriptedResponse::json(200, {{"values", Json::array({member(carl, "Ezra")})}}));
    // Members are sorted by name without regard to case, across both pages, so "bea" comes before
    // "Carl". The two entries "bea" and "Bea" share an identifier and become one, but Carl's
    // identifier stays twice, as "Carl" and as "Ezra". Default reviewers are treated differently:
    // they are neither sorted nor merged.
    EXPECT_EQ(dump_json(ok("workspace_members", repo)),
              "[{\"id\":\"" + bea + "\",\"name\":\"bea\"},{\"id\":\"" + carl +
                  "\",\"name\":\"Carl\"},{\"id\":\"" + dan + "\",\"name\":\"Dan\"},{\"id\":\"" +
                  carl + "\",\"name\":\"Ezra\"}]");

    // A numeric identifier is refused for Bitbucket before any request.
    const std::size_t now = server.request_count();
    // Bitbucket names its pipelines by an identifier in braces, so "12", which has the right form
    // for GitHub or GitLab, does not fit here.
    auto refused = run("pipeline_steps", with(repo, {{"pipeline", "12"}}));
    EXPECT_NE(refused.out.find("\"code\":\"invalidReference\""), std::string::npos);
    EXPECT_EQ(server.request_count(), now);
}

}  // namespace
}  // namespace wrenlock
