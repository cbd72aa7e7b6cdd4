#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "infrastructure/git_working_tree.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;

// Records every git run of the program while alive (GIT_TRACE goes to the children).
class GitTrace {
  public:
    GitTrace() : file_(dir_ / "trace.log") { ::setenv("GIT_TRACE", file_.c_str(), 1); }
    ~GitTrace() { ::unsetenv("GIT_TRACE"); }
    // How many runs of `git <subcommand>` were made.
    int runs(const std::string& subcommand) const {
        if (!fs::exists(file_)) return 0;
        std::istringstream lines(read_file(file_));
        int n = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("trace: built-in: git ") == std::string::npos) continue;
            // The argv after the fixed "-c core.fsmonitor=false -C <path>" is not traced as
            // such: built-in lines show the subcommand's own argv.
            if (line.find("built-in: git " + subcommand + " ") != std::string::npos ||
                line.ends_with("built-in: git " + subcommand))
                ++n;
        }
        return n;
    }

  private:
    TempDir dir_;
    fs::path file_;
};

const FileChange* find(const std::vector<FileChange>& list, const std::string& path) {
    for (const auto& c : list)
        if (c.path == path) return &c;
    return nullptr;
}

class WorkingChangesTest : public ::testing::Test {
  protected:
    void SetUp() override { isolate_git_environment(); }
};

TEST_F(WorkingChangesTest, ListsBothSidesRenamesUntrackedAndBinaries) {
    TestRepo repo;
    repo.write("both.txt", "a\nb\nc\n");
    repo.write("old name.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
    repo.write("image.bin", std::string("\0\1\2\3", 4));
    repo.commit_all("base");

    repo.write("both.txt", "a\nB\nc\nd\n");  // staged: +2 -1
    repo.git({"add", "both.txt"});
    repo.write("both.txt", "a\nB\nc\nd\ne\nf\ng\n");  // then unstaged: +3
    repo.git({"mv", "old name.txt", "new name.txt"});
    repo.write("new name.txt",
               "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");  // unstaged change after the rename
    repo.write("image.bin", std::string("\0\1\2\4\5", 5));
    repo.git({"add", "image.bin"});
    repo.write("fresh dir/one.txt", "x\n");
    repo.write("fresh dir/deeper/two.txt", "y\n");

    auto changes = read_working_changes(repo.str());
    ASSERT_TRUE(changes) << changes.error().text;

    const FileChange* staged_both = find(changes->staged, "both.txt");
    const FileChange* unstaged_both = find(changes->unstaged, "both.txt");
    ASSERT_TRUE(staged_both && unstaged_both);
    EXPECT_EQ(staged_both->status, FileStatus::Modified);
    EXPECT_EQ(staged_both->additions, 2u);
    EXPECT_EQ(staged_both->deletions, 1u);
    EXPECT_EQ(unstaged_both->additions, 3u);
    EXPECT_EQ(unstaged_both->deletions, 0u);

    const FileChange* renamed = find(changes->staged, "new name.txt");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->status, FileStatus::Renamed);
    EXPECT_EQ(renamed->old_path, "old name.txt");
    EXPECT_EQ(renamed->additions, 0u);
    EXPECT_EQ(renamed->deletions, 0u);
    const FileChange* after_rename = find(changes->unstaged, "new name.txt");
    ASSERT_TRUE(after_rename);
    EXPECT_EQ(after_rename->status, FileStatus::Modified);
    EXPECT_EQ(after_rename->old_path, std::nullopt);
    EXPECT_EQ(after_rename->additions, 1u);

    const FileChange* binary = find(changes->staged, "image.bin");
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->additions, std::nullopt);
    EXPECT_EQ(binary->deletions, std::nullopt);

    for (const char* path : {"fresh dir/one.txt", "fresh dir/deeper/two.txt"}) {
        const FileChange* u = find(changes->unstaged, path);
        ASSERT_TRUE(u) << path;
        EXPECT_TRUE(u->untracked);
        EXPECT_EQ(u->status, FileStatus::Added);
        EXPECT_EQ(u->additions, std::nullopt);
    }
    EXPECT_EQ(changes->total_staged, changes->staged.size());
    EXPECT_EQ(changes->total_unstaged, changes->unstaged.size());
}

TEST_F(WorkingChangesTest, ConflictedFileOnlyInUnstaged) {
    auto repo = make_conflict_repo();
    repo->write("staged.txt", "s\n");
    repo->git({"add", "staged.txt"});
    auto changes = read_working_changes(repo->str());
    ASSERT_TRUE(changes);
    EXPECT_EQ(find(changes->staged, "conflict.txt"), nullptr);
    ASSERT_NE(find(changes->staged, "staged.txt"), nullptr);
    const FileChange* conflict = find(changes->unstaged, "conflict.txt");
    ASSERT_TRUE(conflict);
    EXPECT_TRUE(conflict->conflicted);
    EXPECT_FALSE(conflict->untracked);
    EXPECT_EQ(conflict->status, FileStatus::Modified);
    EXPECT_EQ(changes->unstaged.size(), 1u);
}

TEST_F(WorkingChangesTest, CleanTreeMakesOnlyTheStatusRun) {
    auto repo = make_linear_repo(2);
    GitTrace trace;
    auto changes = read_working_changes(repo->str());
    ASSERT_TRUE(changes);
    EXPECT_TRUE(changes->staged.empty());
    EXPECT_TRUE(changes->unstaged.empty());
    EXPECT_EQ(changes->total_staged, 0u);
    EXPECT_EQ(changes->total_unstaged, 0u);
    EXPECT_EQ(trace.runs("status"), 1);
    EXPECT_EQ(trace.runs("diff"), 0);
}

