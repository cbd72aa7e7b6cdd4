#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/json.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using fixtures::invoke_json;
using fixtures::TestRepo;

Json reword(const TestRepo& repo, const std::string& commit, const std::string& subject,
            const std::string& body, int exit = 0, std::optional<std::string> head = std::nullopt) {
    return invoke_json("reword_commit",
                       {{"path", repo.str()},
                        {"commit", commit},
                        {"head", head.value_or(repo.rev("HEAD"))},
                        {"subject", subject},
                        {"body", body}},
                       exit);
}

std::string message_of(const TestRepo& repo, const std::string& rev) {
    return repo.git({"log", "-1", "--format=%B", rev});
}

std::string code_of(const Json& error) {
    return error.is_object() ? error.value("code", "") : "";
}

TEST(RewordCommit, HeadIsAmendedAloneAndStagedChangesStayStaged) {
    auto repo = fixtures::make_linear_repo(2);
    const auto tree = repo->rev("HEAD^{tree}");
    repo->write("staged.txt", "staged\n");
    repo->git({"add", "staged.txt"});
    EXPECT_TRUE(reword(*repo, repo->rev("HEAD"), "  Nouveau titre ", "\n  corps\n\n").is_null());
    EXPECT_EQ(message_of(*repo, "HEAD"), "Nouveau titre\n\ncorps\n\n");
    EXPECT_EQ(repo->rev("HEAD^{tree}"), tree);
    EXPECT_EQ(repo->git({"diff", "--cached", "--name-only"}), "staged.txt\n");
    // No rebase ran: the reflog shows a single amend.
    EXPECT_EQ(repo->git({"reflog", "-1", "--format=%gs"}), "commit (amend): Nouveau titre\n");
}

TEST(RewordCommit, MergeAtHeadCanBeReworded) {
    auto repo = fixtures::make_merge_repo();
    EXPECT_TRUE(reword(*repo, repo->rev("HEAD"), "Fusion", "").is_null());
    EXPECT_EQ(message_of(*repo, "HEAD"), "Fusion\n\n");
    EXPECT_EQ(repo->git({"rev-list", "--parents", "-n", "1", "HEAD"}).size(), 41u * 3);
}

TEST(RewordCommit, OlderCommitIsRewrittenByARebase) {
    auto repo = fixtures::make_linear_repo(3);
    const auto tree = repo->rev("HEAD^{tree}");
    EXPECT_TRUE(reword(*repo, repo->rev("HEAD~1"), "Deuxième", "avec un corps").is_null());
    EXPECT_EQ(message_of(*repo, "HEAD~1"), "Deuxième\n\navec un corps\n\n");
    EXPECT_EQ(message_of(*repo, "HEAD"), "commit 3\n\n");
    EXPECT_EQ(repo->rev("HEAD^{tree}"), tree);
    EXPECT_FALSE(std::filesystem::exists(repo->path() / ".git/wrenlock-rebase"));
}

TEST(RewordCommit, RootCommitOfTheBranch) {
    auto repo = fixtures::make_linear_repo(3);
    EXPECT_TRUE(reword(*repo, repo->rev("HEAD~2"), "Racine", "").is_null());
    EXPECT_EQ(message_of(*repo, "HEAD~2"), "Racine\n\n");
    EXPECT_EQ(repo->git({"rev-list", "--count", "HEAD"}), "3\n");
}

TEST(RewordCommit, RefusalsChangeNothing) {
    auto repo = fixtures::make_merge_repo();
    const auto head = repo->rev("HEAD");
    const auto root = repo->rev("HEAD~2");
    struct Case {
        std::string path, commit, head, subject, code;
    };
    const std::vector<Case> cases = {
        {repo->str(), root, head, "x", "rebaseOverMerge"},
        {repo->str(), head, root, "x", "staleHistory"},  // also for HEAD itself
        {repo->str(), head, head, " \t", "emptyMessage"},
        {repo->str(), "HEAD", head, "x", "invalidCommit"},
        {repo->str(), head, "abc", "x", "invalidCommit"},
        {"  ", "HEAD", head, " ", "invalidPath"},  // the path comes first
    };
    for (const auto& c : cases) {
        auto r = invoke_json("reword_commit",
                             {{"path", c.path},
                              {"commit", c.commit},
                              {"head", c.head},
                              {"subject", c.subject},
                              {"body", "corps"}},
                             1);
        EXPECT_EQ(code_of(r), c.code) << c.code;
    }
    EXPECT_EQ(repo->rev("HEAD"), head);
}

TEST(RewordCommit, MissingIdentityOnAmend) {
    auto repo = fixtures::make_linear_repo(1);
    fixtures::TempDir home;
    fixtures::write_file(home / ".gitconfig", "");
    auto r = fixtures::invoke("reword_commit",
                              dump_json(Json{{"path", repo->str()},
                                             {"commit", repo->rev("HEAD")},
                                             {"head", repo->rev("HEAD")},
                                             {"subject", "x"},
                                             {"body", ""}}),
                              {},
                              {{"HOME", home.path().string()},
                               {"GIT_CONFIG_GLOBAL", (home / ".gitconfig").string()},
                               {"EMAIL", ""},
                               {"GIT_COMMITTER_NAME", ""}});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("missingIdentity"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace wrenlock
