// The working-tree commands end to end, through the command-line harness.
#include <gtest/gtest.h>

#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;

class WorkingTreeCommands : public ::testing::Test {
  protected:
    void SetUp() override { isolate_git_environment(); }

    // A private global configuration for the harness's git children.
    EnvPairs own_config(const std::string& content = "") {
        write_file(config_dir_ / "gitconfig", content);
        return {{"GIT_CONFIG_GLOBAL", (config_dir_ / "gitconfig").string()}};
    }
    std::string config_value(const std::string& key) {
        return run_command(
                   {"git", "config", "--file", (config_dir_ / "gitconfig").string(), "--get", key})
            .out;
    }

    static std::string code_of(const Json& error) {
        return error.is_object() ? error.value("code", "") : "";
    }

    TempDir config_dir_;
};

TEST_F(WorkingTreeCommands, IdentityRoundTripsTrimmed) {
    const auto env = own_config();
    EXPECT_EQ(invoke_json("get_identity", Json::object(), 0, env),
              (Json{{"name", ""}, {"email", ""}}));
    const Json stored = invoke_json(
        "set_identity", {{"name", "  Jeanne Dupré-Léger "}, {"email", "\tj@x.example "}}, 0, env);
    EXPECT_EQ(dump_json(stored), R"({"name":"Jeanne Dupré-Léger","email":"j@x.example"})");
    EXPECT_EQ(invoke_json("get_identity", Json::object(), 0, env), stored);
    EXPECT_EQ(config_value("user.name"), "Jeanne Dupré-Léger\n");
}

TEST_F(WorkingTreeCommands, InvalidIdentityWritesNothing) {
    const auto env = own_config("[user]\n\tname = Before\n\temail = before@x\n");
    const std::pair<const char*, const char*> cases[] = {
        {"   ", "a@x"},    {" -dash", "a@x"},      {"a<b", "a@x"}, {"a>b", "a@x"},
        {"Name", "a b@x"}, {"Name", "a\u00a0b@x"}, {"Name", ""},   {"Na\u0085me", "a@x"},
    };
    for (const auto& [name, email] : cases) {
        const Json error = invoke_json("set_identity", {{"name", name}, {"email", email}}, 1, env);
        EXPECT_EQ(code_of(error), "invalidIdentity") << name << " / " << email;
    }
    EXPECT_EQ(config_value("user.name"), "Before\n");
}

TEST_F(WorkingTreeCommands, GitStatusAndMissingGit) {
    const Json status = invoke_json("git_status", Json::object());
    std::string version = run_command({"git", "--version"}).out;
    version = version.substr(12, version.find_last_not_of("\n") - 11);
    EXPECT_EQ(status, (Json{{"available", true}, {"version", version}}));

    TempDir empty_path;
    const EnvPairs no_git = {{"PATH", empty_path.path().string()}};
    EXPECT_EQ(dump_json(invoke_json("git_status", Json::object(), 0, no_git)),
              R"({"available":false,"version":null})");
    EXPECT_EQ(code_of(invoke_json("get_identity", Json::object(), 1, no_git)), "gitNotInstalled");
    EXPECT_EQ(code_of(invoke_json("set_identity", {{"name", "N"}, {"email", "e@x"}}, 1, no_git)),
              "gitNotInstalled");
}

