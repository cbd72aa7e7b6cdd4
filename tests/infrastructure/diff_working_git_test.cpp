/*
 * Runs git in throwaway repositories and checks the diffs that the working-copy code builds for
 * staged, unstaged and untracked files. The tests write files, stage some, then ask through
 * diff_of or untracked, which request the diff both as a value and as text and compare the two.
 * For tracked files raw_diff runs git directly, to check fingerprints. The staged side compares
 * HEAD with the index, the unstaged side the index with the folder, so the order of write, add and
 * commit decides what a test sees.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/fingerprint.hpp"
#include "infrastructure/git_cli.hpp"
#include "infrastructure/git_diff.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using fixtures::TestRepo;
namespace fs = std::filesystem;

// git's output for the same request, for comparing fingerprints.
std::string raw_diff(const TestRepo& repo, const std::string& file, bool cached) {
    // The fingerprint is taken over git's exact text, so these options must give the same bytes as
    // the request under test. -c belongs to git itself and has to come before the subcommand.
    std::vector<std::string> args{"-c",
                                  "diff.suppressBlankEmpty=false",
                                  "diff",
                                  "-U3",
                                  "--src-prefix=a/",
                                  "--dst-prefix=b/",
                                  "--no-ext-diff",
                                  "--no-textconv",
                                  "--no-color",
                                  "--find-renames",
                                  "--no-abbrev"};
    if (cached) args.emplace_back("--cached");
    args.emplace_back("--");
    args.push_back(file);
    return repo.git(args);
}

// Failures are recorded with EXPECT, since gtest's ASSERT macros cannot be used in a function that
// returns a value. After a failure the caller gets a default WorkingDiff and carries on.
WorkingDiff diff_of(const TestRepo& repo, const std::string& file, DiffSide side,
                    std::optional<std::string> old_file = std::nullopt, bool full = false) {
    auto d = working_file_diff(repo.str(), file,
                               old_file ? std::optional<std::string_view>(*old_file) : std::nullopt,
                               side, false, full);
    EXPECT_TRUE(d) << (d ? "" : app_error_message(d.error()));
    // The command's answer, written as git's text is read, is this value's text.
    const auto text = working_file_diff_text(
        repo.str(), file, old_file ? std::optional<std::string_view>(*old_file) : std::nullopt,
        side, false, full);
    EXPECT_TRUE(text);
    if (d && text) {
        EXPECT_EQ(*text, working_diff_text(*d));
    }
    return d ? *d : WorkingDiff{};
}

// Makes the same value-and-text comparison for a file git does not track, and also requires that
// there is no fingerprint and no selectable line, so callers need just the inner FileDiff.
FileDiff untracked(const TestRepo& repo, const std::string& file, bool full = false) {
    auto d = working_file_diff(repo.str(), file, std::nullopt, DiffSide::Unstaged, true, full);
    EXPECT_TRUE(d) << (d ? "" : app_error_message(d.error()));
    if (!d) return {};
    const auto text =
        working_file_diff_text(repo.str(), file, std::nullopt, DiffSide::Unstaged, true, full);
    EXPECT_TRUE(text);
    if (text) {
        EXPECT_EQ(*text, working_diff_text(*d));
    }
    EXPECT_EQ(d->fingerprint, "");
    EXPECT_FALSE(d->lines_selectable);
    return d->diff;
}

TEST(WorkingDiff, StagedAndUnstagedSidesWithTheirNumbers) {
    TestRepo repo;
    repo.write("f.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
    repo.commit_all("base");
    repo.write("f.txt", "1\nTWO\n3\n4\n5\n6\n7\n8\n9\n10\n");
    repo.git({"add", "f.txt"});
    repo.write("f.txt", "1\nTWO\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");

    const auto staged = diff_of(repo, "f.txt", DiffSide::Staged);
    ASSERT_EQ(staged.diff.hunks.size(), 1u);
    EXPECT_EQ(staged.diff.hunks[0].header, "@@ -1,5 +1,5 @@");
    const auto& s = staged.diff.hunks[0].lines;
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(s[1], (DiffLine{"2", 2, std::nullopt, DiffLineKind::Removed}));
    EXPECT_EQ(s[2], (DiffLine{"TWO", std::nullopt, 2, DiffLineKind::Added}));
    EXPECT_EQ(s[5], (DiffLine{"5", 5, 5, DiffLineKind::Context}));
    EXPECT_TRUE(staged.lines_selectable);
    EXPECT_EQ(staged.fingerprint, text_fingerprint(raw_diff(repo, "f.txt", true)));

    const auto unstaged = diff_of(repo, "f.txt", DiffSide::Unstaged);
    ASSERT_EQ(unstaged.diff.hunks.size(), 1u);
    // Three context lines, 8 to 10, then the added 11: three old lines, four new. TWO follows the
    // header because git looks back for a line starting with a letter, and the digits do not
    // qualify.
    EXPECT_EQ(unstaged.diff.hunks[0].header, "@@ -8,3 +8,4 @@ TWO");  // git's function context
    EXPECT_EQ(unstaged.diff.hunks[0].lines.back(),
              (DiffLine{"11", std::nullopt, 11, DiffLineKind::Added}));
    EXPECT_EQ(unstaged.fingerprint, text_fingerprint(raw_diff(repo, "f.txt", false)));
    EXPECT_EQ(diff_of(repo, "f.txt", DiffSide::Unstaged).fingerprint, unstaged.fingerprint);
    EXPECT_NE(unstaged.fingerprint, staged.fingerprint);

    const auto json = Json(unstaged);
    EXPECT_EQ(json.begin().key(), "diff");
    EXPECT_EQ(json["linesSelectable"], true);
}

TEST(WorkingDiff, UnchangedFileHasNoHunks) {
    auto repo = fixtures::make_linear_repo(1);
    const auto d = diff_of(*repo, "file.txt", DiffSide::Staged);
    EXPECT_EQ(d.diff, FileDiff::text());
    EXPECT_EQ(d.fingerprint, text_fingerprint(""));
    EXPECT_FALSE(d.lines_selectable);
}

TEST(WorkingDiff, WholeFileChangesCannotBeChosenLineByLine) {
    TestRepo repo;
    repo.write("keep.txt", "k\n");
    repo.write("gone.txt", "g\n");
    repo.write("moved.txt", "one\ntwo\nthree\nfour\nfive\n");
    repo.write("mode.sh", "echo\n");
    repo.commit_all("base");
    const auto first = repo.rev("HEAD");
    // Mode 160000 is a gitlink: the index records a commit id for sub without needing a real
    // submodule. The second commit below supplies another id, so sub can be staged as changed.
    repo.git({"update-index", "--add", "--cacheinfo", "160000," + first + ",sub"});
    repo.commit("gitlink");
    repo.write("keep.txt", "k\nchanged\n");
    repo.git({"add", "keep.txt"});
    repo.commit("second");
    const auto second = repo.rev("HEAD");

    repo.write("new.txt", "n\n");
    repo.git({"add", "new.txt"});
    repo.git({"rm", "-q", "gone.txt"});
    repo.git({"mv", "moved.txt", "renamed.txt"});
    // 24 of the 28 bytes are unchanged, about 85 percent against git's default threshold of 50, so
    // this still counts as a rename, now with a hunk of its own.
    repo.write("renamed.txt", "one\ntwo\nthree\nfour\nfive\nsix\n");
    repo.git({"add", "renamed.txt"});
    repo.git({"update-index", "--cacheinfo", "160000," + second + ",sub"});
    ::chmod((repo.path() / "mode.sh").c_str(), 0755);

    struct Case {
        const char* file;
        std::optional<std::string> old_file;
        DiffSide side;
    };
    // An added file, a deleted one, a rename, a changed gitlink and a bare mode change. The chmod
    // is not staged, so mode.sh is asked for on the unstaged side.
    const Case cases[] = {
        {"new.txt", std::nullopt, DiffSide::Staged},
        {"gone.txt", std::nullopt, DiffSide::Staged},
        {"renamed.txt", "moved.txt", DiffSide::Staged},
        {"sub", std::nullopt, DiffSide::Staged},
        {"mode.sh", std::nullopt, DiffSide::Unstaged},
    };
    for (const auto& c : cases) {
        const auto d = diff_of(repo, c.file, c.side, c.old_file);
        EXPECT_FALSE(d.lines_selectable) << c.file;
        EXPECT_FALSE(d.fingerprint.empty()) << c.file;
    }
    // The rename is read with both paths, so its diff shows the rename and its hunk.
    const auto renamed = diff_of(repo, "renamed.txt", DiffSide::Staged, "moved.txt");
    ASSERT_EQ(renamed.diff.hunks.size(), 1u);
    EXPECT_EQ(renamed.diff.hunks[0].lines.back().content, "six");
}

TEST(WorkingDiff, OutputThatIsNotUtf8HasNoFingerprint) {
    TestRepo repo;
    repo.write("latin1.txt", "caf\xE9\n");
    repo.commit_all("base");
    repo.write("latin1.txt", "caf\xE9s\n");
    const auto d = diff_of(repo, "latin1.txt", DiffSide::Unstaged);
    ASSERT_EQ(d.diff.hunks.size(), 1u);
    // 0xE9 alone is not valid UTF-8 and is shown as U+FFFD, the bytes EF BF BD. The decoded text
    // no longer tells which bytes git printed, so it gets no fingerprint.
    EXPECT_EQ(d.diff.hunks[0].lines[0].content, "caf\xEF\xBF\xBD");
    EXPECT_EQ(d.fingerprint, "");
    EXPECT_FALSE(d.lines_selectable);
}

TEST(WorkingDiff, OutputLimit) {
    TestRepo repo;
    repo.write("big.txt", "");
    repo.commit_all("empty");
    repo.write("big.txt", "x\n");
    // One added line: git's output grows byte for byte with the line.
    const auto fixed = raw_diff(repo, "big.txt", false).size() - 1;
    // fixed is the size of everything but the x's, so kDiffLimit - fixed of them make the output
    // exactly kDiffLimit bytes, which is still accepted. One x more is too large, unless the full
    // diff is asked for.
    repo.write("big.txt", std::string(kDiffLimit - fixed, 'x') + "\n");
    ASSERT_EQ(raw_diff(repo, "big.txt", false).size(), kDiffLimit);
    const auto at_limit = diff_of(repo, "big.txt", DiffSide::Unstaged);
    EXPECT_EQ(at_limit.diff.kind, FileDiff::Kind::Text);
    EXPECT_TRUE(at_limit.lines_selectable);

    repo.write("big.txt", std::string(kDiffLimit - fixed + 1, 'x') + "\n");
    const auto over = diff_of(repo, "big.txt", DiffSide::Unstaged);
    EXPECT_EQ(over.diff, FileDiff::too_large());
    EXPECT_EQ(over.fingerprint, "");
    EXPECT_FALSE(over.lines_selectable);
    const auto full = diff_of(repo, "big.txt", DiffSide::Unstaged, std::nullopt, true);
    EXPECT_EQ(full.diff.kind, FileDiff::Kind::Text);
    EXPECT_FALSE(full.fingerprint.empty());
}

TEST(WorkingDiff, ArgumentsAreCheckedBeforeGitRuns) {
    // A blank repository path, an empty file name, a step out of the repository, a path into .git
    // and an absolute old name. Each must give InvalidPath, for tracked and untracked requests
    // alike.
    const std::tuple<std::string, std::string, std::optional<std::string>> cases[] = {
        {" \t", "f", std::nullopt},
        {"/nonexistent-repo", "", std::nullopt},
        {"/nonexistent-repo", "../f", std::nullopt},
        {"/nonexistent-repo", "a/.git/config", std::nullopt},
        {"/nonexistent-repo", "f", "/etc/passwd"},
    };
    for (const auto& [path, file, old_file] : cases) {
        for (bool is_untracked : {false, true}) {
            auto d = working_file_diff(
                path, file, old_file ? std::optional<std::string_view>(*old_file) : std::nullopt,
                DiffSide::Unstaged, is_untracked, false);
            ASSERT_FALSE(d) << file;
            EXPECT_EQ(d.error().code, ErrorCode::InvalidPath) << file;
        }
    }
}

TEST(UntrackedDiff, TextFilesBecomeAddedLines) {
    TestRepo repo;
    // The last line has no newline, so a Note entry follows it. The header counts the two lines of
    // the file but not the note, which is why +1,2 goes with three entries.
    repo.write("two.txt", "first\r\nsecond");
    const auto two = untracked(repo, "two.txt");
    ASSERT_EQ(two.hunks.size(), 1u);
    EXPECT_EQ(two.hunks[0].header, "@@ -0,0 +1,2 @@");
    ASSERT_EQ(two.hunks[0].lines.size(), 3u);
    EXPECT_EQ(two.hunks[0].lines[1], (DiffLine{"second", std::nullopt, 2, DiffLineKind::Added}));
    EXPECT_EQ(two.hunks[0].lines[2].kind, DiffLineKind::Note);

    repo.write("dir/ended.txt", "a\nb\n");
    const auto ended = untracked(repo, "dir/ended.txt");
    ASSERT_EQ(ended.hunks.size(), 1u);
    EXPECT_EQ(ended.hunks[0].lines.size(), 2u);

    repo.write("empty.txt", "");
    EXPECT_EQ(untracked(repo, "empty.txt"), FileDiff::text());
}

TEST(UntrackedDiff, BinaryWindowAndLimit) {
    TestRepo repo;
    std::string late(9000, 'a');
    // Index 7999 is the 8000th byte. A NUL there makes the file binary, while one at index 8000
    // does not and stays in the line's content: the check covers the first 8000 bytes.
    late[7999] = '\0';
    repo.write("nul7999.bin", late);
    EXPECT_EQ(untracked(repo, "nul7999.bin"), FileDiff::binary());
    late[7999] = 'a';
    late[8000] = '\0';
    repo.write("nul8000.txt", late);
    const auto text = untracked(repo, "nul8000.txt");
    ASSERT_EQ(text.kind, FileDiff::Kind::Text);
    ASSERT_EQ(text.hunks.size(), 1u);
    EXPECT_EQ(text.hunks[0].lines[0].content.size(), 9000u);

    // For an untracked file the limit counts the bytes of the file itself, not of a diff:
    // kDiffLimit bytes pass, and one more needs the full flag.
    repo.write("limit.txt", std::string(kDiffLimit, 'y'));
    EXPECT_EQ(untracked(repo, "limit.txt").kind, FileDiff::Kind::Text);
    repo.write("over.txt", std::string(kDiffLimit + 1, 'y'));
    EXPECT_EQ(untracked(repo, "over.txt"), FileDiff::too_large());
    EXPECT_EQ(untracked(repo, "over.txt", true).kind, FileDiff::Kind::Text);
}

TEST(UntrackedDiff, SymbolicLinksShowTheirTarget) {
    TestRepo repo;
    fs::create_directories(repo.path() / "real");
    repo.write("real/inner.txt", "inner\n");
    fs::create_symlink("somewhere/else", repo.path() / "link");
    fs::create_symlink("real", repo.path() / "dirlink");
    // A link is shown as one added line holding its target, with a Note for the missing newline.
    // dirlink/inner.txt runs through a link, so the answer is dirlink's target, real, and not the
    // text of inner.txt.
    for (const char* file : {"link", "dirlink/inner.txt"}) {
        const auto d = untracked(repo, file);
        ASSERT_EQ(d.hunks.size(), 1u) << file;
        EXPECT_EQ(d.hunks[0].header, "@@ -0,0 +1,1 @@");
        ASSERT_EQ(d.hunks[0].lines.size(), 2u);
        EXPECT_EQ(d.hunks[0].lines[0].content,
                  std::string(file) == "link" ? "somewhere/else" : "real");
        EXPECT_EQ(d.hunks[0].lines[1].kind, DiffLineKind::Note);
    }
}

TEST(UntrackedDiff, OnlyRegularFilesAreRead) {
    TestRepo repo;
    fs::create_directories(repo.path() / "folder");
    ASSERT_EQ(::mkfifo((repo.path() / "pipe").c_str(), 0600), 0);
    // A FIFO would block a reader forever; it is shown like a folder.
    EXPECT_EQ(untracked(repo, "pipe"), FileDiff::text());
    EXPECT_EQ(untracked(repo, "folder"), FileDiff::text());

    // Called directly because untracked expects success. A missing file is an error with the
    // system's message, unlike the FIFO and the folder, which give an empty text diff.
    auto missing =
        working_file_diff(repo.str(), "missing.txt", std::nullopt, DiffSide::Unstaged, true, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), AppError::git("No such file or directory"));
}

}  // namespace
}  // namespace wrenlock
