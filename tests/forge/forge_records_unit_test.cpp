/*
 * Pins the JSON form of the forge records, the text names of the build states and the reduction of
 * a pipeline list to one state per branch. Records are filled by hand, converted to a Json tree
 * and dumped, so the expected strings fix the order of the keys as well as their values. A second
 * route, json_record_text, goes from a record or list to text and is held to the bytes of the
 * dumped tree. The literals thus fix the format, and the direct writer only has to agree with the
 * tree.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "forge/records.hpp"

namespace wrenlock {
namespace {

TEST(ForgeRecordsJson, WritesEveryKeyInOrderWithNullsAndEmptyLists) {
    PullRequest pr;
    // This is 2^64 - 1, the largest unsigned 64-bit value. It must come out with all its digits,
    // so an id may not pass through a signed or floating type on the way.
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

    // The three fields written above as null or [] now get values. The negative time shows that
    // createdAt is signed and stays a plain number.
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

    // The fields are given by position. The two nullopt values are the project and the SSH
    // address; their keys stay in the output as null instead of dropping out.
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

// The answers are written as text: the same bytes as the tree, escapes, invalid UTF-8 and
// extreme numbers included.
TEST(ForgeRecordsJson, TextIsTheTreeDumped) {
    // Mixes a quote, a backslash, control bytes, two valid multi-byte characters, a byte that can
    // never occur in UTF-8 (0xff) and a lead byte (0xc3) cut short by the space after it. Each
    // kind takes its own path through an escaping routine.
    const std::string odd = "q\"\\\n\x01\x7f\xc3\xa9\xe2\x80\xa8\xff\xc3 <end>";
    PullRequest pr{18446744073709551615u, odd, "feature", "", odd, INT64_MIN, "u", {}, {}};
    PullRequest reviewed = pr;
    reviewed.reviewers = {{odd, true}, {"", false}};
    reviewed.build = BuildState::Stopped;
    Pipeline pipeline{"{id}",
                      0,
                      odd,
                      "#7",
                      4,
                      BuildState::InProgress,
                      odd,
                      -1,
                      0,
                      odd,
                      {{odd, BuildState::Failed, 18446744073709551615u}, {"b", {}, {}}}};
    // The default Pipeline next to the filled one takes both writers through the unset fields in
    // the same list.
    const std::vector<Pipeline> pipelines{pipeline, Pipeline{}};
    const std::vector<StatusCheck> checks{{odd, odd, BuildState::Successful, odd, odd, INT64_MAX},
                                          {}};
    const std::vector<ForgeMember> members{{odd, odd}, {"", ""}};
    const HostedRepository repository{odd, "s", odd, odd, 0, odd, odd, false};

    EXPECT_EQ(json_record_text(std::vector<PullRequest>{pr, reviewed}),
              dump_json(Json(std::vector<PullRequest>{pr, reviewed})));
    // Compared with a literal, as an empty list must still give a whole JSON value and not an
    // empty text.
    EXPECT_EQ(json_record_text(std::vector<PullRequest>{}), "[]");
    EXPECT_EQ(json_record_text(pipelines), dump_json(Json(pipelines)));
    EXPECT_EQ(json_record_text(pipeline.steps), dump_json(Json(pipeline.steps)));
    EXPECT_EQ(json_record_text(checks), dump_json(Json(checks)));
    EXPECT_EQ(json_record_text(members), dump_json(Json(members)));
    EXPECT_EQ(json_record_text(repository), dump_json(Json(repository)));
    // Several in a list, with the nulls, a date before 1970 and a private one.
    const std::vector<HostedRepository> repositories{
        repository, {"", "", "", std::nullopt, -86400, std::nullopt, std::nullopt, true}, {}};
    EXPECT_EQ(json_record_text(repositories), dump_json(Json(repositories)));
    // Invalid UTF-8 is replaced, not passed on.
    EXPECT_NE(json_record_text(members).find("\xef\xbf\xbd"), std::string::npos);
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
    // Only the camel case spelling is a state name. The snake case form gives nullopt and is not
    // mapped to InProgress.
    EXPECT_EQ(parse_build_state("in_progress"), std::nullopt);
}

TEST(LatestBuildByBranch, KeepsTheMostRecentPipelineOfEachBranch) {
    auto pipeline = [](std::optional<std::string> branch, BuildState state) {
        Pipeline p;
        p.branch = std::move(branch);
        p.state = state;
        return p;
    };
    // Position in the list decides, as no pipeline here has a creation time: the first "main"
    // entry, Failed, wins over the later Successful one. The pipeline without a branch adds no
    // entry, so four pipelines give two results. Callers must therefore pass the newest first.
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