TEST_F(WorkingTreeCommands, CommitMessageIsComposedExactly) {
    auto repo = make_linear_repo(1);
    repo->write("f.txt", "new\n");
    repo->git({"add", "f.txt"});
    const std::string before = repo->rev("HEAD");
    EXPECT_TRUE(invoke_json("create_commit", {{"path", repo->str()},
                                              {"subject", "  subj "},
                                              {"body", "\n\nbody\n\n"},
                                              {"amend", false}})
                    .is_null());
    EXPECT_EQ(repo->rev("HEAD~1"), before);
    const std::string raw = repo->git({"cat-file", "commit", "HEAD"});
    EXPECT_EQ(raw.substr(raw.find("\n\n") + 2), "subj\n\nbody\n");
    EXPECT_EQ(invoke_json("last_commit_message", {{"path", repo->str()}}), "subj\n\nbody");

    // Amend replaces the message of the same commit.
    invoke_json("create_commit",
                {{"path", repo->str()}, {"subject", "only"}, {"body", "  "}, {"amend", true}});
    EXPECT_EQ(repo->rev("HEAD~1"), before);
    const std::string amended = repo->git({"cat-file", "commit", "HEAD"});
    EXPECT_EQ(amended.substr(amended.find("\n\n") + 2), "only\n");
}

TEST_F(WorkingTreeCommands, CommitFailures) {
    auto repo = make_linear_repo(1);
    repo->write("f.txt", "new\n");
    repo->git({"add", "f.txt"});
    const std::string head = repo->rev("HEAD");
    // The message is checked before the path.
    EXPECT_EQ(code_of(invoke_json(
                  "create_commit",
                  {{"path", ""}, {"subject", " \t"}, {"body", "text"}, {"amend", false}}, 1)),
              "emptyMessage");
    EXPECT_EQ(code_of(invoke_json(
                  "create_commit",
                  {{"path", "   "}, {"subject", "s"}, {"body", ""}, {"amend", false}}, 1)),
              "invalidPath");
    // No identity anywhere, and git told not to guess one.
    const auto env = own_config("[user]\n\tuseConfigOnly = true\n");
    EXPECT_EQ(
        code_of(invoke_json(
            "create_commit",
            {{"path", repo->str()}, {"subject", "s"}, {"body", ""}, {"amend", false}}, 1, env)),
        "missingIdentity");
    EXPECT_EQ(repo->rev("HEAD"), head);
    TempDir not_repo;
    EXPECT_EQ(
        code_of(invoke_json(
            "create_commit",
            {{"path", not_repo.path().string()}, {"subject", "s"}, {"body", ""}, {"amend", false}},
            1)),
        "notRepository");
}

TEST_F(WorkingTreeCommands, LastCommitMessage) {
    auto unborn = make_unborn_repo();
    EXPECT_TRUE(invoke_json("last_commit_message", {{"path", unborn->str()}}).is_null());
    EXPECT_EQ(code_of(invoke_json("last_commit_message", {{"path", " "}}, 1)), "invalidPath");
    TempDir not_repo;
    EXPECT_EQ(code_of(invoke_json("last_commit_message", {{"path", not_repo.path().string()}}, 1)),
              "notRepository");
}

TEST_F(WorkingTreeCommands, StageUnstageAndDiscardChangeStatus) {
    auto repo = make_linear_repo(1);
    const std::string tracked =
        repo->git({"ls-files"}).substr(0, repo->git({"ls-files"}).find('\n'));
    repo->write(tracked, "changed\n");
    repo->write("new file.txt", "n\n");
    repo->write("other.txt", "o\n");
    auto status = [&] { return repo->git({"status", "--porcelain", "--untracked-files=all"}); };
    auto args = [&](Json files) {
        return Json{{"path", repo->str()}, {"files", std::move(files)}};
    };

    invoke_json("stage_files", args({{"kind", "paths"}, {"paths", {"new file.txt"}}}));
    EXPECT_EQ(status(), " M " + tracked + "\nA  \"new file.txt\"\n?? other.txt\n");
    invoke_json("stage_files", args({{"kind", "all"}}));
    EXPECT_EQ(status(), "M  " + tracked + "\nA  \"new file.txt\"\nA  other.txt\n");
    invoke_json("unstage_files", args({{"kind", "paths"}, {"paths", {tracked, "other.txt"}}}));
    EXPECT_EQ(status(), " M " + tracked + "\nA  \"new file.txt\"\n?? other.txt\n");
    invoke_json("unstage_files", args({{"kind", "all"}}));
    EXPECT_EQ(status(), " M " + tracked + "\n?? \"new file.txt\"\n?? other.txt\n");
    EXPECT_TRUE(
        invoke_json("stage_files", args({{"kind", "paths"}, {"paths", Json::array()}})).is_null());

    invoke_json("discard_files",
                {{"path", repo->str()}, {"tracked", {tracked}}, {"untracked", {"new file.txt"}}});
    EXPECT_EQ(status(), "?? other.txt\n");
}

