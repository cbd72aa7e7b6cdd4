#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "domain/history_ops.hpp"
#include "infrastructure/git_history_ops.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using fixtures::TestRepo;

ObjectId oid(const std::string& hex) {
    return *parse_object_id(hex);
}

// `count` empty commits on main, built in one fast-import run.
std::unique_ptr<TestRepo> make_long_repo(int count) {
    auto repo = std::make_unique<TestRepo>();
    std::string stream;
    for (int i = 1; i <= count; ++i) {
        const auto msg = "c" + std::to_string(i) + "\n";
        stream += "commit refs/heads/main\nmark :" + std::to_string(i) + "\ncommitter T <t@e> " +
                  std::to_string(1704067200 + i) + " +0000\ndata " + std::to_string(msg.size()) +
                  "\n" + msg;
        if (i > 1) stream += "from :" + std::to_string(i - 1) + "\n";
        stream += "\n";
    }
    auto r = fixtures::run_command({"git", "-C", repo->str(), "fast-import", "--quiet"},
                                   std::nullopt, {}, stream);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return repo;
}

TEST(RebaseCandidatesList, FromHeadIsOneCommitWithItsParentAsBase) {
    auto repo = fixtures::make_linear_repo(3);
    auto list = list_rebase_candidates(repo->str(), oid(repo->rev("HEAD")));
    ASSERT_TRUE(list) << list.error().text;
    ASSERT_EQ(list->commits.size(), 1u);
    EXPECT_EQ(object_id_hex(list->commits[0].id), repo->rev("HEAD"));
    EXPECT_EQ(list->commits[0].subject, "commit 3");
    EXPECT_EQ(list->commits[0].author, "Test User");
    EXPECT_EQ(list->commits[0].timestamp, 1704067200 + 60 * 3);
    EXPECT_EQ(object_id_hex(list->head), repo->rev("HEAD"));
    ASSERT_TRUE(list->base);
    EXPECT_EQ(object_id_hex(*list->base), repo->rev("HEAD~1"));
}

TEST(RebaseCandidatesList, FromRootIsEveryCommitWithoutBase) {
    auto repo = fixtures::make_linear_repo(3);
    repo->write("file.txt", "x\n");
    repo->git({"add", "file.txt"});
    repo->commit("  leading spaces\n\nthe body\n\n");
    auto list = list_rebase_candidates(repo->str(), oid(repo->rev("HEAD~3")));
    ASSERT_TRUE(list) << list.error().text;
    ASSERT_EQ(list->commits.size(), 4u);
    EXPECT_FALSE(list->base);
    EXPECT_EQ(list->commits[0].subject, "  leading spaces");
    EXPECT_EQ(list->commits[0].body, "the body");
    EXPECT_EQ(list->commits[1].body, "");
    EXPECT_EQ(object_id_hex(list->commits[3].id), repo->rev("HEAD~3"));
}

TEST(RebaseCandidatesList, FiveHundredCommitsAtMost) {
    auto repo = make_long_repo(502);
    auto five_hundred = list_rebase_candidates(repo->str(), oid(repo->rev("HEAD~499")));
    ASSERT_TRUE(five_hundred) << five_hundred.error().text;
    EXPECT_EQ(five_hundred->commits.size(), 500u);
    auto too_many = list_rebase_candidates(repo->str(), oid(repo->rev("HEAD~500")));
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error(),
              GitError::message("trop de commits à réécrire d'un coup : 500 au maximum"));
}

TEST(RebaseCandidatesList, PushedFollowsTheUpstream) {
    auto repo = fixtures::make_linear_repo(4);
    const auto from = oid(repo->rev("HEAD~3"));
    const auto pushed = [&] {
        std::vector<bool> flags;
        auto list = list_rebase_candidates(repo->str(), from);
        EXPECT_TRUE(list);
        if (list)
            for (const auto& c : list->commits) flags.push_back(c.pushed);
        return flags;
    };
    EXPECT_EQ(pushed(), (std::vector<bool>{false, false, false, false}));  // no upstream
    repo->git({"branch", "up", "HEAD~2"});
    repo->git({"branch", "-q", "--set-upstream-to=up", "main"});
    EXPECT_EQ(pushed(), (std::vector<bool>{false, false, true, true}));
    repo->git({"branch", "-f", "up", "main"});
    EXPECT_EQ(pushed(), (std::vector<bool>{true, true, true, true}));
    repo->git({"branch", "-D", "-q", "up"});  // upstream gone
    EXPECT_EQ(pushed(), (std::vector<bool>{false, false, false, false}));
}

