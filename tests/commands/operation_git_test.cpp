/*
 * Checks how an unfinished merge, rebase, cherry-pick or revert is detected and how it is aborted,
 * continued or skipped. make_stopped() and the conflict fixture leave a repository halfway through
 * such an operation, act() sends a command naming the kind the caller expects, and operation()
 * asks what is in progress afterwards. When the named kind is not the one in progress, the command
 * must succeed and change nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/json.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

namespace fs = std::filesystem;
using fixtures::invoke_json;
using fixtures::TestRepo;

// Gives an empty string for a null answer or one without a code, so a missing error shows up as a
// plain mismatch.
std::string code_of(const Json& error) {
    return error.is_object() ? error.value("code", "") : "";
}

Json operation(const TestRepo& repo) {
    return invoke_json("repository_operation", {{"path", repo.str()}});
}

// "kind" is what the caller believes to be in progress, which may differ from the repository's
// real state. The exit code defaults to success.
Json act(const std::string& command, const std::string& path, const std::string& kind,
         int exit = 0) {
    return invoke_json(command, {{"path", path}, {"operation", kind}}, exit);
}

// main and "other" both changed conflict.txt; `start` replays "other" onto main somehow.
std::unique_ptr<TestRepo> make_stopped(const std::vector<std::string>& start) {
    auto repo = std::make_unique<TestRepo>();
    repo->write("conflict.txt", "one\n");
    repo->commit_all("base");
    repo->git({"checkout", "-q", "-b", "other"});
    repo->write("conflict.txt", "theirs\n");
    repo->commit_all("theirs");
    repo->git({"checkout", "-q", "main"});
    repo->write("conflict.txt", "ours\n");
    repo->commit_all("ours");
    auto r = repo->git_result(start, fixtures::next_commit_dates());
    // The start command has to fail, as a stopped operation is the point of this helper. EXPECT is
    // used because ASSERT cannot leave a function that returns a value.
    EXPECT_NE(r.exit_code, 0);
    return repo;
}

TEST(OperationDetection, EachKind) {
    struct Case {
        std::vector<std::string> start;
        std::string kind;
    };
    // Rebase appears twice because git keeps its state in a different directory for each of its
    // two backends; both must be reported alike.
    const std::vector<Case> cases = {
        {{"merge", "other"}, "merge"},
        {{"cherry-pick", "other"}, "cherryPick"},
        {{"rebase", "other"}, "rebase"},
        {{"rebase", "--apply", "other"}, "rebase"},
    };
    for (const auto& c : cases) {
        auto repo = make_stopped(c.start);
        EXPECT_EQ(operation(*repo), c.kind) << c.start[0];
    }
    auto reverted = fixtures::make_linear_repo(3);
    EXPECT_EQ(operation(*reverted), "none");
    // Reverting a commit that a later one builds on conflicts, and git stops there.
    EXPECT_NE(reverted->git_result({"revert", "--no-edit", "HEAD~1"}).exit_code, 0);
    EXPECT_EQ(operation(*reverted), "revert");
}

TEST(OperationDetection, RebaseWinsOverMerge) {
    auto repo = fixtures::make_conflict_repo();
    // The repository is already in the middle of a merge. The mere presence of this directory,
    // even empty, is enough to be reported as a rebase.
    fs::create_directory(repo->path() / ".git/rebase-merge");
    EXPECT_EQ(operation(*repo), "rebase");
}

TEST(OperationCommands, NoneAndMismatchedKindsDoNothing) {
    fixtures::TempDir not_repo;
    // Aborting "none" succeeds without a repository, while continuing "none" does look for one and
    // fails.
    EXPECT_TRUE(act("abort_operation", not_repo.path().string(), "none").is_null());
    EXPECT_EQ(code_of(act("continue_operation", not_repo.path().string(), "none", 1)),
              "notRepository");
    EXPECT_EQ(code_of(invoke_json("repository_operation", {{"path", not_repo.path().string()}}, 1)),
              "notRepository");
    // A blank path is refused even for "none", so the path check comes before that shortcut.
    EXPECT_EQ(code_of(act("abort_operation", "  ", "none", 1)), "invalidPath");

    auto repo = fixtures::make_conflict_repo();
    const auto path = repo->str();
    // A merge is in progress here, so each of these calls names the wrong kind or an action that
    // merges lack.
    EXPECT_TRUE(act("abort_operation", path, "none").is_null());
    EXPECT_TRUE(act("abort_operation", path, "rebase").is_null());
    EXPECT_TRUE(act("continue_operation", path, "cherryPick").is_null());
    EXPECT_TRUE(act("skip_operation", path, "merge").is_null());  // a merge has no skip
    EXPECT_EQ(operation(*repo), "merge");
    // The conflict markers are still in the file, so the working tree was left alone as well.
    EXPECT_NE(repo->read("conflict.txt").find("<<<<<<<"), std::string::npos);

    auto clean = fixtures::make_linear_repo(1);
    EXPECT_TRUE(act("abort_operation", clean->str(), "merge").is_null());
    EXPECT_TRUE(act("continue_operation", clean->str(), "none").is_null());
    EXPECT_EQ(operation(*clean), "none");

    // The accepted spelling is "cherryPick". An unknown kind gives exit code 2, unlike the 1 of a
    // command that ran and failed.
    auto rejected = fixtures::invoke("abort_operation",
                                     dump_json(Json{{"path", path}, {"operation", "cherry-pick"}}));
    EXPECT_EQ(rejected.exit_code, 2);
}

TEST(OperationCommands, MergeAbortAndContinue) {
    auto aborted = fixtures::make_conflict_repo();
    const auto head = aborted->rev("HEAD");
    EXPECT_TRUE(act("abort_operation", aborted->str(), "merge").is_null());
    EXPECT_EQ(operation(*aborted), "none");
    // The file is back to main's side, without markers.
    EXPECT_EQ(aborted->read("conflict.txt"), "one\nours\nthree\n");
    EXPECT_EQ(aborted->rev("HEAD"), head);

    auto repo = fixtures::make_conflict_repo();
    // Continuing with the conflict unresolved is refused, and the merge stays open for the steps
    // below.
    EXPECT_EQ(code_of(act("continue_operation", repo->str(), "merge", 1)), "operationConflict");
    repo->write("conflict.txt", "one\nboth\nthree\n");
    // Staging the file is what tells git that its conflict is resolved.
    repo->git({"add", "conflict.txt"});
    EXPECT_TRUE(act("continue_operation", repo->str(), "merge").is_null());
    EXPECT_EQ(operation(*repo), "none");
    // The commit keeps the message git had prepared for the merge.
    EXPECT_EQ(repo->git({"log", "-1", "--format=%s"}), "Merge branch 'other'\n");
    // Three hashes of 40 digits, each followed by a blank or the newline, make 3 * 41 = 123
    // characters: the commit and its two parents.
    EXPECT_EQ(repo->git({"rev-list", "--parents", "-n", "1", "HEAD"}).size(), 41u * 3);
}

TEST(OperationCommands, CherryPickContinueAndSkip) {
    auto repo = make_stopped({"cherry-pick", "other"});
    repo->write("conflict.txt", "resolved\n");
    repo->git({"add", "conflict.txt"});
    EXPECT_TRUE(act("continue_operation", repo->str(), "cherryPick").is_null());
    EXPECT_EQ(operation(*repo), "none");
    // The new commit carries the message of the picked one.
    EXPECT_EQ(repo->git({"log", "-1", "--format=%s"}), "theirs\n");

    auto skipped = make_stopped({"cherry-pick", "other"});
    const auto head = skipped->rev("HEAD");
    EXPECT_TRUE(act("skip_operation", skipped->str(), "cherryPick").is_null());
    EXPECT_EQ(operation(*skipped), "none");
    // Skipping drops the picked commit, so the branch has not moved.
    EXPECT_EQ(skipped->rev("HEAD"), head);
}

// In a rebase it is main's own commit that is replayed on top of "other". Skipping it, the only
// one, ends the rebase and leaves the content of "other".
TEST(OperationCommands, RebaseSkipFinishes) {
    auto repo = make_stopped({"rebase", "other"});
    EXPECT_TRUE(act("skip_operation", repo->str(), "rebase").is_null());
    EXPECT_EQ(operation(*repo), "none");
    EXPECT_EQ(repo->read("conflict.txt"), "theirs\n");
}

}  // namespace
}  // namespace wrenlock
