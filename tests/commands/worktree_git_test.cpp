/*
 * Exercises the worktrees, add_worktree and remove_worktree commands on a real repository of two
 * commits. The fixture's short methods all go through call(), which checks the exit code and
 * parses the answer. Most starting states are made with git directly, so listing and removal do
 * not depend on add_worktree. Where the exact git arguments matter, the environment of a GitStub
 * is passed along and its recorded runs are read afterwards.
 */
#include <gtest/gtest.h>

#include "core/app_error.hpp"
#include "core/json.hpp"
#include "support/fixtures.hpp"
#include "support/git_stub.hpp"

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;

// The expected answer is built with the same serialization as the commands use, so these tests pin
// which code is raised and leave its wording aside.
Json error(ErrorCode code) {
    return serialize_command_error(into_command_error(code));
}

class Worktrees : public ::testing::Test {
  protected:
    // Runs before each test, so branches and worktrees added by one test are not seen by another.
    void SetUp() override { repo_ = make_linear_repo(2); }

    // The exit code is checked here for all helpers, so the failure text repeats the command, its
    // arguments and both outputs to show which call went wrong.
    Json call(const std::string& command, const Json& args, int exit_code,
              const EnvPairs& env = {}) const {
        auto r = invoke(command, dump_json(args), {}, env);
        EXPECT_EQ(r.exit_code, exit_code) << command << " " << dump_json(args) << "\n"
                                          << r.out << r.err;
        auto parsed = parse_json_strict(r.out);
        return parsed ? *parsed : Json();
    }
    Json list(const std::string& path) const { return call("worktrees", {{"path", path}}, 0); }
    Json add(const std::string& target, const std::string& branch, bool create, int exit_code,
             const EnvPairs& env = {}) const {
        return call("add_worktree",
                    {{"path", repo_->str()},
                     {"target", target},
                     {"branch", branch},
                     {"createBranch", create}},
                    exit_code, env);
    }
    Json remove(const std::string& target, bool force, int exit_code) const {
        return call("remove_worktree",
                    {{"path", repo_->str()}, {"target", target}, {"force", force}}, exit_code);
    }
    // The git arguments after the runner's own prefix.
    static std::vector<std::string> worktree_args(const GitStub& stub) {
        // Exactly one such run is expected. With none, an empty list is returned so that the
        // caller's comparison fails instead of runs[0] being read out of range.
        const auto runs = stub.runs_with("worktree");
        EXPECT_EQ(runs.size(), 1u);
        if (runs.empty()) return {};
        const auto& argv = runs[0].argv;
        return {std::find(argv.begin(), argv.end(), "worktree"), argv.end()};
    }

    std::unique_ptr<TestRepo> repo_;
    // Linked worktrees are placed here, outside the repository, so that they do not appear as
    // untracked content in its own working tree.
    TempDir holder_;
};

TEST_F(Worktrees, ListsMainFirstThenLinkedWithTheirMarks) {
    // Every worktree below starts at the same commit, so one id of seven characters serves for all
    // entries.
    const auto head = repo_->rev("HEAD").substr(0, 7);
    const auto linked = (holder_ / "linked").string();
    const auto detached = (holder_ / "detached").string();
    const auto gone = (holder_ / "gone").string();
    repo_->git({"worktree", "add", "-q", "-b", "feature", linked});
    repo_->git({"worktree", "add", "-q", "--detach", detached});
    repo_->git({"worktree", "lock", "--reason", "on a usb drive", detached});
    repo_->git({"worktree", "add", "-q", "-b", "old", gone});
    // The folder is deleted without telling git, which keeps its record: the entry stays listed
    // with its branch, and is marked missing.
    fs::remove_all(gone);

    auto entry = [&](const std::string& path, Json branch, bool current, bool main, bool locked,
                     bool missing) {
        return Json{{"path", path},         {"shortId", head}, {"branch", branch},
                    {"isCurrent", current}, {"isMain", main},  {"locked", locked},
                    {"missing", missing}};
    };
    // After the main worktree the others come by path (detached, gone, linked), not in the order
    // they were created (linked, detached, gone). A detached one has a null branch.
    const Json expected = Json::array({entry(repo_->str(), "main", true, true, false, false),
                                       entry(detached, nullptr, false, false, true, false),
                                       entry(gone, "old", false, false, false, true),
                                       entry(linked, "feature", false, false, false, false)});
    EXPECT_EQ(list(repo_->str()), expected);

    // From the linked worktree, that one is current; another spelling of a folder never is.
    const auto from_linked = list(linked);
    // Indexing below relies on the order checked above: 0 is the main worktree and 3 is the linked
    // one.
    ASSERT_EQ(from_linked.size(), 4u);
    EXPECT_FALSE(from_linked[0]["isCurrent"]);
    EXPECT_TRUE(from_linked[3]["isCurrent"]);
    for (const auto& spelling : {repo_->str() + "/", repo_->str() + "/."}) {
        for (const auto& e : list(spelling)) EXPECT_FALSE(e["isCurrent"]) << spelling;
    }
}