TEST_F(WorkingTreeCommands, UnstageAllBeforeTheFirstCommit) {
    auto repo = make_unborn_repo();
    repo->write("a.txt", "a\n");
    repo->git({"add", "a.txt"});
    invoke_json("unstage_files", {{"path", repo->str()}, {"files", {{"kind", "all"}}}});
    EXPECT_EQ(repo->git({"status", "--porcelain"}), "?? a.txt\n");
}

TEST_F(WorkingTreeCommands, OneBadPathMeansNothingRuns) {
    auto repo = make_linear_repo(1);
    const std::string tracked =
        repo->git({"ls-files"}).substr(0, repo->git({"ls-files"}).find('\n'));
    repo->write(tracked, "changed\n");
    repo->write("keep.txt", "k\n");
    const std::string before = repo->git({"status", "--porcelain"});
    for (const char* bad : {"..", "../x", "/abs", "a/.GIT/b", "", "C:x"}) {
        Json error = invoke_json(
            "discard_files",
            {{"path", repo->str()}, {"tracked", {tracked}}, {"untracked", {"keep.txt", bad}}}, 1);
        EXPECT_EQ(code_of(error), "invalidPath") << bad;
        error = invoke_json(
            "stage_files",
            {{"path", repo->str()}, {"files", {{"kind", "paths"}, {"paths", {tracked, bad}}}}}, 1);
        EXPECT_EQ(code_of(error), "invalidPath") << bad;
    }
    EXPECT_EQ(repo->git({"status", "--porcelain"}), before);
}

TEST_F(WorkingTreeCommands, FailedRestoreKeepsUntrackedFiles) {
    auto repo = make_linear_repo(1);
    repo->write("keep.txt", "k\n");
    const Json error = invoke_json(
        "discard_files",
        {{"path", repo->str()}, {"tracked", {"no-such-file"}}, {"untracked", {"keep.txt"}}}, 1);
    EXPECT_EQ(code_of(error), "git");
    EXPECT_TRUE(fs::exists(repo->path() / "keep.txt"));
}

TEST_F(WorkingTreeCommands, MalformedSelectionsAreRejected) {
    auto repo = make_linear_repo(1);
    for (const char* files : {R"({"kind":"some"})", R"({"kind":"paths"})", R"({"paths":[]})",
                              R"("all")", R"({"kind":"paths","paths":[1]})"}) {
        const auto r =
            invoke("stage_files", R"({"path":")" + repo->str() + R"(","files":)" + files + "}");
        EXPECT_EQ(r.exit_code, 2) << files << r.out;
        EXPECT_NE(r.err.find("files"), std::string::npos) << r.err;
    }
}

TEST_F(WorkingTreeCommands, WorkingChangesAnswer) {
    auto repo = make_linear_repo(1);
    repo->write("n.txt", "1\n2\n");
    repo->git({"add", "n.txt"});
    const Json changes = invoke_json("working_changes", {{"path", repo->str()}});
    EXPECT_EQ(
        dump_json(changes),
        R"({"staged":[{"path":"n.txt","oldPath":null,"status":"added","untracked":false,"conflicted":false,)"
        R"("additions":2,"deletions":0}],"unstaged":[],"totalStaged":1,"totalUnstaged":0})");
    EXPECT_EQ(code_of(invoke_json("working_changes", {{"path", "   "}}, 1)), "invalidPath");
}

}  // namespace
}  // namespace wrenlock
