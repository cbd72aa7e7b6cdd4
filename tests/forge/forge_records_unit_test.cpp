#include <gtest/gtest.h>

#include "forge/records.hpp"

namespace wrenlock {
namespace {

TEST(ForgeRecordsJson, WritesEveryKeyInOrderWithNullsAndEmptyLists) {
    PullRequest pr;
    pr.id = 18446744073709551615u;
    pr.title = "Titre";
    pr.source_branch = "feature";
    pr.destination_branch = "main";
    pr.author = "Ada";
    pr.url = "https://example.com/pr/1";
    EXPECT_EQ(dump_json(Json(pr)),
              R"({"id":18446744073709551615,"title":"Titre","sourceBranch":"feature",)"
              R"("destinationBranch":"main","author":"Ada","createdAt":null,)"
              R"("url":"https://example.com/pr/1","reviewers":[],"build":null})");

    pr.created_at = -5;
    pr.reviewers = {{"Bob", true}};
    pr.build = BuildState::InProgress;
    const Json written = pr;
    EXPECT_EQ(written["createdAt"], -5);
    EXPECT_EQ(dump_json(written["reviewers"]), R"([{"name":"Bob","approved":true}])");
    EXPECT_EQ(written["build"], "inProgress");

    Pipeline pipeline;
    pipeline.id = "{uuid}";
    pipeline.build_number = 12;
    pipeline.state = BuildState::Stopped;
    pipeline.url = "https://example.com/p/12";
    EXPECT_EQ(dump_json(Json(pipeline)),
              R"({"id":"{uuid}","buildNumber":12,"name":null,"displayNumber":null,)"
              R"("pullRequest":null,"state":"stopped","branch":null,"createdAt":null,)"
              R"("durationSeconds":null,"url":"https://example.com/p/12","steps":[]})");
    pipeline.steps = {{"build", BuildState::Successful, 30}};
    EXPECT_EQ(dump_json(Json(pipeline)["steps"]),
              R"([{"name":"build","state":"successful","durationSeconds":30}])");

    HostedRepository repository{
        "team", "app", "App", std::nullopt, 1709288430, "https://x/app.git", std::nullopt, true};
    EXPECT_EQ(dump_json(Json(repository)),
              R"({"workspace":"team","slug":"app","name":"App","project":null,)"
              R"("updatedAt":1709288430,"httpsUrl":"https://x/app.git","sshUrl":null,)"
              R"("private":true})");

    StatusCheck check{"ci", "CI", BuildState::Failed, std::nullopt, "https://x/ci", std::nullopt};
    EXPECT_EQ(dump_json(Json(check)),
              R"({"key":"ci","name":"CI","state":"failed","description":null,)"
              R"("url":"https://x/ci","updatedAt":null})");

    const Json members = std::vector<ForgeMember>{{"{1}", "Ada"}, {"2", "Bob"}};
    EXPECT_EQ(dump_json(members), R"([{"id":"{1}","name":"Ada"},{"id":"2","name":"Bob"}])");
}

TEST(BuildStateText, RoundTripsEveryState) {
    const std::pair<BuildState, const char*> names[] = {
        {BuildState::Pending, "pending"},       {BuildState::InProgress, "inProgress"},
        {BuildState::Successful, "successful"}, {BuildState::Failed, "failed"},
        {BuildState::Stopped, "stopped"},
    };
    for (const auto& [state, name] : names) {
        EXPECT_EQ(build_state_text(state), name);
        EXPECT_EQ(parse_build_state(name), state);
    }
    EXPECT_EQ(parse_build_state("in_progress"), std::nullopt);
}

TEST(LatestBuildByBranch, KeepsTheMostRecentPipelineOfEachBranch) {
    auto pipeline = [](std::optional<std::string> branch, BuildState state) {
        Pipeline p;
        p.branch = std::move(branch);
        p.state = state;
        return p;
    };
    const auto latest = latest_build_by_branch({
        pipeline("main", BuildState::Failed),
        pipeline(std::nullopt, BuildState::Stopped),
        pipeline("main", BuildState::Successful),
        pipeline("dev", BuildState::Pending),
    });
    EXPECT_EQ(latest, (std::map<std::string, BuildState>{{"main", BuildState::Failed},
                                                         {"dev", BuildState::Pending}}));
}

}  // namespace
}  // namespace wrenlock
