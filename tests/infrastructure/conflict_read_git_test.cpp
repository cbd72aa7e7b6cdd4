/*
 * Checks reading a conflicted file and writing its resolution on real repositories. The index
 * tells which sides exist, while the text comes from the work tree and is given only when it can
 * be shown. Paths that pass through a symbolic link are refused, both when joined to the root and
 * when a resolution is written.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "infrastructure/git_conflicts.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

namespace fs = std::filesystem;

TEST(ConflictRead, TextOnlyForSmallValidUtf8RegularFiles) {
    auto repo = fixtures::make_conflict_repo();
    const auto file = repo->path() / "conflict.txt";
    struct Case {
        std::string content;
        bool shown;
        const char* what;
    };
    // The NUL case needs an explicit length, as a plain literal would end at the NUL. In the
    // Latin-1 case, 0xe9 opens a three-byte UTF-8 sequence that the newline breaks off.
    const std::vector<Case> cases = {
        {std::string(kConflictFileLimit, 'x'), true, "exactly the limit"},
        {std::string(kConflictFileLimit + 1, 'x'), false, "one byte over"},
        {std::string("a\0b\n", 4), false, "NUL byte"},
        {"caf\xe9\n", false, "not UTF-8"},
        {"caf\xc3\xa9\n", true, "UTF-8"},
    };
    for (const auto& c : cases) {
        // Rewriting the work tree file leaves the index alone, so both sides are still reported
        // even when the text is withheld.
        fixtures::write_file(file, c.content);
        auto state = read_conflict_entries(repo->str(), "conflict.txt");
        ASSERT_TRUE(state) << state.error().text;
        EXPECT_EQ(state->text.has_value(), c.shown) << c.what;
        if (c.shown) {
            EXPECT_EQ(*state->text, c.content) << c.what;
        }
        EXPECT_TRUE(state->has_ours);
        EXPECT_TRUE(state->has_theirs);
    }
}

TEST(ConflictRead, FifoInPlaceOfTheFileDoesNotBlock) {
    auto repo = fixtures::make_conflict_repo();
    fs::remove(repo->path() / "conflict.txt");
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
    // open would hang the test.
    ASSERT_EQ(::mkfifo((repo->path() / "conflict.txt").c_str(), 0600), 0);
    auto state = read_conflict_entries(repo->str(), "conflict.txt");
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->text);
}

TEST(ConflictRead, StagesOneAndTwoOnly) {
    // Theirs deleted the file: base and ours remain.
    auto repo = std::make_unique<fixtures::TestRepo>();
    repo->write("f.txt", "base\n");
    repo->commit_all("base");
    repo->git({"checkout", "-q", "-b", "other"});
    repo->git({"rm", "-q", "f.txt"});
    repo->commit("delete");
    repo->git({"checkout", "-q", "main"});
    repo->write("f.txt", "ours\n");
    repo->commit_all("ours");
    // The merge is meant to stop on a conflict, so its result is not checked here. Stage 1 is the
    // base, 2 ours and 3 theirs; theirs deleted the file, so stage 3 is missing.
    repo->git_result({"merge", "other"}, fixtures::next_commit_dates());
    auto stages = list_unmerged_stages(repo->str(), "f.txt");
    ASSERT_TRUE(stages);
    EXPECT_EQ(*stages, (std::vector<std::uint8_t>{1, 2}));
    auto state = read_conflict_entries(repo->str(), "f.txt");
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->has_ours);
    EXPECT_FALSE(state->has_theirs);
}

TEST(ConflictRead, JoinRefusesLinksAnywhereOnTheWay) {
    fixtures::TempDir dir;
    fixtures::write_file(dir / "real/f.txt", "x");
    fs::create_directory_symlink("real", dir / "link");
    fs::create_symlink("f.txt", dir / "real/alias");
    const auto root = dir.path().string();
    EXPECT_EQ(join_without_symlinks(root, "real/f.txt"), root + "/real/f.txt");
    // A missing component is not a link, so the path is still joined.
    EXPECT_EQ(join_without_symlinks(root, "missing/f.txt"), root + "/missing/f.txt");
    EXPECT_EQ(join_without_symlinks(root + "/", "real//f.txt"), root + "/real/f.txt");
    const auto refused = GitError::message("ce fichier passe par un lien symbolique");
    EXPECT_EQ(join_without_symlinks(root, "link/f.txt").error(), refused);
    EXPECT_EQ(join_without_symlinks(root, "real/alias").error(), refused);
}

TEST(ConflictRead, ResolutionWriteRefusesALinkThatAppearedAfterTheReading) {
    auto repo = fixtures::make_conflict_repo();
    fixtures::TempDir outside;
    fixtures::write_file(outside / "target.txt", "outside\n");
    fs::remove(repo->path() / "conflict.txt");
    fs::create_symlink(outside / "target.txt", repo->path() / "conflict.txt");
    auto r = stage_resolved_file(repo->str(), "conflict.txt", "resolved\n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), GitError::message("ce fichier passe par un lien symbolique"));
    // The refusal must come before any write: following the link would have changed a file outside
    // the repository.
    EXPECT_EQ(fixtures::read_file(outside / "target.txt"), "outside\n");
}

}  // namespace
}  // namespace wrenlock