TEST(RebaseCandidatesList, MergeIsFlaggedAndItsSecondParentSideListed) {
    auto repo = fixtures::make_merge_repo();
    // From m2: base m1, so the feature commits are listed too.
    auto list = list_rebase_candidates(repo->str(), oid(repo->rev("HEAD^1")));
    ASSERT_TRUE(list) << list.error().text;
    std::vector<std::string> subjects;
    for (const auto& c : list->commits) subjects.push_back(c.subject);
    ASSERT_EQ(subjects.size(), 4u);
    EXPECT_EQ(subjects[0], "Merge branch 'feature'");
    EXPECT_TRUE(list->commits[0].is_merge);
    std::sort(subjects.begin() + 1, subjects.end());
    EXPECT_EQ(subjects, (std::vector<std::string>{"Merge branch 'feature'", "f1", "f2", "m2"}));
    for (std::size_t i = 1; i < list->commits.size(); ++i) EXPECT_FALSE(list->commits[i].is_merge);
}

TEST(RebaseCandidatesList, RefusesCommitsOffTheBranchAndUnreadableHead) {
    auto repo = fixtures::make_linear_repo(2);
    repo->git({"checkout", "-q", "-b", "side", "HEAD~1"});
    const auto side = repo->commit("side");
    repo->git({"checkout", "-q", "main"});
    const auto off = GitError::message("ce commit n'est pas sur la branche courante");
    EXPECT_EQ(list_rebase_candidates(repo->str(), oid(side)).error(), off);
    EXPECT_EQ(list_rebase_candidates(repo->str(), oid(std::string(40, '1'))).error(), off);

    auto unborn = fixtures::make_unborn_repo();
    auto r = list_rebase_candidates(unborn->str(), oid(std::string(40, '1')));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, GitErrorKind::Message);
    EXPECT_NE(r.error().text, off.text);
}

TEST(RebaseScratch, RemovalTouchesOnlyTheScratchFolderAndNeverFollowsLinks) {
    fixtures::TempDir dir;
    fixtures::write_file(dir / "other/keep.txt", "k");
    remove_scratch_folder(dir / "other");
    remove_scratch_folder("");
    EXPECT_TRUE(std::filesystem::exists(dir / "other/keep.txt"));

    std::filesystem::create_directory_symlink(dir / "other", dir / "wrenlock-rebase");
    remove_scratch_folder(dir / "wrenlock-rebase");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "wrenlock-rebase")));
    EXPECT_TRUE(std::filesystem::exists(dir / "other/keep.txt"));
}

TEST(RebaseScratch, RelativeRepositoryPathStillReachesTheMessageFiles) {
    auto repo = fixtures::make_linear_repo(3);
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(repo->path().parent_path());
    const std::string head = repo->rev("HEAD");
    const std::vector<RebaseStepDto> steps = {
        {repo->rev("HEAD~1"), "Nouveau message\n", RebaseAction::Reword},
        {head, std::nullopt, RebaseAction::Pick}};
    auto done = plan_interactive_rebase("repo", repo->rev("HEAD~1"), head, steps);
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(done) << app_error_message(done.error());
    EXPECT_EQ(repo->git({"log", "-1", "--format=%B", "HEAD~1"}), "Nouveau message\n\n");
    EXPECT_FALSE(std::filesystem::exists(repo->path() / ".git/wrenlock-rebase"));
}

TEST(RebaseScratch, LineFeedInTheGitDirectoryPathRefusesExecLinesOnly) {
    fixtures::TempDir dir;
    const auto path = dir.path() / "line\nbreak";
    std::filesystem::create_directories(path);
    fixtures::git(path, {"init", "-q", "-b", "main"});
    for (const char* name : {"a", "b", "c"}) {
        fixtures::write_file(path / name, name);
        fixtures::git(path, {"add", name});
        fixtures::git(path, {"commit", "-q", "-m", name}, fixtures::next_commit_dates());
    }
    const auto rev = [&](const char* what) {
        return fixtures::git(path, {"rev-parse", what}).substr(0, 40);
    };
    const auto b = rev("HEAD~1"), c = rev("HEAD");
    auto refused =
        plan_interactive_rebase(path.string(), b, c,
                                std::vector<RebaseStepDto>{{b, "x", RebaseAction::Reword},
                                                           {c, std::nullopt, RebaseAction::Pick}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AppError::git("le chemin du dossier git contient un saut de ligne"));
    EXPECT_EQ(rev("HEAD"), c);

    auto reordered =
        plan_interactive_rebase(path.string(), b, c,
                                std::vector<RebaseStepDto>{{c, std::nullopt, RebaseAction::Pick},
                                                           {b, std::nullopt, RebaseAction::Pick}});
    ASSERT_TRUE(reordered) << app_error_message(reordered.error());
    EXPECT_EQ(fixtures::git(path, {"log", "-1", "--format=%s"}), "b\n");
}

}  // namespace
}  // namespace wrenlock
