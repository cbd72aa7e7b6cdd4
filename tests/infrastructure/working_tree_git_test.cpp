/*
 * Checks the listing of working changes, staging and unstaging in batches, and reading the last
 * commit message, all on real repositories built by the fixtures. Results are compared with known
 * edits or with git's own output, while GitTrace counts the git processes behind them, so a
 * needless or missing run fails a test even when the result is right. The order inside a test
 * matters: the repository is built first, then tracing starts, then the function runs, and counts
 * are read before any further git command of the same kind.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>

#include "core/object_id.hpp"
#include "core/text.hpp"
#include "infrastructure/git_working_tree.hpp"
#include "infrastructure/history_reader.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;

// Records every git run of the program while alive (GIT_TRACE goes to the children).
class GitTrace {
  public:
    // With an absolute path in GIT_TRACE, git appends its trace to that file. The variable belongs
    // to the whole process, so runs made by the fixtures are recorded too, and two live traces
    // would share one setting: the first to be destroyed ends tracing for both. Tests that need
    // two close the first in its own block.
    GitTrace() : file_(dir_ / "trace.log") { ::setenv("GIT_TRACE", file_.c_str(), 1); }
    ~GitTrace() { ::unsetenv("GIT_TRACE"); }
    // How many runs of `git <subcommand>` were made.
    int runs(const std::string& subcommand) const {
        // git creates the file on its first traced run, so a missing file means that no git ran.
        if (!fs::exists(file_)) return 0;
        std::istringstream lines(read_file(file_));
        int n = 0;
        for (std::string line; std::getline(lines, line);) {
            // One git command can write several kinds of trace line; the built-in line is the one
            // counted.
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
    // Declared before `file_` because the constructor builds the file's path from it.
    TempDir dir_;
    fs::path file_;
};

// The result points into `list`, so the list must outlive it unchanged. Null means the path is
// absent, which some tests expect.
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
    // The length is given because the data starts with a NUL byte; built from the bare literal,
    // the string would be empty.
    repo.write("image.bin", std::string("\0\1\2\3", 4));
    repo.commit_all("base");

    // Replacing `b` with `B` counts as one deletion and one addition, and the new line `d` is the
    // second addition.
    repo.write("both.txt", "a\nB\nc\nd\n");  // staged: +2 -1
    repo.git({"add", "both.txt"});
    // The index still holds four lines, so comparing it with the file gives just `e`, `f` and `g`.
    repo.write("both.txt", "a\nB\nc\nd\ne\nf\ng\n");  // then unstaged: +3
    // The rename goes into the index with the content untouched, hence 0 additions and 0 deletions
    // on the staged side below.
    repo.git({"mv", "old name.txt", "new name.txt"});
    repo.write("new name.txt",
               "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");  // unstaged change after the rename
    repo.write("image.bin", std::string("\0\1\2\4\5", 5));
    repo.git({"add", "image.bin"});
    repo.write("fresh dir/one.txt", "x\n");
    repo.write("fresh dir/deeper/two.txt", "y\n");

    auto changes = read_working_changes(repo.str());
    ASSERT_TRUE(changes) << changes.error().text;

    // One path can stand in both lists, each entry with the counts of its own side: HEAD to index,
    // and index to file.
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
    // The rename belongs to the staged side alone. Seen from the index, the file already has its
    // new name and is merely modified.
    EXPECT_EQ(after_rename->old_path, std::nullopt);
    EXPECT_EQ(after_rename->additions, 1u);

    const FileChange* binary = find(changes->staged, "image.bin");
    ASSERT_TRUE(binary);
    // No value differs from zero here: lines are not counted in binary files, whereas the pure
    // rename above was counted and gave 0.
    EXPECT_EQ(binary->additions, std::nullopt);
    EXPECT_EQ(binary->deletions, std::nullopt);

    // Untracked folders are expanded to their files, at any depth, and not given as one entry for
    // `fresh dir/`. Their lines are not counted.
    for (const char* path : {"fresh dir/one.txt", "fresh dir/deeper/two.txt"}) {
        const FileChange* u = find(changes->unstaged, path);
        ASSERT_TRUE(u) << path;
        EXPECT_TRUE(u->untracked);
        EXPECT_EQ(u->status, FileStatus::Added);
        EXPECT_EQ(u->additions, std::nullopt);
    }
    // Totals equal the list sizes as long as no list is cut; the test of the cap shows them apart.
    EXPECT_EQ(changes->total_staged, changes->staged.size());
    EXPECT_EQ(changes->total_unstaged, changes->unstaged.size());
}

TEST_F(WorkingChangesTest, ConflictedFileOnlyInUnstaged) {
    auto repo = make_conflict_repo();
    // An ordinary staged file beside the conflict shows that the staged list still works while a
    // merge is unresolved.
    repo->write("staged.txt", "s\n");
    repo->git({"add", "staged.txt"});
    auto changes = read_working_changes(repo->str());
    ASSERT_TRUE(changes);
    // A conflicted path differs from HEAD and from the index, so it could turn up on both sides;
    // it must be listed once.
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
    // Created after the repository, so that the git runs that built it are not counted.
    GitTrace trace;
    auto changes = read_working_changes(repo->str());
    ASSERT_TRUE(changes);
    EXPECT_TRUE(changes->staged.empty());
    EXPECT_TRUE(changes->unstaged.empty());
    EXPECT_EQ(changes->total_staged, 0u);
    EXPECT_EQ(changes->total_unstaged, 0u);
    EXPECT_EQ(trace.runs("status"), 1);
    // Line counts need a diff, and with both lists empty there is nothing to count.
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
        // The block ends this trace before the next one starts, so the runs of the two calls are
        // counted apart.
        GitTrace trace;
        auto changes = read_working_changes(repo.str());
        ASSERT_TRUE(changes);
        EXPECT_EQ(changes->unstaged.size(), 2000u);
        EXPECT_EQ(changes->total_unstaged, 2000u);
        EXPECT_EQ(find(changes->unstaged, "tracked.txt")->additions, 1u);
        // One diff for each side: staged and unstaged.
        EXPECT_EQ(trace.runs("diff"), 2);
    }
    // One more: no unstaged counts, no unstaged count run, the staged side unaffected.
    repo.write("u/one more", "");
    GitTrace trace;
    auto changes = read_working_changes(repo.str());
    ASSERT_TRUE(changes);
    // The list stays at 2000 entries while the total reports 2001, so a caller can tell that
    // something was left out.
    EXPECT_EQ(changes->unstaged.size(), 2000u);
    EXPECT_EQ(changes->total_unstaged, 2001u);
    // Above the cap even the tracked file, whose count was 1 a moment ago, has none.
    for (const auto& c : changes->unstaged) EXPECT_EQ(c.additions, std::nullopt) << c.path;
    ASSERT_EQ(changes->staged.size(), 1u);
    // The cap works on each side separately: one staged entry is far below it and keeps its two
    // added lines.
    EXPECT_EQ(changes->staged[0].additions, 2u);
    EXPECT_EQ(trace.runs("diff"), 1);
    EXPECT_EQ(trace.runs("status"), 1);
}

TEST_F(WorkingChangesTest, FailuresAreClassified) {
    TempDir not_a_repo;
    auto changes = read_working_changes(not_a_repo.path().string());
    ASSERT_FALSE(changes);
    // The caller gets a kind it can test for, without searching git's message text.
    EXPECT_EQ(changes.error().kind, GitErrorKind::NotRepository);
}

class PathBatchTest : public ::testing::Test {
  protected:
    void SetUp() override { isolate_git_environment(); }

    // Names of 250 bytes: 251 counted per path, so 79 fit in a batch and 80 do not.
    static std::string long_name(int i) {
        std::string n = std::to_string(i) + "-";
        // The digits before the dash make each name unique, and the filler shrinks as they grow:
        // `7-` gets 248 letters, `1000-` gets 245.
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
        // 79 paths count as 79 x 251 = 19829 bytes and fit in one run; the 80th would bring the
        // sum to 20080.
        std::vector<std::string> first(paths.begin(), paths.begin() + 79);
        ASSERT_TRUE(stage_paths(repo.str(), first));
        EXPECT_EQ(trace.runs("add"), 1);
    }
    GitTrace trace;
    // The first 79 are already in the index; adding them again changes nothing, so the full list
    // can be passed.
    ASSERT_TRUE(stage_paths(repo.str(), paths));
    EXPECT_EQ(trace.runs("add"), 2);
    // With -z each name ends in a NUL byte, so 80 staged names of 250 bytes print exactly 80 x 251
    // bytes.
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only", "-z"}).size(), 80u * 251u);
}

TEST_F(PathBatchTest, FailureStopsLaterBatchesAndKeepsEarlierOnes) {
    TestRepo repo;
    repo.write("seed", "");
    repo.commit_all("base");
    std::vector<std::string> paths;
    for (int i = 0; i < 79; ++i) paths.push_back(long_name(i));  // batch 1
    paths.push_back(long_name(1000));                            // batch 2: does not exist
    // Batch 2 holds the missing name and numbers 79 to 156, which makes 79 paths again. Batch 3
    // holds 157 to 235.
    for (int i = 79; i < 79 + 78 + 79; ++i) paths.push_back(long_name(i));  // rest of 2, then 3
    for (const auto& p : paths)
        if (p != long_name(1000)) repo.write(p, "x\n");

    GitTrace trace;
    auto staged = stage_paths(repo.str(), paths);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().kind, GitErrorKind::Message);
    EXPECT_NE(staged.error().text.find("did not match"), std::string::npos) << staged.error().text;
    // The first run succeeds and the second fails; a third would mean that the failure did not
    // stop the work.
    EXPECT_EQ(trace.runs("add"), 2);
    const std::string index = repo.git({"diff", "--cached", "--name-only"});
    EXPECT_NE(index.find(long_name(0)), std::string::npos);
    // Number 78 is the last of batch 1. Finding it shows that the whole earlier batch stays
    // staged, with no rollback after the failure.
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
    // Read as a pattern, `a*` would stage `ab` too; read as an option, `-n` would turn the add
    // into a dry run.
    ASSERT_TRUE(stage_paths(repo.str(), {"a*", "-n"}));
    // git lists names in byte order, and the dash sorts before letters.
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "-n\na*\n");
}

TEST_F(PathBatchTest, UnstageBeforeTheFirstCommitKeepsFiles) {
    auto repo = make_unborn_repo();
    repo->write("a.txt", "a\n");
    repo->write("dir/b.txt", "b\n");
    repo->git({"add", "-A"});
    auto head = head_exists(repo->str());
    // The outer value tells whether the question could be answered, the inner one is the answer,
    // so both are checked.
    ASSERT_TRUE(head);
    EXPECT_FALSE(*head);
    // Without a commit there is no HEAD to restore the index from, so unstaging has to take the
    // entry out of the index.
    ASSERT_TRUE(unstage_paths(repo->str(), false, {"dir/b.txt"}));
    EXPECT_EQ(repo->git({"ls-files"}), "a.txt\n");
    // With true the list may be empty and everything is unstaged; with false, as above, just the
    // listed paths are.
    ASSERT_TRUE(unstage_paths(repo->str(), true, {}));
    EXPECT_EQ(repo->git({"ls-files"}), "");
    EXPECT_TRUE(fs::exists(repo->path() / "dir/b.txt"));
}

class LastCommitMessageTest : public ::testing::Test {
  protected:
    void SetUp() override { isolate_git_environment(); }

    // HEAD's message as git prints it, trimmed as the command trims it: the reference.
    static std::string git_log_message(const TestRepo& repo) {
        // git ends the printed message with a line feed that the function's result lacks, so the
        // same trimming is applied before comparing.
        return std::string(trim_unicode_end(
            repo.git({"log", "-1", "--no-show-signature", "--encoding=UTF-8", "--format=%B"})));
    }
    // Points HEAD's branch at a commit object written byte for byte.
    static void commit_object(const TestRepo& repo, const std::string& message,
                              const std::string& extra_headers = "") {
        // Reusing HEAD's tree gives the new commit a valid tree without touching any file. HEAD
        // must therefore exist already.
        const std::string tree = repo.rev("HEAD^{tree}");
        // The file lies inside .git so that it does not show up as an untracked file. Extra
        // headers must bring their own line feed, because the one added after them forms the blank
        // line that ends the headers.
        write_file(repo.path() / ".git" / "raw-commit",
                   "tree " + tree + "\nparent " + repo.rev("HEAD") +
                       "\nauthor A <a@example.com> 1700000000 +0100\n"
                       "committer A <a@example.com> 1700000000 +0100\n" +
                       extra_headers + "\n" + message);
        // --literally stores the bytes without the usual format checks, which lets a test write
        // commits that `git commit` would not produce.
        std::string id = repo.git({"hash-object", "-t", "commit", "-w", "--literally",
                                   (repo.path() / ".git" / "raw-commit").string()});
        // Drops the line feed after the printed id.
        id.pop_back();
        repo.git({"update-ref", "HEAD", id});
    }
    static void commit_verbatim(const TestRepo& repo, const std::string& message,
                                const EnvPairs& config = {}) {
        write_file(repo.path() / ".git" / "message.txt", message);
        // Verbatim cleanup keeps trailing spaces, blank lines and CRLF, which git would otherwise
        // tidy away before the reader could be tested on them.
        std::vector<std::string> args = {"commit",
                                         "-q",
                                         "--allow-empty",
                                         "--allow-empty-message",
                                         "--cleanup=verbatim",
                                         "-F",
                                         (repo.path() / ".git" / "message.txt").string()};
        for (const auto& [key, value] : config)
            args.insert(args.begin(), {"-c", key + "=" + value});
        repo.git(args, next_commit_dates());
    }
};

// The message read in the process is byte for byte what `git log -1 --format=%B` prints, and git
// is asked only where its own rendering differs from the object's bytes.
TEST_F(LastCommitMessageTest, SameBytesAsGitLog) {
    std::string big = "grand message\n\n";
    // Stops at the first line that brings the text to at least 16 x 1048576 = 16777216 bytes.
    for (int i = 0; big.size() < (16u << 20); ++i)
        big += "ligne " + std::to_string(i) + " \xC3\xA9t\xC3\xA9\n";
    // Lines that start with a space continue the gpgsig header. The one reading ` encoding
    // ISO-8859-1` is thus part of the signature, and taking it for a real header would send this
    // case to git.
    const std::string signature =
        "gpgsig -----BEGIN PGP SIGNATURE-----\n \n encoding ISO-8859-1\n -----END PGP "
        "SIGNATURE-----\n";
    // `in_process` is true where the message must be read without running `git log`, and false
    // where git must be asked.
    struct Case {
        std::string name;
        std::function<void(TestRepo&)> make;
        bool in_process;
    } cases[] = {
        {"plain", [](TestRepo& r) { commit_verbatim(r, "sujet\n\ncorps\n"); }, true},
        {"empty", [](TestRepo& r) { commit_verbatim(r, ""); }, true},
        {"only line feeds", [](TestRepo& r) { commit_verbatim(r, "\n\n\n"); }, true},
        {"CRLF", [](TestRepo& r) { commit_verbatim(r, "sujet\r\n\r\ncorps\r\n\r\n"); }, true},
        {"no final line feed", [](TestRepo& r) { commit_verbatim(r, "sujet\n\n  corps  "); }, true},
        {"Unicode spaces at the end",
         [](TestRepo& r) { commit_verbatim(r, "sujet\xC2\xA0\n\xE3\x80\x80\n\xE2\x80\xA8"); },
         true},
        {"broken UTF-8 without a header",
         [](TestRepo& r) { commit_verbatim(r, "caf\xE9 \xFF\xFE\n\xC3"); }, true},
        {"Latin-1 with its header",
         [](TestRepo& r) {
             // With this setting git records an encoding header, and `git log` converts the text
             // to UTF-8. The stored bytes therefore differ from the expected ones.
             commit_verbatim(r, "caf\xE9 cr\xE8me\n", {{"i18n.commitEncoding", "ISO-8859-1"}});
         },
         false},
        {"UTF-8 named in a header",
         [](TestRepo& r) { commit_object(r, "d\xC3\xA9p\xC3\xB4t\n", "encoding utf8\n"); }, true},
        {"signature lines that look like headers",
         [&](TestRepo& r) { commit_object(r, "sign\xC3\xA9\n", signature); }, true},
        {"NUL byte",
         [](TestRepo& r) { commit_object(r, std::string("avant\0apr\xC3\xA8s\n", 13)); }, false},
        {"16 MiB", [&](TestRepo& r) { commit_verbatim(r, big); }, true},
        {"packed",
         [](TestRepo& r) {
             commit_verbatim(r, "dans un paquet\n");
             // Moves the commit from a loose object into a pack, so the reader must find it there.
             r.git({"gc", "-q"});
         },
         true},
        {"detached HEAD",
         [](TestRepo& r) {
             commit_verbatim(r, "détaché\n");
             // HEAD now holds a commit id directly instead of naming a branch.
             r.git({"checkout", "-q", "--detach"});
         },
         true},
        {"replaced",
         [](TestRepo& r) {
             const std::string before = r.rev("HEAD");
             commit_verbatim(r, "remplaçant\n");
             const std::string replacement = r.rev("HEAD");
             // HEAD returns to the first commit before that commit is replaced. Its id stays the
             // same, but git then shows the replacement's message, which the object itself does
             // not contain.
             r.git({"reset", "-q", "--hard", before});
             r.git({"replace", before, replacement});
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRepo repo;
        // Gives every case a HEAD, whose tree and id commit_object() needs.
        repo.commit("base");
        c.make(repo);
        GitTrace trace;
        const auto ours = read_last_commit_message(repo.str());
        // Two checks in one: the call succeeded and a message exists. The `empty` case has to pass
        // it too, since an empty message is not the same as no commit.
        ASSERT_TRUE(ours && *ours) << (ours ? "" : ours.error().text);
        // Must stay before the comparison below, which runs `git log` itself and would be counted.
        EXPECT_EQ(trace.runs("log"), c.in_process ? 0 : 1);
        EXPECT_TRUE(**ours == git_log_message(repo)) << testing::PrintToString(ours->value());
        const auto id = parse_object_id(repo.rev("HEAD"));
        ASSERT_TRUE(id);
        // Calls the reader directly: where git's rendering differs it must decline with no value,
        // not return the raw bytes.
        EXPECT_EQ(read_commit_message_in_process(repo.str(), *id).has_value(), c.in_process);
    }
}

TEST_F(LastCommitMessageTest, UnbornWorktreeAndRefusedRepository) {
    auto unborn = make_unborn_repo();
    const auto none = read_last_commit_message(unborn->str());
    ASSERT_TRUE(none);
    // A branch without commits is no error: the call succeeds and holds no message.
    EXPECT_FALSE(*none);

    // A linked worktree reads through its .git file, and shows its own HEAD.
    auto linked = make_linked_worktree();
    // This commit exists on the worktree's branch alone, so reading the main repository's HEAD by
    // mistake would give another message.
    fixtures::git(linked.worktree, {"commit", "-q", "--allow-empty", "-m", "sur wt"},
                  next_commit_dates());
    {
        GitTrace trace;
        EXPECT_EQ(read_last_commit_message(linked.worktree.string()).value(), "sur wt");
        EXPECT_EQ(trace.runs("log"), 0);
    }

    // A folder inside the work tree: git finds the repository above it, the reader does not
    // search, so git answers.
    auto repo = make_linear_repo(1);
    fs::create_directories(repo->path() / "sub");
    {
        GitTrace trace;
        // The text is that of the repository's single commit, which proves that the fallback
        // reached the folder above.
        EXPECT_EQ(read_last_commit_message((repo->path() / "sub").string()).value(), "commit 1");
        EXPECT_EQ(trace.runs("log"), 1);
    }

    TempDir not_repo;
    const auto refused = read_last_commit_message(not_repo.path().string());
    // Falling back to git does not hide a real failure: when git finds no repository either, its
    // error reaches the caller with its kind.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, GitErrorKind::NotRepository);
}

}  // namespace
}  // namespace wrenlock
