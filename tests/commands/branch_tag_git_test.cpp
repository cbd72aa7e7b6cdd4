/*
 * Drives the branch and tag commands against a real temporary repository and then asks git itself
 * what changed. The fixture isolates git's environment, builds a line of three commits and keeps
 * the hash of the first one as a start point away from HEAD. Commands go through a table that
 * returns the result, the error or just its code. Refusals are mostly followed by a check that the
 * refs or the current branch stayed as they were.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "commands/refs_test_table.hpp"
#include "support/fixtures.hpp"

namespace wrenlock::fixtures {
namespace {

// The parameter is unsigned char because toupper is undefined for negative values, which a plain
// char may hold.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

class BranchCommands : public ::testing::Test {
  protected:
    // Isolation comes first, so that the user's own git settings cannot affect the repository
    // being built.
    void SetUp() override {
        isolate_git_environment();
        repo = make_linear_repo(3);
        // Two steps back from the last of three commits is the first one.
        first = repo->rev("HEAD~2");
    }
    // Uses git_result because a missing ref is a normal answer here. With --verify the full name
    // is required, so "topic" alone would not match.
    bool has_ref(const std::string& ref) const {
        return repo->git_result({"show-ref", "--verify", "--quiet", ref}).exit_code == 0;
    }
    // Gives an empty string when HEAD is detached.
    std::string head_branch() const { return trimmed(repo->git({"branch", "--show-current"})); }

    RefsTable table;
    std::unique_ptr<TestRepo> repo;
    std::string first;
};

TEST_F(BranchCommands, CreateWithAndWithoutSwitch) {
    EXPECT_TRUE(
        table
            .ok("create_branch",
                {{"path", repo->str()}, {"name", "topic"}, {"start", first}, {"switch", false}})
            .is_null());
    EXPECT_EQ(repo->rev("refs/heads/topic"), first);
    EXPECT_EQ(head_branch(), "main");
    // git config exits with 1 when a key is not set.
    EXPECT_EQ(repo->git_result({"config", "branch.topic.merge"}).exit_code, 1);  // no tracking

    // Hashes are also accepted in upper case.
    table.ok("create_branch",
             {{"path", repo->str()}, {"name", "other"}, {"start", upper(first)}, {"switch", true}});
    EXPECT_EQ(head_branch(), "other");
    EXPECT_EQ(repo->rev("HEAD"), first);

    EXPECT_EQ(
        table.code("create_branch",
                   {{"path", repo->str()}, {"name", "other"}, {"start", first}, {"switch", false}}),
        "alreadyExists");
}

TEST_F(BranchCommands, SwitchNeverGuessesARemoteBranch) {
    repo->git({"remote", "add", "origin", "/nowhere"});
    // Writing the ref directly stands in for a fetch, so the remote address never has to work.
    repo->git({"update-ref", "refs/remotes/origin/feature", first});

    // By default git switch would create a local branch from a single matching remote one. The
    // command must fail here and leave no such branch behind.
    const auto err = table.error("switch_branch", {{"path", repo->str()}, {"name", "feature"}});
    EXPECT_EQ(err.value("code", ""), "git");
    EXPECT_NE(err.value("message", "").find("feature"), std::string::npos) << err;
    EXPECT_FALSE(has_ref("refs/heads/feature"));
    EXPECT_EQ(head_branch(), "main");

    repo->git({"branch", "-q", "side", first});
    table.ok("switch_branch", {{"path", repo->str()}, {"name", "side"}});
    EXPECT_EQ(head_branch(), "side");
}

TEST_F(BranchCommands, SwitchRefusesToOverwriteLocalChanges) {
    repo->git({"branch", "-q", "side", first});
    // The side branch sits on the first commit, whose version of this file differs from HEAD's, so
    // switching would have to overwrite the edit.
    repo->write("file.txt", "mine\n");  // changed by the later commits too
    EXPECT_EQ(table.code("switch_branch", {{"path", repo->str()}, {"name", "side"}}),
              "localChangesConflict");
    EXPECT_EQ(head_branch(), "main");
}

TEST_F(BranchCommands, TrackCreatesTheLocalBranchOnceOnly) {
    repo->git({"remote", "add", "origin", "/nowhere"});
    // Git uses this mapping to find which remote branch stands behind refs/remotes/origin/feature,
    // and needs it to record the upstream.
    repo->git({"config", "remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"});
    repo->git({"update-ref", "refs/remotes/origin/feature", first});

    table.ok("track_remote_branch", {{"path", repo->str()}, {"name", "origin/feature"}});
    EXPECT_EQ(head_branch(), "feature");
    EXPECT_EQ(trimmed(repo->git({"rev-parse", "--abbrev-ref", "feature@{upstream}"})),
              "origin/feature");

    // Leaves the new branch first, so that the final check can show that the refused second call
    // did not switch.
    repo->git({"switch", "-q", "main"});
    EXPECT_EQ(
        table.code("track_remote_branch", {{"path", repo->str()}, {"name", "origin/feature"}}),
        "alreadyExists");
    EXPECT_EQ(head_branch(), "main");
}

TEST_F(BranchCommands, RenameAndDelete) {
    repo->git({"branch", "-q", "old", first});
    repo->git({"branch", "-q", "taken", first});
    table.ok("rename_branch", {{"path", repo->str()}, {"name", "old"}, {"newName", "new"}});
    EXPECT_FALSE(has_ref("refs/heads/old"));
    EXPECT_EQ(repo->rev("refs/heads/new"), first);
    EXPECT_EQ(
        table.code("rename_branch", {{"path", repo->str()}, {"name", "new"}, {"newName", "taken"}}),
        "alreadyExists");

    // A branch with a commit that no other branch has.
    repo->git({"switch", "-q", "-c", "unmerged"});
    repo->commit("only here");
    repo->git({"switch", "-q", "main"});
    // Without force, a branch whose commits would be lost is kept and gets its own error code,
    // which lets the caller ask before repeating with force.
    EXPECT_EQ(table.code("delete_branch",
                         {{"path", repo->str()}, {"name", "unmerged"}, {"force", false}}),
              "branchNotMerged");
    EXPECT_TRUE(has_ref("refs/heads/unmerged"));
    table.ok("delete_branch", {{"path", repo->str()}, {"name", "unmerged"}, {"force", true}});
    EXPECT_FALSE(has_ref("refs/heads/unmerged"));

    table.ok("delete_branch",
             {{"path", repo->str()}, {"name", "new"}, {"force", false}});  // merged into HEAD
    EXPECT_FALSE(has_ref("refs/heads/new"));
}

TEST_F(BranchCommands, TagsLightweightOrAnnotated) {
    // A message of blanks and line breaks counts as none, so the tag is lightweight and its ref
    // points straight at the commit.
    table.ok("create_tag",
             {{"path", repo->str()}, {"name", "light"}, {"target", first}, {"message", "  \n \n"}});
    EXPECT_EQ(trimmed(repo->git({"cat-file", "-t", "refs/tags/light"})), "commit");
    EXPECT_EQ(repo->rev("refs/tags/light"), first);

    table.ok("create_tag", {{"path", repo->str()},
                            {"name", "rel"},
                            {"target", upper(first)},
                            {"message", "  release \n"}});
    EXPECT_EQ(trimmed(repo->git({"cat-file", "-t", "refs/tags/rel"})), "tag");
    // An annotated tag is an object of its own; ^{commit} follows it to the commit it marks.
    EXPECT_EQ(repo->rev("rel^{commit}"), first);
    // The message was trimmed to "release". One newline ends the stored text and git tag -l prints
    // the other after the entry.
    EXPECT_EQ(repo->git({"tag", "-l", "--format=%(contents)", "rel"}), "release\n\n");

    // Lines beginning with "#" are the user's text, not comments.
    table.ok("create_tag", {{"path", repo->str()},
                            {"name", "issue"},
                            {"target", first},
                            {"message", "#42 fixed\n\n# notes"}});
    EXPECT_EQ(repo->git({"tag", "-l", "--format=%(contents)", "issue"}),
              "#42 fixed\n\n# notes\n\n");

    EXPECT_EQ(
        table.code("create_tag",
                   {{"path", repo->str()}, {"name", "rel"}, {"target", first}, {"message", ""}}),
        "alreadyExists");

    table.ok("delete_tag", {{"path", repo->str()}, {"name", "light"}});
    EXPECT_FALSE(has_ref("refs/tags/light"));
    // For a tag that is already gone, git's own message is passed on under the general code.
    const auto err = table.error("delete_tag", {{"path", repo->str()}, {"name", "light"}});
    EXPECT_EQ(err.value("code", ""), "git");
    EXPECT_EQ(err.value("message", ""), "error: tag 'light' not found.");
}

TEST_F(BranchCommands, AnnotatedTagWithoutIdentity) {
    // Stops git from making up an identity from the user and host names, which would let the tag
    // succeed.
    repo->git({"config", "user.useConfigOnly", "true"});
    // An empty global configuration and no identity variables.
    TempDir config;
    write_file(config.path() / "gitconfig", "");
    ::setenv("GIT_CONFIG_GLOBAL", (config.path() / "gitconfig").c_str(), 1);
    // The code is kept in a variable so that the shared configuration is restored before the
    // check; the setting applies to the whole process and would otherwise reach later tests.
    const auto code = table.code(
        "create_tag", {{"path", repo->str()}, {"name", "t"}, {"target", first}, {"message", "m"}});
    ::setenv("GIT_CONFIG_GLOBAL", global_git_config().c_str(), 1);
    EXPECT_EQ(code, "missingIdentity");
}

}  // namespace
}  // namespace wrenlock::fixtures
