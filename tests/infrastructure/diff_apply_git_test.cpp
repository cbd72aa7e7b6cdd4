/*
 * Checks staging, unstaging and discarding of single diff lines on real repositories. Each case
 * follows one path: show takes the diff, find turns a line's text into its position, and apply
 * sends that position with the diff's fingerprint. The results are then read back from the index
 * and the work tree. Positions mean something only for the diff they came from, so a new diff has
 * to be taken after each change.
 */
#include <gtest/gtest.h>

#include <string>

#include "infrastructure/git_diff.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using fixtures::TestRepo;

struct Shown {
    WorkingDiff diff;
    // The position of the first line of `kind` with `content`.
    LineRef find(DiffLineKind kind, const std::string& content) const {
        for (std::uint32_t h = 0; h < diff.diff.hunks.size(); ++h) {
            const auto& lines = diff.diff.hunks[h].lines;
            for (std::uint32_t l = 0; l < lines.size(); ++l)
                if (lines[l].kind == kind && lines[l].content == content) return {h, l};
        }
        // Records a failure without stopping the test; the default position returned next merely
        // lets the caller go on.
        ADD_FAILURE() << "no such line: " << content;
        return {};
    }
};

// A failed reading is reported here and an empty diff returned, so the caller's own assertions
// still run. The lines must also be selectable, as the callers go on to choose among them.
Shown show(const TestRepo& repo, const std::string& file, DiffSide side) {
    auto d = working_file_diff(repo.str(), file, std::nullopt, side, false, false);
    EXPECT_TRUE(d) << (d ? "" : app_error_message(d.error()));
    EXPECT_TRUE(d && d->lines_selectable);
    return {d ? *d : WorkingDiff{}};
}

std::expected<void, AppError> apply(const TestRepo& repo, const std::string& file,
                                    ApplyAction action, LineSelection lines,
                                    const std::string& fingerprint) {
    return apply_line_selection(repo.str(), file, action, lines, fingerprint);
}

std::string index_content(const TestRepo& repo, const std::string& file) {
    // The form :file names the staged version, so this shows the index and not the work tree.
    return repo.git({"show", ":" + file});
}

constexpr auto kAdded = DiffLineKind::Added;
constexpr auto kRemoved = DiffLineKind::Removed;

std::unique_ptr<TestRepo> repo_with(const std::string& committed) {
    auto repo = std::make_unique<TestRepo>();
    repo->write("f.txt", committed);
    repo->commit_all("base");
    return repo;
}

TEST(ApplyLines, StagesExactlyTheChosenLine) {
    auto repo = repo_with("a\nb\nc\nd\n");
    repo->write("f.txt", "a\nB\nC\nc\nd\n");  // b removed, B and C added
    const auto shown = show(*repo, "f.txt", DiffSide::Unstaged);
    ASSERT_EQ(shown.diff.diff.hunks.size(), 1u);
    // Choosing C alone means the removal of b does not happen and B is not added: a, b, c, d
    // becomes a, b, C, c, d.
    ASSERT_TRUE(apply(*repo, "f.txt", ApplyAction::Stage, {shown.find(kAdded, "C")},
                      shown.diff.fingerprint));
    EXPECT_EQ(index_content(*repo, "f.txt"), "a\nb\nC\nc\nd\n");
    // With no context lines, a line in the output is there because it is staged, so b cannot
    // appear merely as a neighbour of C.
    const auto cached = repo->git({"diff", "--cached", "-U0", "--no-color"});
    EXPECT_NE(cached.find("\n+C\n"), std::string::npos) << cached;
    EXPECT_EQ(cached.find("\n-b\n"), std::string::npos) << cached;
    EXPECT_EQ(repo->read("f.txt"), "a\nB\nC\nc\nd\n");  // the work tree is untouched

    // The old fingerprint no longer matches the diff.
    auto stale = apply(*repo, "f.txt", ApplyAction::Stage, {shown.find(kAdded, "B")},
                       shown.diff.fingerprint);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().code, ErrorCode::StaleDiff);
}

TEST(ApplyLines, UnstagesAndDiscardsSingleLines) {
    auto repo = repo_with("a\nb\nc\nd\n");
    repo->write("f.txt", "a\nB\nc\nX\nd\n");
    repo->git({"add", "f.txt"});
    const auto staged = show(*repo, "f.txt", DiffSide::Staged);
    // Unstaging a removal puts the line back: b returns to the index before B, which stays staged,
    // and the work tree keeps its content.
    ASSERT_TRUE(apply(*repo, "f.txt", ApplyAction::Unstage, {staged.find(kRemoved, "b")},
                      staged.diff.fingerprint));
    EXPECT_EQ(index_content(*repo, "f.txt"), "a\nb\nB\nc\nX\nd\n");
    EXPECT_EQ(repo->read("f.txt"), "a\nB\nc\nX\nd\n");

    repo->write("f.txt", "a\nB\nc\nX\nY\nd\n");
    const auto unstaged = show(*repo, "f.txt", DiffSide::Unstaged);
    // The diff now also shows b as removed, since the index has it and the work tree does not.
    // Discarding Y alone takes out Y and must not bring b back.
    ASSERT_TRUE(apply(*repo, "f.txt", ApplyAction::Discard, {unstaged.find(kAdded, "Y")},
                      unstaged.diff.fingerprint));
    EXPECT_EQ(repo->read("f.txt"), "a\nB\nc\nX\nd\n");
    EXPECT_EQ(index_content(*repo, "f.txt"), "a\nb\nB\nc\nX\nd\n");
}

