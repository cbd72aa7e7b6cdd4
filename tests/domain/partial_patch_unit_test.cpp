#include <gtest/gtest.h>

#include "domain/partial_patch.hpp"

namespace wrenlock {
namespace {

const std::string kHeader =
    "diff --git a/f b/f\n"
    "index 1111111..2222222 100644\n"
    "--- a/f\n"
    "+++ b/f\n";

LineSelection pick(std::initializer_list<LineRef> refs) {
    return LineSelection(refs);
}

std::optional<std::string> build(const std::string& hunks, const LineSelection& selection,
                                 ApplyAction action) {
    return build_partial_patch(kHeader + hunks, selection, action);
}

const std::string kMixed =
    "@@ -1,4 +1,4 @@ fn\n"
    " a\n"
    "-b\n"
    "-c\n"
    "+B\n"
    "+C\n"
    " d\n";

TEST(BuildPartialPatch, ForwardKeepsOnlyTheChosenAddition) {
    // Unchosen removals become context, unchosen additions go.
    EXPECT_EQ(build(kMixed, pick({{0, 3}}), ApplyAction::Stage),
              kHeader + "@@ -1,4 +1,5 @@\n a\n b\n c\n+B\n d\n");
    EXPECT_EQ(build(kMixed, pick({{0, 2}}), ApplyAction::Stage),
              kHeader + "@@ -1,4 +1,3 @@\n a\n b\n-c\n d\n");
}

TEST(BuildPartialPatch, ReverseKeepsOnlyTheChosenRemoval) {
    // Unchosen additions become context, unchosen removals go.
    const std::string expected = kHeader + "@@ -1,5 +1,4 @@\n a\n-b\n B\n C\n d\n";
    EXPECT_EQ(build(kMixed, pick({{0, 1}}), ApplyAction::Unstage), expected);
    EXPECT_EQ(build(kMixed, pick({{0, 1}}), ApplyAction::Discard), expected);
    EXPECT_EQ(build(kMixed, pick({{0, 4}}), ApplyAction::Discard),
              kHeader + "@@ -1,3 +1,4 @@\n a\n B\n+C\n d\n");
}

const std::string kThreeHunks =
    "@@ -1,3 +1,4 @@\n a\n+x\n b\n c\n"
    "@@ -10,3 +11,3 @@\n j\n-k\n+K\n l\n"
    "@@ -20,3 +21,2 @@\n t\n-u\n v\n";

TEST(BuildPartialPatch, StartsFollowTheHunksWrittenBefore) {
    EXPECT_EQ(build(kThreeHunks, pick({{0, 1}, {2, 1}}), ApplyAction::Stage),
              kHeader + "@@ -1,3 +1,4 @@\n a\n+x\n b\n c\n@@ -20,3 +21,2 @@\n t\n-u\n v\n");
    // Nothing written before the middle hunk: its new start is its old start.
    EXPECT_EQ(build(kThreeHunks, pick({{1, 1}}), ApplyAction::Stage),
              kHeader + "@@ -10,3 +10,2 @@\n j\n-k\n l\n");
    // In reverse the new side is where the patch lands; the old start follows the offset.
    EXPECT_EQ(build(kThreeHunks, pick({{0, 1}, {1, 2}}), ApplyAction::Discard),
              kHeader + "@@ -1,3 +1,4 @@\n a\n+x\n b\n c\n@@ -10,2 +11,3 @@\n j\n+K\n l\n");
}

TEST(BuildPartialPatch, EmptySidesShiftTheStart) {
    EXPECT_EQ(build("@@ -0,0 +1,2 @@\n+a\n+b\n", pick({{0, 0}}), ApplyAction::Stage),
              kHeader + "@@ -0,0 +1,1 @@\n+a\n");
    EXPECT_EQ(build("@@ -1,2 +0,0 @@\n-a\n-b\n", pick({{0, 1}}), ApplyAction::Stage),
              kHeader + "@@ -1,2 +1,1 @@\n a\n-b\n");
    EXPECT_EQ(build("@@ -1,2 +0,0 @@\n-a\n-b\n", pick({{0, 0}, {0, 1}}), ApplyAction::Stage),
              kHeader + "@@ -1,2 +0,0 @@\n-a\n-b\n");
}

TEST(BuildPartialPatch, MissingFinalNewlineStaysOnItsSide) {
    const std::string replaced =
        "@@ -1 +1 @@\n-old\n\\ No newline at end of file\n+new\n\\ No newline at end of file\n";
    // The old line, now context, ends only the old side: written once per side, the note on
    // the old one.
    EXPECT_EQ(build(replaced, pick({{0, 2}}), ApplyAction::Stage),
              kHeader +
                  "@@ -1,1 +1,2 @@\n-old\n\\ No newline at end of file\n+old\n+new\n\\ No newline "
                  "at end of file\n");
    // A dropped line takes its note with it.
    EXPECT_EQ(build(replaced, pick({{0, 2}}), ApplyAction::Discard),
              kHeader + "@@ -0,0 +1,1 @@\n+new\n\\ No newline at end of file\n");
    // A context line ending both sides keeps a single note.
    EXPECT_EQ(build("@@ -1,2 +1,3 @@\n a\n+x\n b\n\\ No newline at end of file\n", pick({{0, 1}}),
                    ApplyAction::Stage),
              kHeader + "@@ -1,2 +1,3 @@\n a\n+x\n b\n\\ No newline at end of file\n");
}

TEST(BuildPartialPatch, CarriageReturnsReachThePatch) {
    EXPECT_EQ(build("@@ -1,2 +1,2 @@\n a\r\n-b\r\n+B\r\n", pick({{0, 2}}), ApplyAction::Stage),
              kHeader + "@@ -1,2 +1,3 @@\n a\r\n b\r\n+B\r\n");
}

TEST(BuildPartialPatch, NothingToApply) {
    const std::pair<const char*, LineSelection> cases[] = {
        {"empty selection", {}},
        {"context only", pick({{0, 0}, {0, 5}})},
        {"positions that do not exist", pick({{0, 6}, {1, 0}, {7, 7}})},
    };
    for (const auto& [what, selection] : cases)
        EXPECT_EQ(build(kMixed, selection, ApplyAction::Stage), std::nullopt) << what;
    EXPECT_EQ(build("@@ -1 +1 @@\n-a\n\\ No newline at end of file\n", pick({{0, 1}}),
                    ApplyAction::Stage),
              std::nullopt);
    // One unreadable header spoils the whole patch.
    EXPECT_EQ(build(kMixed + "@@ -x +1 @@\n+y\n", pick({{0, 3}, {1, 0}}), ApplyAction::Stage),
              std::nullopt);
}

TEST(BuildPartialPatch, SkippedLinesAreNotCounted) {
    // An empty line inside a hunk is not one of the shown lines: index 1 is still "-b".
    EXPECT_EQ(build("@@ -1,2 +1,1 @@\n a\n\n-b\n", pick({{0, 1}}), ApplyAction::Stage),
              kHeader + "@@ -1,2 +1,1 @@\n a\n-b\n");
}

TEST(ParseHunkStart, Words) {
    EXPECT_EQ(parse_hunk_start("-12,3", '-'), 12u);
    EXPECT_EQ(parse_hunk_start("+7", '+'), 7u);
    EXPECT_EQ(parse_hunk_start("-+4,1", '-'), 4u);
    EXPECT_EQ(parse_hunk_start("+0,0", '+'), 0u);
    for (const char* bad : {"", "-", "-,3", "+3", "-x", "-4294967296", "-1a"})
        EXPECT_EQ(parse_hunk_start(bad, '-'), std::nullopt) << bad;
}

TEST(LinesSelectable, HeaderLinesDecide) {
    const std::pair<std::string, bool> cases[] = {
        {kHeader + kMixed, true},
        {"", false},
        {kHeader, false},
        {"diff --git a/f b/f\nnew file mode 100644\n" + kMixed, false},
        {"diff --git a/f b/f\ndeleted file mode 100644\n" + kMixed, false},
        {"diff --git a/f b/f\nold mode 100644\nnew mode 100755\n" + kMixed, false},
        {"diff --git a/f b/g\nsimilarity index 90%\nrename from f\nrename to g\n" + kMixed, false},
        {"diff --git a/f b/g\ncopy from f\ncopy to g\n" + kMixed, false},
        {"diff --git a/s b/s\nindex 1111111..2222222 160000\r\n" + kMixed, false},
        {"diff --git a/f b/f\nBinary files a/f and b/f differ\n", false},
        // After the first hunk nothing changes the answer.
        {kHeader + kMixed + "new file mode 100644\n", true},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(lines_selectable(text), expected) << text;
}

}  // namespace
}  // namespace wrenlock
