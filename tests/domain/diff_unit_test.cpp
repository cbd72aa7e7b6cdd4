/*
 * Covers the reading of git's unified diff text into hunks of numbered lines, the JSON written
 * from them, and the diff made up for an untracked file. Two counters start from each hunk header:
 * a context line moves both, a removed line the old one, an added line the new one, and a note
 * neither. The parser's result also serves as the reference for the writer that turns git's text
 * into JSON directly, so the two must change together.
 */
#include <gtest/gtest.h>

#include "domain/diff.hpp"

namespace wrenlock {
namespace {

using K = DiffLineKind;

// Takes the kind first and the content last, the reverse of the order in which DiffLine is filled.
// A nullopt number means the line does not exist on that side.
DiffLine line(K kind, std::optional<std::uint32_t> old_line, std::optional<std::uint32_t> new_line,
              std::string content) {
    return {std::move(content), old_line, new_line, kind};
}

TEST(ParseUnifiedDiff, NumbersLinesFromTheHunkHeaderAndKeepsItWhole) {
    const std::string text =
        "diff --git a/f.c b/f.c\n"
        "index 1111111..2222222 100644\n"
        "--- a/f.c\n"
        "+++ b/f.c\n"
        "@@ -3,4 +3,5 @@ int main(void)\n"
        " a\n"
        "-b\n"
        "+B\n"
        "+C\n"
        " \n"
        " d\r\n"
        "@@ -20 +21,0 @@\n"
        "-gone\n"
        "\\ No newline at end of file\n";
    const auto diff = parse_unified_diff(text);
    ASSERT_EQ(diff.kind, FileDiff::Kind::Text);
    ASSERT_EQ(diff.hunks.size(), 2u);
    EXPECT_EQ(diff.hunks[0].header, "@@ -3,4 +3,5 @@ int main(void)");
    // Both counters start at 3. After " a" they stand at 4 and 4; "-b" takes old 4, "+B" and "+C"
    // take new 4 and 5. The line with a single space is an empty context line, numbered 5 and 6,
    // and "d" follows with 6 and 7, without its carriage return.
    const std::vector<DiffLine> first{
        line(K::Context, 3, 3, "a"),          line(K::Removed, 4, std::nullopt, "b"),
        line(K::Added, std::nullopt, 4, "B"), line(K::Added, std::nullopt, 5, "C"),
        line(K::Context, 5, 6, ""),           line(K::Context, 6, 7, "d"),
    };
    EXPECT_EQ(diff.hunks[0].lines, first);
    // The second header sets the counters anew, here without a count after "-20". The note loses
    // its backslash and space and has no numbers.
    const std::vector<DiffLine> second{
        line(K::Removed, 20, std::nullopt, "gone"),
        line(K::Note, std::nullopt, std::nullopt, "No newline at end of file"),
    };
    EXPECT_EQ(diff.hunks[1].lines, second);
}

TEST(ParseUnifiedDiff, ReadsRangeWords) {
    struct Case {
        const char* header;
        std::uint32_t old_first;
        std::uint32_t new_first;
    };
    const Case cases[] = {
        {"@@ -0,0 +1 @@", 0, 1},              // new file of one line
        {"@@ -5 +5 @@", 5, 5},                // no comma: the word is read whole
        {"@@ -x,2 +y,2 @@", 0, 0},            // not a number: 0
        {"@@ -99999999999,1 +7,1 @@", 0, 7},  // beyond 32 bits: 0
        {"@@ ", 0, 0},                        // nothing after the marker
    };
    for (const auto& c : cases) {
        // The context line shows both start numbers as they were read, and the added line shows
        // that counting goes on from there: "+7,1" gives 7, then 8. A word that cannot be read
        // still opens a hunk, counted from 0.
        const auto diff = parse_unified_diff(std::string(c.header) + "\n context\n+added\n");
        ASSERT_EQ(diff.hunks.size(), 1u) << c.header;
        const auto& lines = diff.hunks[0].lines;
        ASSERT_EQ(lines.size(), 2u) << c.header;
        EXPECT_EQ(lines[0].old_line, c.old_first) << c.header;
        EXPECT_EQ(lines[0].new_line, c.new_first) << c.header;
        EXPECT_EQ(lines[1].new_line, c.new_first + 1) << c.header;
        EXPECT_EQ(lines[1].old_line, std::nullopt) << c.header;
    }
}

TEST(ParseUnifiedDiff, BinaryOnlyBeforeTheFirstHunk) {
    EXPECT_EQ(parse_unified_diff("diff --git a/x b/x\nBinary files a/x and b/x differ\n").kind,
              FileDiff::Kind::Binary);
    EXPECT_EQ(
        parse_unified_diff("diff --git a/x b/x\nindex 1..2\nGIT binary patch\nliteral 3\n").kind,
        FileDiff::Kind::Binary);
    const auto after = parse_unified_diff("@@ -1 +1 @@\n-a\nBinary files a/x and b/x differ\n+b\n");
    ASSERT_EQ(after.kind, FileDiff::Kind::Text);
    ASSERT_EQ(after.hunks[0].lines.size(), 2u);  // the unknown line is neither kept nor counted
    EXPECT_EQ(after.hunks[0].lines[1].new_line, 1u);
    // "Binary files" without its space is just a header line.
    EXPECT_EQ(parse_unified_diff("Binary filesx\n").kind, FileDiff::Kind::Text);
}

TEST(ParseUnifiedDiff, EmptyTextAndEmptyPieces) {
    const auto empty = parse_unified_diff("");
    EXPECT_EQ(empty, FileDiff::text());
    EXPECT_EQ(dump_json(Json(empty)), R"({"kind":"text","hunks":[]})");
    // An empty piece (or a bare CR) inside a hunk is no line and does not move the counters.
    const auto diff = parse_unified_diff("@@ -1,2 +1,2 @@\n a\n\n\r\n b\n");
    ASSERT_EQ(diff.hunks[0].lines.size(), 2u);
    EXPECT_EQ(diff.hunks[0].lines[1].old_line, 2u);
}

TEST(WriteDiffJson, KeyOrderAndNumbers) {
    // Only the text kind has a "hunks" key, and it is there even when the list is empty.
    EXPECT_EQ(dump_json(Json(FileDiff::binary())), R"({"kind":"binary"})");
    EXPECT_EQ(dump_json(Json(FileDiff::too_large())), R"({"kind":"tooLarge"})");
    const auto diff = parse_unified_diff("@@ -1 +1 @@\n-a\n+b\n\\ No newline at end of file\n");
    EXPECT_EQ(
        dump_json(Json(diff)),
        R"({"kind":"text","hunks":[{"header":"@@ -1 +1 @@","lines":[)"
        R"({"kind":"removed","oldLine":1,"newLine":null,"content":"a"},)"
        R"({"kind":"added","oldLine":null,"newLine":1,"content":"b"},)"
        R"({"kind":"note","oldLine":null,"newLine":null,"content":"No newline at end of file"}]}]})");
}

// The answer written straight from git's text is the parsed diff's text, for every shape the
// parser reads.
TEST(WriteUnifiedDiff, IsTheParsedDiffWritten) {
    // Beyond the header and binary forms, these hold characters JSON must escape, a carriage
    // return, an empty piece, unreadable range words, the largest 32-bit start number, an unknown
    // line, a last line without a line feed and a byte that is not UTF-8.
    const std::string cases[] = {
        "",
        "diff --git a/x b/x\nindex 1..2 100644\n--- a/x\n+++ b/x\n",
        "diff --git a/x b/x\nBinary files a/x and b/x differ\n",
        "diff --git a/x b/x\nindex 1..2\nGIT binary patch\nliteral 3\n",
        "@@ -1 +1 @@\n-a\nBinary files a/x and b/x differ\n+b\n",
        "@@ -1,3 +1,4 @@ int main()\n a\n-b\n+c\r\n+\"q\" \\ \t\n\n\\ No newline at end of file\n",
        "@@ -1 +1 @@\n-a\n+b\n@@ -10,2 +10,0 @@\n-x\n-y\n@@ -x,y +z @@\n q\n",
        "garbage\n@@ -4294967295 +1 @@\n old\n?unknown\n+new",
        "@@ -1 +1 @@\n\\\xC3\xA9 note\n+bad \xFF byte\n",
    };
    for (const auto& text : cases) {
        JsonTextWriter w;
        // The writer reports the kind as well as writing the text, and both must match the parser.
        const auto kind = write_unified_diff(w, text);
        const auto parsed = parse_unified_diff(text);
        EXPECT_EQ(w.take(), file_diff_text(parsed)) << text;
        EXPECT_EQ(kind, parsed.kind) << text;
    }
}

TEST(SynthesizeUntrackedDiff, AllLinesAddedWithNoteWhenUnterminated) {
    // An empty file gives no hunk at all, not a hunk with a count of 0.
    EXPECT_EQ(synthesize_untracked_diff(""), FileDiff::text());

    const auto two = synthesize_untracked_diff("one\r\ntwo");
    // The header's count is that of the added lines, 2 here. The note for the missing final line
    // feed is not counted.
    ASSERT_EQ(two.hunks.size(), 1u);
    EXPECT_EQ(two.hunks[0].header, "@@ -0,0 +1,2 @@");
    const std::vector<DiffLine> expected{
        line(K::Added, std::nullopt, 1, "one"),
        line(K::Added, std::nullopt, 2, "two"),
        line(K::Note, std::nullopt, std::nullopt, "No newline at end of file"),
    };
    EXPECT_EQ(two.hunks[0].lines, expected);

    // The blank line in the middle counts, but the final line feed does not start a fourth line.
    // Being terminated, the text gets no note.
    const auto terminated = synthesize_untracked_diff("one\n\ntwo\n");
    EXPECT_EQ(terminated.hunks[0].header, "@@ -0,0 +1,3 @@");
    ASSERT_EQ(terminated.hunks[0].lines.size(), 3u);
    EXPECT_EQ(terminated.hunks[0].lines[1].content, "");
    EXPECT_EQ(terminated.hunks[0].lines[2].kind, K::Added);

    // A lone 0xE9 is a broken sequence, so it becomes one U+FFFD and the content stays valid
    // UTF-8.
    const auto invalid = synthesize_untracked_diff("caf\xE9\n");
    EXPECT_EQ(invalid.hunks[0].lines[0].content, "caf\xEF\xBF\xBD");
}

}  // namespace
}  // namespace wrenlock