TEST(ApplyLines, FirstAndThirdHunksGoInTogether) {
    std::string base;
    for (int i = 1; i <= 30; ++i) base += std::to_string(i) + "\n";
    auto repo = repo_with(base);
    std::string changed;
    for (int i = 1; i <= 30; ++i) {
        changed += std::to_string(i) + "\n";
        if (i == 2 || i == 15) changed += "new" + std::to_string(i) + "\n";
        if (i == 27) changed += "x27\ny27\n";
    }
    repo->write("f.txt", changed);
    const auto shown = show(*repo, "f.txt", DiffSide::Unstaged);
    ASSERT_EQ(shown.diff.diff.hunks.size(), 3u);
    ASSERT_TRUE(apply(*repo, "f.txt", ApplyAction::Stage,
                      {shown.find(kAdded, "new2"), shown.find(kAdded, "y27")},
                      shown.diff.fingerprint));
    std::string expected;
    for (int i = 1; i <= 30; ++i) {
        expected += std::to_string(i) + "\n";
        if (i == 2) expected += "new2\n";
        if (i == 27) expected += "y27\n";
    }
    EXPECT_EQ(index_content(*repo, "f.txt"), expected);
}

TEST(ApplyLines, MissingFinalNewline) {
    auto repo = repo_with("old");
    repo->write("f.txt", "new");
    const auto shown = show(*repo, "f.txt", DiffSide::Unstaged);
    ASSERT_TRUE(apply(*repo, "f.txt", ApplyAction::Stage, {shown.find(kAdded, "new")},
                      shown.diff.fingerprint));
    // The old last line had no newline, but with another line now after it, it has to gain one.
    // The new last line still ends without.
    EXPECT_EQ(index_content(*repo, "f.txt"), "old\nnew");

    auto removal = repo_with("keep\nold");
    removal->write("f.txt", "keep\n");
    const auto gone = show(*removal, "f.txt", DiffSide::Unstaged);
    // The reverse case: the removed line is the one without a newline, and the line before it
    // keeps its own.
    ASSERT_TRUE(apply(*removal, "f.txt", ApplyAction::Stage, {gone.find(kRemoved, "old")},
                      gone.diff.fingerprint));
    EXPECT_EQ(index_content(*removal, "f.txt"), "keep\n");
}

TEST(ApplyLines, CarriageReturnsArePreserved) {
    auto repo = repo_with("a\r\nb\r\n");
    repo->write("f.txt", "a\r\nX\r\nb\r\nY\r\n");
    const auto shown = show(*repo, "f.txt", DiffSide::Unstaged);
    // The line is found as Y, without its carriage return, yet the staged bytes must end in \r\n.
    // Losing the \r would also keep the context lines from matching.
    ASSERT_TRUE(apply(*repo, "f.txt", ApplyAction::Stage, {shown.find(kAdded, "Y")},
                      shown.diff.fingerprint));
    EXPECT_EQ(index_content(*repo, "f.txt"), "a\r\nb\r\nY\r\n");
}

TEST(ApplyLines, RefusedBeforeAnythingIsApplied) {
    auto repo = repo_with("a\nb\n");
    repo->write("f.txt", "a\nB\n");
    const auto shown = show(*repo, "f.txt", DiffSide::Unstaged);
    const auto& fp = shown.diff.fingerprint;
    const auto context = shown.find(DiffLineKind::Context, "a");

    struct Case {
        const char* what;
        std::string path;
        std::string file;
        LineSelection lines;
        std::string fingerprint;
        ErrorCode code;
    };
    const Case cases[] = {
        {"blank path", "  ", "f.txt", {shown.find(kAdded, "B")}, fp, ErrorCode::InvalidPath},
        {"bad file",
         repo->str(),
         "../f.txt",
         {shown.find(kAdded, "B")},
         fp,
         ErrorCode::InvalidPath},
        {"stale fingerprint",
         repo->str(),
         "f.txt",
         {shown.find(kAdded, "B")},
         "0000000000000000",
         ErrorCode::StaleDiff},
        {"empty selection", repo->str(), "f.txt", {}, fp, ErrorCode::EmptySelection},
        {"context only", repo->str(), "f.txt", {context}, fp, ErrorCode::EmptySelection},
        {"missing positions",
         repo->str(),
         "f.txt",
         {{0, 99}, {4, 0}},
         fp,
         ErrorCode::EmptySelection},
    };
    for (const auto& c : cases) {
        auto r = apply_line_selection(c.path, c.file, ApplyAction::Stage, c.lines, c.fingerprint);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().code, c.code) << c.what;
        // The index must still hold the committed text after each refusal, which also lets the
        // cases share one repository.
        EXPECT_EQ(index_content(*repo, "f.txt"), "a\nb\n") << c.what;
    }

    // A staged new file shows its lines but they cannot be chosen.
    repo->write("new.txt", "n\n");
    repo->git({"add", "new.txt"});
    auto d =
        working_file_diff(repo->str(), "new.txt", std::nullopt, DiffSide::Staged, false, false);
    ASSERT_TRUE(d);
    // The fingerprint is the current one, so the refusal is about the selection and not about a
    // stale diff.
    auto r = apply(*repo, "new.txt", ApplyAction::Unstage, {{0, 0}}, d->fingerprint);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::EmptySelection);
}

TEST(ApplyLines, GitRefusingThePatchIsReported) {
    auto repo = repo_with("a\nb\n");
    // The patch is well formed but removes zzz where the file has b, so it is git that turns it
    // down, and its own words must reach the caller.
    const std::string patch = "--- a/f.txt\n+++ b/f.txt\n@@ -1,2 +1,2 @@\n a\n-zzz\n+B\n";
    auto r = apply_patch_to_index(repo->str(), patch, ApplyAction::Stage);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, GitErrorKind::Message);
    EXPECT_NE(r.error().text.find("patch does not apply"), std::string::npos) << r.error().text;
}

}  // namespace
}  // namespace wrenlock
