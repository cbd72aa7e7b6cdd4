#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using fixtures::invoke_json;
using fixtures::TestRepo;

// Four commits, each adding its own file, so that any order replays cleanly.
std::unique_ptr<TestRepo> make_four_files_repo() {
    auto repo = std::make_unique<TestRepo>();
    for (const char* name : {"a", "b", "c", "d"}) {
        repo->write(std::string(name) + ".txt", std::string(name) + "\n");
        repo->commit_all(name);
    }
    return repo;
}

Json step(const std::string& commit, const std::string& action, const Json& message = nullptr) {
    Json s = {{"commit", commit}, {"action", action}};
    if (!message.is_null()) s["message"] = message;
    return s;
}

std::vector<std::string> subjects(const TestRepo& repo) {
    std::vector<std::string> out;
    auto log = repo.git({"log", "--format=%s"});
    std::size_t start = 0;
    while (start < log.size()) {
        auto end = log.find('\n', start);
        out.push_back(log.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

Json rebase(const TestRepo& repo, const std::string& from, const Json& steps, int exit = 0,
            std::optional<std::string> head = std::nullopt) {
    return invoke_json("run_interactive_rebase",
                       {{"path", repo.str()},
                        {"from", from},
                        {"head", head.value_or(repo.rev("HEAD"))},
                        {"steps", steps}},
                       exit);
}

std::string code_of(const Json& error) {
    return error.is_object() ? error.value("code", "") : "";
}

TEST(RebaseInteractive, CandidatesCommandShowsTheRange) {
    auto repo = make_four_files_repo();
    auto list =
        invoke_json("rebase_candidates", {{"path", repo->str()}, {"from", repo->rev("HEAD~1")}});
    EXPECT_EQ(list["head"], repo->rev("HEAD"));
    ASSERT_EQ(list["commits"].size(), 2u);
    EXPECT_EQ(list["commits"][0]["subject"], "d");
    EXPECT_EQ(list["commits"][0]["shortId"], repo->rev("HEAD").substr(0, 7));
    EXPECT_FALSE(list.contains("base"));

    // `from` is checked before `path`.
    EXPECT_EQ(code_of(invoke_json("rebase_candidates", {{"path", " "}, {"from", "abc"}}, 1)),
              "invalidCommit");
    EXPECT_EQ(
        code_of(invoke_json("rebase_candidates", {{"path", " "}, {"from", repo->rev("HEAD")}}, 1)),
        "invalidPath");
    auto off = invoke_json("rebase_candidates",
                           {{"path", repo->str()}, {"from", std::string(40, '2')}}, 1);
    EXPECT_EQ(off["code"], "git");
    EXPECT_EQ(off["message"], "ce commit n'est pas sur la branche courante");
}

TEST(RebaseInteractive, ReordersAndDrops) {
    auto repo = make_four_files_repo();
    const auto b = repo->rev("HEAD~2"), c = repo->rev("HEAD~1"), d = repo->rev("HEAD");
    EXPECT_TRUE(rebase(*repo, b, Json::array({step(d, "pick"), step(b, "pick"), step(c, "drop")}))
                    .is_null());
    EXPECT_EQ(subjects(*repo), (std::vector<std::string>{"b", "d", "a"}));
    EXPECT_FALSE(std::filesystem::exists(repo->path() / "c.txt"));
    EXPECT_FALSE(std::filesystem::exists(repo->path() / ".git/wrenlock-rebase"));
}

TEST(RebaseInteractive, RewordFixupPickReword) {
    auto repo = make_four_files_repo();
    const auto a = repo->rev("HEAD~3"), b = repo->rev("HEAD~2"), c = repo->rev("HEAD~1"),
               d = repo->rev("HEAD");
    auto r = rebase(*repo, a,
                    Json::array({step(a, "reword", "  Premier\n\ncorps"), step(b, "fixup"),
                                 step(c, "pick"), step(d, "reword", "Dernier")}));
    EXPECT_TRUE(r.is_null()) << r.dump();
    EXPECT_EQ(subjects(*repo), (std::vector<std::string>{"Dernier", "c", "  Premier"}));
    // The reworded message keeps its leading spaces up to git's own clean-up, and the fixup
    // melded b into the reworded commit.
    EXPECT_EQ(repo->git({"ls-tree", "--name-only", "HEAD~2"}), "a.txt\nb.txt\n");
    EXPECT_EQ(repo->git({"log", "-1", "--format=%B", "HEAD~2"}), "  Premier\n\ncorps\n\n");
}

TEST(RebaseInteractive, SquashCombinesMessagesWithoutAnEditor) {
    auto repo = make_four_files_repo();
    const auto b = repo->rev("HEAD~2"), c = repo->rev("HEAD~1"), d = repo->rev("HEAD");
    EXPECT_TRUE(rebase(*repo, b, Json::array({step(b, "pick"), step(c, "squash"), step(d, "pick")}))
                    .is_null());
    EXPECT_EQ(repo->git({"rev-list", "--count", "HEAD"}), "3\n");
    const auto message = repo->git({"log", "-1", "--format=%B", "HEAD~1"});
    EXPECT_NE(message.find("b\n"), std::string::npos) << message;
    EXPECT_NE(message.find("c\n"), std::string::npos) << message;
}

TEST(RebaseInteractive, RefusedPlansChangeNothing) {
    auto repo = make_four_files_repo();
    const auto b = repo->rev("HEAD~2"), c = repo->rev("HEAD~1"), d = repo->rev("HEAD");
    const auto all = Json::array({step(b, "pick"), step(c, "pick"), step(d, "pick")});
    struct Case {
        std::string from;
        Json steps;
        std::optional<std::string> head;
        std::string code;
    };
    const std::vector<Case> cases = {
        {b, all, repo->rev("HEAD~1"), "staleHistory"},
        {b, Json::array({step(b, "pick"), step(d, "pick")}), std::nullopt, "staleHistory"},
        {b, Json::array({step(b, "pick"), step(c, "pick"), step(c, "pick")}), std::nullopt,
         "staleHistory"},
        {b, Json::array({step(b, "pick"), step(c, "pick"), step(repo->rev("HEAD~3"), "pick")}),
         std::nullopt, "staleHistory"},
        {b, Json::array({step(b, "fixup"), step(c, "pick"), step(d, "pick")}), std::nullopt,
         "invalidRebasePlan"},
        {b, Json::array({step(b, "reword", "   "), step(c, "pick"), step(d, "pick")}), std::nullopt,
         "invalidRebasePlan"},
        {b, Json::array(), std::nullopt, "invalidRebasePlan"},
        {b, Json::array({step("1234567", "pick")}), std::nullopt, "invalidCommit"},
        {"HEAD", all, std::nullopt, "invalidCommit"},
    };
    const auto before = repo->rev("HEAD");
    for (const auto& c : cases) {
        auto r = rebase(*repo, c.from, c.steps, 1, c.head);
        EXPECT_EQ(code_of(r), c.code) << c.steps.dump();
    }
    EXPECT_EQ(repo->rev("HEAD"), before);
    EXPECT_FALSE(std::filesystem::exists(repo->path() / ".git/wrenlock-rebase"));

    // An unknown action makes the argument unreadable: a rejection, not a CommandError.
    auto rejected = fixtures::invoke("run_interactive_rebase",
                                     dump_json(Json{{"path", repo->str()},
                                                    {"from", b},
                                                    {"head", d},
                                                    {"steps", Json::array({step(b, "edit")})}}));
    EXPECT_EQ(rejected.exit_code, 2) << rejected.out;
}

TEST(RebaseInteractive, MergeInTheRangeIsRefused) {
    auto repo = fixtures::make_merge_repo();
    const auto before = repo->rev("HEAD");
    auto list =
        invoke_json("rebase_candidates", {{"path", repo->str()}, {"from", repo->rev("HEAD^1")}});
    Json steps = Json::array();
    for (const auto& c : list["commits"]) steps.push_back(step(c["id"], "pick"));
    EXPECT_EQ(code_of(rebase(*repo, repo->rev("HEAD^1"), steps, 1)), "rebaseOverMerge");
    EXPECT_EQ(repo->rev("HEAD"), before);
}

TEST(RebaseInteractive, ConflictStopKeepsTheScratchFolderUntilContinueFinishes) {
    auto repo = std::make_unique<TestRepo>();
    for (const char* v : {"1", "2", "3"}) {
        repo->write("a.txt", std::string(v) + "\n");
        repo->commit_all(std::string("v") + v);
    }
    const auto c2 = repo->rev("HEAD~1"), c3 = repo->rev("HEAD");
    auto stopped =
        rebase(*repo, c2, Json::array({step(c3, "pick"), step(c2, "reword", "Deux")}), 1);
    EXPECT_EQ(code_of(stopped), "operationConflict");
    const auto scratch = repo->path() / ".git/wrenlock-rebase";
    EXPECT_TRUE(std::filesystem::exists(scratch / "todo"));
    EXPECT_EQ(fixtures::read_file(scratch / "message-1"), "Deux");
    EXPECT_EQ(invoke_json("repository_operation", {{"path", repo->str()}}), "rebase");

    // A second rebase while this one is stopped leaves its scratch folder alone.
    const auto stopped_at = repo->rev("HEAD");
    EXPECT_EQ(code_of(rebase(*repo, stopped_at, Json::array({step(stopped_at, "pick")}), 1)),
              "operationConflict");
    EXPECT_EQ(fixtures::read_file(scratch / "message-1"), "Deux");

    const Json args = {{"path", repo->str()}, {"operation", "rebase"}};
    // Continuing before resolving stops again and keeps the folder.
    EXPECT_EQ(code_of(invoke_json("continue_operation", args, 1)), "operationConflict");
    EXPECT_TRUE(std::filesystem::exists(scratch / "message-1"));

    for (int round = 0;
         round < 3 && invoke_json("repository_operation", {{"path", repo->str()}}) == "rebase";
         ++round) {
        repo->write("a.txt", "resolved " + std::to_string(round) + "\n");
        repo->git({"add", "a.txt"});
        fixtures::invoke("continue_operation", dump_json(args));
    }
    EXPECT_EQ(invoke_json("repository_operation", {{"path", repo->str()}}), "none");
    EXPECT_FALSE(std::filesystem::exists(scratch));
    EXPECT_EQ(subjects(*repo), (std::vector<std::string>{"Deux", "v3", "v1"}));
}

TEST(RebaseInteractive, AbortRemovesTheScratchFolder) {
    auto repo = std::make_unique<TestRepo>();
    for (const char* v : {"1", "2", "3"}) {
        repo->write("a.txt", std::string(v) + "\n");
        repo->commit_all(std::string("v") + v);
    }
    const auto c2 = repo->rev("HEAD~1"), c3 = repo->rev("HEAD");
    EXPECT_EQ(code_of(rebase(*repo, c2, Json::array({step(c3, "pick"), step(c2, "pick")}), 1)),
              "operationConflict");
    EXPECT_TRUE(
        invoke_json("abort_operation", {{"path", repo->str()}, {"operation", "rebase"}}).is_null());
    EXPECT_EQ(repo->rev("HEAD"), c3);
    EXPECT_FALSE(std::filesystem::exists(repo->path() / ".git/wrenlock-rebase"));
}

}  // namespace
}  // namespace wrenlock