TEST_F(Worktrees, AddOnAnExistingOrANewBranch) {
    repo_->git({"branch", "existing"});
    const auto first = (holder_ / "first").string();
    {
        GitStub stub;
        // The blanks around the target must be gone when it reaches git. The "--" in front of it
        // keeps a path from being read as an option. The stub records the run, and the worktree is
        // still made, as the branch check after this block shows.
        EXPECT_EQ(add("  " + first + " ", "existing", false, 0, stub.env()), nullptr);
        EXPECT_EQ(worktree_args(stub),
                  (std::vector<std::string>{"worktree", "add", "--", first, "existing"}));
    }
    EXPECT_EQ(git(first, {"rev-parse", "--abbrev-ref", "HEAD"}), "existing\n");

    const auto second = (holder_ / "with space").string();
    {
        GitStub stub;
        // A new branch is named by -b ahead of the "--", and the target comes last. Its inner
        // space stays inside one argument.
        EXPECT_EQ(add(second, "fresh", true, 0, stub.env()), nullptr);
        EXPECT_EQ(worktree_args(stub),
                  (std::vector<std::string>{"worktree", "add", "-b", "fresh", "--", second}));
    }
    EXPECT_EQ(git(second, {"rev-parse", "--abbrev-ref", "HEAD"}), "fresh\n");
    // No start point was passed, so git starts the new branch at the HEAD of the repository, which
    // is on main.
    EXPECT_EQ(repo_->rev("fresh"), repo_->rev("main"));

    // The folder exists; the branch to create exists.
    EXPECT_EQ(add(first, "main", false, 1), error(ErrorCode::AlreadyExists));
    EXPECT_EQ(add((holder_ / "third").string(), "fresh", true, 1), error(ErrorCode::AlreadyExists));
    // A refused creation must not leave an empty folder behind.
    EXPECT_FALSE(fs::exists(holder_ / "third"));
    // Any other refusal keeps git's own text.
    const auto unknown = add((holder_ / "fourth").string(), "no-such-branch", false, 1);
    EXPECT_EQ(unknown["code"], "git");
    EXPECT_NE(unknown["message"].get<std::string>().find("no-such-branch"), std::string::npos);
}

TEST_F(Worktrees, RemovingADirtyWorktreeNeedsForce) {
    const auto linked = (holder_ / "linked").string();
    repo_->git({"worktree", "add", "-q", "-b", "feature", linked});
    // A single untracked file is enough for the worktree to count as dirty; no tracked file is
    // changed.
    write_file(holder_ / "linked" / "scratch.txt", "not committed\n");

    EXPECT_EQ(remove(linked, false, 1), error(ErrorCode::WorktreeDirty));
    EXPECT_TRUE(fs::exists(holder_ / "linked" / "scratch.txt"));
    EXPECT_EQ(remove(linked, true, 0), nullptr);
    EXPECT_FALSE(fs::exists(holder_ / "linked"));
    // Only the main worktree is left, so git's record went away together with the folder.
    EXPECT_EQ(list(repo_->str()).size(), 1u);
    // The path is no longer a worktree, so this is git's general refusal and not WorktreeDirty.
    EXPECT_EQ(remove(linked, false, 1)["code"], "git");
}

TEST_F(Worktrees, TargetIsRemovedExactlyAsReceived) {
    const auto linked = (holder_ / "linked").string();
    repo_->git({"worktree", "add", "-q", "-b", "feature", linked});
    // Trimmed for adding, not for removing: " x " names another folder than "x".
    EXPECT_EQ(remove(" " + linked + " ", false, 1)["code"], "git");
    EXPECT_TRUE(fs::exists(holder_ / "linked"));
    // The same path without the blanks is accepted, so nothing but the blanks caused the refusal
    // above.
    EXPECT_EQ(remove(linked, false, 0), nullptr);
}

// add: target, then branch, then path. remove: target, then path. Nothing reaches git.
TEST_F(Worktrees, CheckOrder) {
    struct Case {
        const char* command;
        Json args;
        ErrorCode code;
    };
    // A row reveals the order when its arguments would fail with different codes. A blank target
    // with the branch "a b" gives InvalidPath, so the target is checked before the branch. "../wt"
    // with an empty branch and an empty path gives InvalidName, so the branch is checked before
    // the path. "../wt" itself is accepted, which leaves the blank path as the reason when the
    // branch is "ok".
    const Case cases[] = {
        {"add_worktree",
         {{"path", ""}, {"target", "  "}, {"branch", "a b"}, {"createBranch", true}},
         ErrorCode::InvalidPath},
        {"add_worktree",
         {{"path", ""}, {"target", " -b"}, {"branch", ""}, {"createBranch", false}},
         ErrorCode::InvalidPath},
        {"add_worktree",
         {{"path", ""}, {"target", "a\tb"}, {"branch", ""}, {"createBranch", false}},
         ErrorCode::InvalidPath},
        {"add_worktree",
         {{"path", ""}, {"target", "../wt"}, {"branch", ""}, {"createBranch", false}},
         ErrorCode::InvalidName},
        {"add_worktree",
         {{"path", ""}, {"target", "../wt"}, {"branch", "-f"}, {"createBranch", true}},
         ErrorCode::InvalidName},
        {"add_worktree",
         {{"path", " "}, {"target", "../wt"}, {"branch", "ok"}, {"createBranch", true}},
         ErrorCode::InvalidPath},
        {"remove_worktree",
         {{"path", ""}, {"target", "--force"}, {"force", false}},
         ErrorCode::InvalidPath},
        {"remove_worktree",
         {{"path", "\t"}, {"target", "../wt"}, {"force", true}},
         ErrorCode::InvalidPath},
        {"worktrees", {{"path", "  "}}, ErrorCode::InvalidPath},
    };
    // Shared by all the rows, so one look at its record after the loop covers them together.
    GitStub stub;
    for (const auto& c : cases)
        EXPECT_EQ(call(c.command, c.args, 1, stub.env()), error(c.code)) << dump_json(c.args);
    EXPECT_TRUE(stub.runs().empty());

    TempDir plain;
    // This path passes the checks on its text, so the refusal comes from the folder itself, which
    // holds no repository.
    EXPECT_EQ(call("worktrees", {{"path", plain.path().string()}}, 1),
              error(ErrorCode::NotRepository));
}

}  // namespace
}  // namespace wrenlock