TEST_F(WorkingChangesTest, CountsStopAboveTheCapAndListsAreCut) {
    TestRepo repo;
    repo.write("tracked.txt", "a\n");
    repo.write("staged.txt", "a\n");
    repo.commit_all("base");
    repo.write("tracked.txt", "a\nb\n");
    repo.write("staged.txt", "a\nb\nc\n");
    repo.git({"add", "staged.txt"});
    // 1999 untracked files and the modified one: 2000 unstaged entries, all counted.
    for (int i = 0; i < 1999; ++i) repo.write("u/" + std::to_string(i), "");
    {
        GitTrace trace;
        auto changes = read_working_changes(repo.str());
        ASSERT_TRUE(changes);
        EXPECT_EQ(changes->unstaged.size(), 2000u);
        EXPECT_EQ(changes->total_unstaged, 2000u);
        EXPECT_EQ(find(changes->unstaged, "tracked.txt")->additions, 1u);
        EXPECT_EQ(trace.runs("diff"), 2);
    }
    // One more: no unstaged counts, no unstaged count run, the staged side unaffected.
    repo.write("u/one more", "");
    GitTrace trace;
    auto changes = read_working_changes(repo.str());
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->unstaged.size(), 2000u);
    EXPECT_EQ(changes->total_unstaged, 2001u);
    for (const auto& c : changes->unstaged) EXPECT_EQ(c.additions, std::nullopt) << c.path;
    ASSERT_EQ(changes->staged.size(), 1u);
    EXPECT_EQ(changes->staged[0].additions, 2u);
    EXPECT_EQ(trace.runs("diff"), 1);
    EXPECT_EQ(trace.runs("status"), 1);
}

TEST_F(WorkingChangesTest, FailuresAreClassified) {
    TempDir not_a_repo;
    auto changes = read_working_changes(not_a_repo.path().string());
    ASSERT_FALSE(changes);
    EXPECT_EQ(changes.error().kind, GitErrorKind::NotRepository);
}

class PathBatchTest : public ::testing::Test {
  protected:
    void SetUp() override { isolate_git_environment(); }

    // Names of 250 bytes: 251 counted per path, so 79 fit in a batch and 80 do not.
    static std::string long_name(int i) {
        std::string n = std::to_string(i) + "-";
        return n + std::string(250 - n.size(), 'x');
    }
};

TEST_F(PathBatchTest, LongListsRunInSeveralBatches) {
    TestRepo repo;
    repo.write("seed", "");
    repo.commit_all("base");
    std::vector<std::string> paths;
    for (int i = 0; i < 80; ++i) {
        paths.push_back(long_name(i));
        repo.write(paths.back(), "x\n");
    }
    {
        GitTrace trace;
        std::vector<std::string> first(paths.begin(), paths.begin() + 79);
        ASSERT_TRUE(stage_paths(repo.str(), first));
        EXPECT_EQ(trace.runs("add"), 1);
    }
    GitTrace trace;
    ASSERT_TRUE(stage_paths(repo.str(), paths));
    EXPECT_EQ(trace.runs("add"), 2);
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only", "-z"}).size(), 80u * 251u);
}

TEST_F(PathBatchTest, FailureStopsLaterBatchesAndKeepsEarlierOnes) {
    TestRepo repo;
    repo.write("seed", "");
    repo.commit_all("base");
    std::vector<std::string> paths;
    for (int i = 0; i < 79; ++i) paths.push_back(long_name(i));  // batch 1
    paths.push_back(long_name(1000));                            // batch 2: does not exist
    for (int i = 79; i < 79 + 78 + 79; ++i) paths.push_back(long_name(i));  // rest of 2, then 3
    for (const auto& p : paths)
        if (p != long_name(1000)) repo.write(p, "x\n");

    GitTrace trace;
    auto staged = stage_paths(repo.str(), paths);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().kind, GitErrorKind::Message);
    EXPECT_NE(staged.error().text.find("did not match"), std::string::npos) << staged.error().text;
    EXPECT_EQ(trace.runs("add"), 2);
    const std::string index = repo.git({"diff", "--cached", "--name-only"});
    EXPECT_NE(index.find(long_name(0)), std::string::npos);
    EXPECT_NE(index.find(long_name(78)), std::string::npos);
    EXPECT_EQ(index.find(long_name(79 + 78)), std::string::npos);  // in batch 3
}

TEST_F(PathBatchTest, PathsAreNeverPatterns) {
    TestRepo repo;
    repo.write("seed", "");
    repo.commit_all("base");
    repo.write("a*", "star\n");
    repo.write("ab", "ab\n");
    repo.write("-n", "dash\n");
    ASSERT_TRUE(stage_paths(repo.str(), {"a*", "-n"}));
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "-n\na*\n");
}

TEST_F(PathBatchTest, UnstageBeforeTheFirstCommitKeepsFiles) {
    auto repo = make_unborn_repo();
    repo->write("a.txt", "a\n");
    repo->write("dir/b.txt", "b\n");
    repo->git({"add", "-A"});
    auto head = head_exists(repo->str());
    ASSERT_TRUE(head);
    EXPECT_FALSE(*head);
    ASSERT_TRUE(unstage_paths(repo->str(), false, {"dir/b.txt"}));
    EXPECT_EQ(repo->git({"ls-files"}), "a.txt\n");
    ASSERT_TRUE(unstage_paths(repo->str(), true, {}));
    EXPECT_EQ(repo->git({"ls-files"}), "");
    EXPECT_TRUE(fs::exists(repo->path() / "dir/b.txt"));
}

}  // namespace
}  // namespace wrenlock
