/*
 * Checks merge_reference, rebase_onto, cherry_pick_commit and revert_commit. Each test builds a
 * small history with plain git, sends the command through the RefsTable and then reads the result
 * back from the repository. Where git stops on a conflict, the answer must be operationConflict
 * and the unfinished operation must still be there for the user to resolve.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "commands/refs_test_table.hpp"
#include "support/fixtures.hpp"

namespace wrenlock::fixtures {
namespace {

class MergeCommands : public ::testing::Test {
  protected:
    // Runs after the table is constructed and before the test body, so it is in force when the
    // test creates its repository.
    void SetUp() override { isolate_git_environment(); }
    Json args(const TestRepo& repo, const char* key, const std::string& value) {
        return {{"path", repo.str()}, {key, value}};
    }
    // Takes the exit code instead of the output, because a missing reference is a normal outcome
    // here.
    static bool has(const TestRepo& repo, const std::string& what) {
        return repo.git_result({"rev-parse", "-q", "--verify", what}).exit_code == 0;
    }
    // rev-list prints the commit followed by its parents, parted by blanks, so the blanks count
    // the parents: "c p1 p2" gives 2 and a root commit 0.
    static int parents(const TestRepo& repo, const std::string& commit) {
        const auto words = repo.git({"rev-list", "--parents", "-n", "1", commit});
        return static_cast<int>(std::count(words.begin(), words.end(), ' '));
    }
    RefsTable table;
};

// Goes through the three outcomes in turn: nothing to merge, a fast-forward and a true merge.
TEST_F(MergeCommands, MergeAnswersWhetherSomethingWasMerged) {
    auto repo = make_linear_repo(2);
    // This branch points at an ancestor of main, so merging it changes nothing and the answer is
    // false.
    repo->git({"branch", "-q", "behind", "HEAD~1"});
    EXPECT_EQ(table.ok("merge_reference", args(*repo, "reference", "behind")), Json(false));

    repo->git({"switch", "-q", "-c", "ahead"});
    repo->write("b.txt", "b\n");
    const auto ahead = repo->commit_all("ahead");
    repo->git({"switch", "-q", "main"});
    EXPECT_EQ(table.ok("merge_reference", args(*repo, "reference", "ahead")),
              Json(true));  // fast-forward
    // main simply moved to the other commit; that counts as merged although no merge commit was
    // made.
    EXPECT_EQ(repo->rev("HEAD"), ahead);

    // Starts one commit behind main, so the branches have diverged and a fast-forward is
    // impossible. The two sides add different files, which avoids a conflict.
    repo->git({"switch", "-q", "-c", "side", "HEAD~1"});
    repo->write("c.txt", "c\n");
    repo->commit_all("side");
    repo->git({"switch", "-q", "main"});
    repo->write("d.txt", "d\n");
    repo->commit_all("main moves");
    EXPECT_EQ(table.ok("merge_reference", args(*repo, "reference", "side")), Json(true));
    EXPECT_EQ(parents(*repo, "HEAD"), 2);
}

// Both branches rewrite file.txt from the same base, so git cannot join them.
TEST_F(MergeCommands, ConflictingMergeStaysInProgress) {
    auto repo = make_linear_repo(1);
    repo->git({"switch", "-q", "-c", "other"});
    repo->write("file.txt", "theirs\n");
    repo->commit_all("theirs");
    repo->git({"switch", "-q", "main"});
    repo->write("file.txt", "ours\n");
    repo->commit_all("ours");

    EXPECT_EQ(table.code("merge_reference", args(*repo, "reference", "other")),
              "operationConflict");
    // git keeps MERGE_HEAD only while a merge is unfinished, so this shows that the command did
    // not abort it.
    EXPECT_TRUE(has(*repo, "MERGE_HEAD"));
    EXPECT_NE(repo->git({"status"}).find("You have unmerged paths"), std::string::npos);
}

TEST_F(MergeCommands, MergeOrRebaseOntoUnknownReference) {
    auto repo = make_linear_repo(1);
    auto err = table.error("merge_reference", args(*repo, "reference", "nowhere"));
    EXPECT_EQ(err.value("code", ""), "git");
    // The message has to name the reference, so the user can tell which one was not found.
    EXPECT_NE(err.value("message", "").find("nowhere"), std::string::npos) << err;
    EXPECT_EQ(table.code("rebase_onto", args(*repo, "reference", "nowhere")), "git");
}

// Both branches add a commit after the fork, with different files, so the replay has work to do
// and no conflict.
TEST_F(MergeCommands, RebaseOntoReplaysTheCurrentBranch) {
    auto repo = make_linear_repo(1);
    repo->git({"switch", "-q", "-c", "topic"});
    repo->write("t.txt", "t\n");
    repo->commit_all("topic");
    repo->git({"switch", "-q", "main"});
    repo->write("m.txt", "m\n");
    const auto main = repo->commit_all("main");
    repo->git({"switch", "-q", "topic"});

    EXPECT_TRUE(table.ok("rebase_onto", args(*repo, "reference", "main")).is_null());
    // The replayed commit now sits directly on main's tip.
    EXPECT_EQ(repo->rev("HEAD~1"), main);
    EXPECT_EQ(repo->read("t.txt"), "t\n");
}

// For a merge commit the change is measured against its first parent, the main side, so it
// consists of all that the feature branch brought in.
TEST_F(MergeCommands, CherryPickAndRevertOfMergeCommitsUseTheFirstParent) {
    auto repo = make_merge_repo();  // main: m1 - m2 - merge(feature: f1 - f2)
    const auto merge = repo->rev("main");
    const auto f1 = repo->rev("feature~1");

    // main~1 is m2, the state before the merge, where f.txt does not exist yet.
    repo->git({"switch", "-q", "-c", "pick", "main~1"});
    // git refuses a merge commit without a parent number: success shows it was given.
    EXPECT_TRUE(table.ok("cherry_pick_commit", args(*repo, "commit", merge)).is_null());
    EXPECT_EQ(repo->read("f.txt"), "f1\nf2\n");
    // The pick makes an ordinary commit with one parent, not a second merge.
    EXPECT_EQ(parents(*repo, "HEAD"), 1);

    repo->git({"switch", "-q", "-c", "pick-one", "main~1"});
    table.ok("cherry_pick_commit", args(*repo, "commit", f1));  // an ordinary commit
    // Only f1's line: the pick of a single commit leaves f2 out.
    EXPECT_EQ(repo->read("f.txt"), "f1\n");

    repo->git({"switch", "-q", "main"});
    // git accepts hashes in upper case, so the command must recognise the merge in that spelling
    // too.
    std::string upper = merge;
    // The unsigned char parameter matters, as toupper is undefined for negative values.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    EXPECT_TRUE(table.ok("revert_commit", args(*repo, "commit", upper)).is_null());
    // Undoing the merge against m2 takes away the file that the feature branch had added.
    EXPECT_FALSE(std::filesystem::exists(repo->path() / "f.txt"));
    EXPECT_EQ(repo->rev("HEAD~1"), merge);
}

TEST_F(MergeCommands, ConflictingCherryPickStaysInProgress) {
    auto repo = make_linear_repo(1);
    repo->git({"switch", "-q", "-c", "other"});
    repo->write("file.txt", "theirs\n");
    const auto theirs = repo->commit_all("theirs");
    repo->git({"switch", "-q", "main"});
    repo->write("file.txt", "ours\n");
    repo->commit_all("ours");
    EXPECT_EQ(table.code("cherry_pick_commit", args(*repo, "commit", theirs)), "operationConflict");
    // Present only while a cherry-pick is stopped, so the user can still continue or abort it.
    EXPECT_TRUE(has(*repo, "CHERRY_PICK_HEAD"));
}

// A trailing blank is a legal part of a directory name. The path with the blank names no
// repository, and a trimmed one would have found the real one and succeeded.
TEST_F(MergeCommands, PathIsGivenToGitUntrimmed) {
    auto repo = make_linear_repo(1);
    EXPECT_EQ(table.code("merge_reference", {{"path", repo->str() + " "}, {"reference", "main"}}),
              "notRepository");
    EXPECT_EQ(
        table.code("revert_commit", {{"path", repo->str() + " "}, {"commit", repo->rev("HEAD")}}),
        "notRepository");
}

}  // namespace
}  // namespace wrenlock::fixtures
