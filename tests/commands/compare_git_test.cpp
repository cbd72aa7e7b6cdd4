/*
 * Checks what compare_branches reports about the commits a local branch has beyond a
 * remote-tracking branch, using real git repositories. SetUp leaves topic and origin/main on the
 * same commit, so a test starts from zero difference and builds the history it needs. Requests go
 * through the RefsTable, and the JSON answer is checked for the listed commits, their total and
 * the number of changed files.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/refs_test_table.hpp"
#include "support/fixtures.hpp"

namespace wrenlock::fixtures {
namespace {

class CompareBranches : public ::testing::Test {
  protected:
    void SetUp() override {
        isolate_git_environment();
        repo = make_linear_repo(1);
        repo->git({"remote", "add", "origin", "/nowhere"});
        // Writing the tracking ref by hand does the work of a fetch, so the remote's address need
        // not exist.
        repo->git({"update-ref", "refs/remotes/origin/main", "main"});
        repo->git({"switch", "-q", "-c", "topic"});
    }
    Json compare(const std::string& source = "topic", const std::string& target = "origin/main") {
        return table.ok("compare_branches",
                        {{"path", repo->str()}, {"source", source}, {"target", target}});
    }
    RefsTable table;
    std::unique_ptr<TestRepo> repo;
};

TEST_F(CompareBranches, NothingAhead) {
    EXPECT_EQ(dump_json(compare()), R"({"commits":[],"totalCommits":0,"changedFiles":0})");
}

TEST_F(CompareBranches, SixtyAheadListsTheNewestFiftyOldestFirst) {
    for (int i = 1; i <= 60; ++i) {
        // i % 4 cycles through f0.txt to f3.txt, so sixty commits touch four files.
        repo->write("f" + std::to_string(i % 4) + ".txt", std::to_string(i));
        repo->commit_all("change " + std::to_string(i) + "\n\n  body of " + std::to_string(i) +
                         "  \n");
    }
    // Moves on the target alone do not count as changed files.
    repo->git({"switch", "-q", "main"});
    repo->write("target-only.txt", "t\n");
    repo->commit_all("target only");
    repo->git({"update-ref", "refs/remotes/origin/main", "main"});

    const auto got = compare();
    ASSERT_EQ(got["commits"].size(), 50u);
    // The newest fifty of sixty are changes 11 to 60 (60 - 50 + 1 = 11), while totalCommits still
    // counts all sixty.
    EXPECT_EQ(dump_json(got["commits"][0]), R"({"summary":"change 11","body":"body of 11"})");
    EXPECT_EQ(got["commits"][49]["summary"], "change 60");
    EXPECT_EQ(got["totalCommits"], 60);
    EXPECT_EQ(got["changedFiles"], 4);
}

TEST_F(CompareBranches, MergesCountButAreNotListed) {
    repo->git({"switch", "-q", "-c", "side"});
    repo->write("s.txt", "s\n");
    repo->commit_all("side work");
    repo->git({"switch", "-q", "topic"});
    repo->write("t.txt", "t\n");
    repo->commit_all("subject only");
    // Three commits are ahead: side work, subject only and this merge.
    repo->git({"merge", "-q", "--no-ff", "-m", "Merge side", "side"}, next_commit_dates());

    const auto got = compare();
    EXPECT_EQ(got["totalCommits"], 3);
    EXPECT_EQ(dump_json(got["commits"]),
              R"([{"summary":"side work","body":""},{"summary":"subject only","body":""}])");
    EXPECT_EQ(got["changedFiles"], 2);
}

TEST_F(CompareBranches, NamesAreLookedUpUnderTheirOwnPrefix) {
    // In each call below the other name is valid, so the failure comes from the misplaced one.
    repo->commit("ahead");
    // "origin/main" as the source is no local branch; "topic" as the target is no remote branch.
    EXPECT_EQ(
        table.code("compare_branches",
                   {{"path", repo->str()}, {"source", "origin/main"}, {"target", "origin/main"}}),
        "git");
    EXPECT_EQ(table.code("compare_branches",
                         {{"path", repo->str()}, {"source", "topic"}, {"target", "topic"}}),
              "git");
}

}  // namespace
}  // namespace wrenlock::fixtures
