/*
 * Follows a conflicted file from its text to a resolved one. A line test recognises conflict
 * markers, the parser uses such lines to split the text into plain segments and blocks, and the
 * builder joins the segments again with one choice per block. Segments keep their line ends, so
 * joining needs to add nothing. The tests also cover the JSON view of a conflict, with its
 * fingerprint, and the reading of stage numbers from unmerged index records.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fingerprint.hpp"
#include "domain/conflict.hpp"

namespace wrenlock {
namespace {

const std::string kLt = "<<<<<<<";
const std::string kEq = "=======";
const std::string kGt = ">>>>>>>";
const std::string kBar = "|||||||";

// Builds an expected block. A base of nullopt means the file had no base section, which differs
// from an empty one. The default labels match the texts that use "HEAD" and "feature"; a test with
// bare markers must pass empty labels itself.
ConflictBlock block(std::string ours, std::string theirs,
                    std::optional<std::string> base = std::nullopt, std::string ours_label = "HEAD",
                    std::string theirs_label = "feature") {
    return ConflictBlock{std::move(ours), std::move(theirs), std::move(base), std::move(ours_label),
                         std::move(theirs_label)};
}

TEST(ConflictMarker, RecognisesExactlySevenMarkersAndALabelAfterOneSpace) {
    struct Case {
        std::string line;
        char marker;
        std::optional<std::string> label;
    };
    // An empty label means a marker without a label, while nullopt means the line is no such
    // marker. The line end goes first, with all its carriage returns, then one space: "  two
    // spaces\r\r\n" leaves " two spaces". Likewise "=" followed by two spaces has the label " ",
    // and the parser does not take such a line as a separator.
    const std::vector<Case> cases = {
        {kLt + " HEAD\n", '<', "HEAD"},
        {kLt + "\n", '<', ""},
        {kLt, '<', ""},
        {kLt + " HEAD\r\n", '<', "HEAD"},
        {kLt + "  two spaces\r\r\n", '<', " two spaces"},
        {kEq + " \n", '=', ""},
        {kEq + "  \n", '=', " "},
        {kBar + " base label\n", '|', "base label"},
        {"<<<<<<<< HEAD\n", '<', std::nullopt},  // eight markers
        {kLt + "x\n", '<', std::nullopt},
        {kLt + "\tHEAD\n", '<', std::nullopt},
        {" " + kLt + "\n", '<', std::nullopt},
        {"<<<<<<\n", '<', std::nullopt},
        {"\r\n", '<', std::nullopt},
        {kGt + " feature\n", '<', std::nullopt},  // another marker character
    };
    for (const auto& c : cases)
        EXPECT_EQ(conflict_marker_label(c.line, c.marker), c.label) << c.line;
}

TEST(ConflictParse, SplitsTextAndBlocksWithLabels) {
    const auto text = "a\n" + kLt + " HEAD\nb\n" + kEq + "\nc\n" + kGt + " feature\nd\n";
    auto segments = parse_conflict_file(text);
    ASSERT_TRUE(segments);
    const std::vector<ConflictSegment> expected = {ConflictText{"a\n"}, block("b\n", "c\n"),
                                                   ConflictText{"d\n"}};
    EXPECT_EQ(*segments, expected);
}

TEST(ConflictParse, Diff3BaseIsPresentEvenWhenEmpty) {
    auto with_base = parse_conflict_file(kLt + " HEAD\nb\n" + kBar + " base\nx\n" + kEq + "\nc\n" +
                                         kGt + " f\n");
    ASSERT_TRUE(with_base);
    ASSERT_EQ(with_base->size(), 1u);
    EXPECT_EQ(std::get<ConflictBlock>((*with_base)[0]), block("b\n", "c\n", "x\n", "HEAD", "f"));

    // The base marker is followed at once by the separator, and that alone is enough for a base of
    // "". Theirs is empty in the same way.
    auto empty_base = parse_conflict_file(kLt + "\nb\n" + kBar + "\n" + kEq + "\n" + kGt + "\n");
    ASSERT_TRUE(empty_base);
    EXPECT_EQ(std::get<ConflictBlock>((*empty_base)[0]), block("b\n", "", "", "", ""));
}

TEST(ConflictParse, CarriageReturnsStayInContentAndLeaveLabels) {
    const auto text =
        "a\r\n" + kLt + " HEAD\r\nb\r\n" + kEq + "\r\nc\r\n" + kGt + " feature\r\nd\r\n";
    auto segments = parse_conflict_file(text);
    ASSERT_TRUE(segments);
    const std::vector<ConflictSegment> expected = {ConflictText{"a\r\n"}, block("b\r\n", "c\r\n"),
                                                   ConflictText{"d\r\n"}};
    EXPECT_EQ(*segments, expected);
    // Ours and theirs are joined as they stand, so the file keeps its CRLF line ends.
    const std::vector<ConflictChoice> both = {ConflictChoice::Both};
    EXPECT_EQ(build_resolved_text(*segments, both), "a\r\nb\r\nc\r\nd\r\n");
}

TEST(ConflictParse, MarkerLinesOutOfPlaceAreContent) {
    // '=' with a label in ours, '<' inside a block, '|' and '=' in theirs, '>' and '=' outside.
    const auto text = kGt + " stray\n" + kEq + "\n" + kLt + " HEAD\n" + kEq + "  \n" + kLt +
                      " inner\n" + kEq + "\n" + kBar + " x\n" + kEq + "\n" + kGt + " f\n";
    auto segments = parse_conflict_file(text);
    ASSERT_TRUE(segments);
    // Before the opening marker, '>' and '=' lines are plain text. In ours, the '=' line with two
    // spaces has the label " ", so it is content, as is the inner '<'. The next bare '=' line
    // switches to theirs, and from there only a '>' line ends the block, so '|' and another '='
    // are content too.
    const std::vector<ConflictSegment> expected = {
        ConflictText{kGt + " stray\n" + kEq + "\n"},
        block(kEq + "  \n" + kLt + " inner\n", kBar + " x\n" + kEq + "\n", std::nullopt, "HEAD",
              "f"),
    };
    EXPECT_EQ(*segments, expected);
}

TEST(ConflictParse, AbsentWithoutCompleteBlocks) {
    // One unclosed block makes the whole parse fail, even when a complete block comes before it,
    // as in the fifth text.
    const std::vector<std::string> texts = {
        "",
        "plain\ntext\n",
        kEq + "\n" + kGt + " x\n",                          // no opening
        "<<<<<<<< HEAD\nb\n" + kEq + "\nc\n" + kGt + "\n",  // eight '<'
        kLt + "\nb\n" + kEq + "\nc\n" + kGt + "\n" + kLt + " again\nb\n" + kEq +
            "\nunclosed\n",  // unclosed
        kLt + "\nb\n",
    };
    for (const auto& t : texts) EXPECT_FALSE(parse_conflict_file(t)) << t;
}

TEST(ConflictParse, AdjacentBlocksAndMissingFinalLineFeed) {
    const auto one = kLt + "\nb\n" + kEq + "\nc\n" + kGt;
    // The second closing marker is the end of the text and still closes its block. No empty text
    // segment is put between the blocks or around them, hence exactly two.
    auto segments = parse_conflict_file(one + "\n" + one);
    ASSERT_TRUE(segments);
    ASSERT_EQ(segments->size(), 2u);
    EXPECT_EQ(std::get<ConflictBlock>((*segments)[0]), block("b\n", "c\n", std::nullopt, "", ""));
    EXPECT_EQ(std::get<ConflictBlock>((*segments)[1]), block("b\n", "c\n", std::nullopt, "", ""));
}

TEST(ConflictResolve, OneChoicePerBlockInOrder) {
    const auto text = "top\n" + kLt + " HEAD\nours1\n" + kEq + "\ntheirs1\n" + kGt +
                      " f\nmiddle\n" + kLt + " HEAD\nours2\n" + kBar + " base\nbase2\n" + kEq +
                      "\ntheirs2\n" + kGt + " f\nend";
    auto segments = parse_conflict_file(text);
    ASSERT_TRUE(segments);
    using C = ConflictChoice;
    // Both means ours followed by theirs. The base is never written: "base2" appears in neither
    // result. The final "end" has no line feed and gets none.
    EXPECT_EQ(build_resolved_text(*segments, std::vector{C::Both, C::Theirs}),
              "top\nours1\ntheirs1\nmiddle\ntheirs2\nend");
    EXPECT_EQ(build_resolved_text(*segments, std::vector{C::Ours, C::Both}),
              "top\nours1\nmiddle\nours2\ntheirs2\nend");
    // The number of choices must equal the number of blocks. Too few and too many both give no
    // text, so a stale list of choices cannot be applied in part.
    EXPECT_FALSE(build_resolved_text(*segments, std::vector{C::Ours}));
    EXPECT_FALSE(build_resolved_text(*segments, std::vector{C::Ours, C::Theirs, C::Both}));
}

TEST(ConflictView, JsonShapeWithAndWithoutText) {
    const auto text =
        "a\n" + kLt + " HEAD\nb\n" + kBar + " base\nx\n" + kEq + "\nc\n" + kGt + " feature\n";
    auto view = conflict_side_view(ConflictFileState{text, true, false});
    const auto json = Json(view);
    // The fingerprint covers the whole text, markers included. It is computed here with the same
    // function, so the test does not depend on what a fingerprint looks like.
    const Json expected = Json::parse(R"({"segments":[{"kind":"text","text":"a\n"},
        {"kind":"conflict","ours":"b\n","theirs":"c\n","base":"x\n","oursLabel":"HEAD","theirsLabel":"feature"}],
        "fingerprint":")" + text_fingerprint(text) +
                                      R"(","hasOurs":true,"hasTheirs":false})");
    EXPECT_EQ(json.dump(), expected.dump());

    // at() fails on a missing key, so this also shows that an absent base is written as null and
    // not left out.
    const auto no_base = Json(block("b\n", "c\n"));
    EXPECT_TRUE(no_base.at("base").is_null());

    // Without any text there is nothing to fingerprint, and the field is an empty string, not null
    // as the segments are.
    const auto empty = Json(conflict_side_view(ConflictFileState{std::nullopt, false, true}));
    EXPECT_EQ(empty.dump(),
              R"({"segments":null,"fingerprint":"","hasOurs":false,"hasTheirs":true})");

    // Text without a block: a fingerprint but no segments.
    const auto plain = Json(conflict_side_view(ConflictFileState{"resolved\n", true, true}));
    EXPECT_TRUE(plain.at("segments").is_null());
    EXPECT_EQ(plain.at("fingerprint"), text_fingerprint("resolved\n"));
}

// A record is mode, id and stage, then a tab and the path, with a NUL between records. The stage
// is the third piece before the tab and must fit in 8 bits, so 256 is skipped, not cut down to 0.
TEST(UnmergedEntries, StagesInOrderMalformedRecordsSkipped) {
    using V = std::vector<std::uint8_t>;
    // A one-character string, since appending the literal "\0" would add nothing.
    const std::string z(1, '\0');
    EXPECT_EQ(parse_unmerged_entries(""), V{});
    EXPECT_EQ(parse_unmerged_entries("100644 aaaa 1\tf" + z + "100644 bbbb 2\tf" + z +
                                     "100644 cccc 3\tf" + z),
              (V{1, 2, 3}));
    // A tab inside the path does not matter; spaces in the path come after the tab.
    EXPECT_EQ(parse_unmerged_entries("100644 aaaa +2\tmy file 9\tx" + z), V{2});
    // No third piece, out of range, not a number, sign other than '+': skipped; the last record
    // needs no NUL.
    EXPECT_EQ(
        parse_unmerged_entries("100644 aaaa\tf" + z + "100644 aaaa 256\tf" + z +
                               "100644 aaaa x\tf" + z + "100644 aaaa -1\tf" + z + "100644 aaaa 3"),
        V{3});
    // A run of spaces counts as one separator, and equal stages are both kept: the result is a
    // list, not a set.
    EXPECT_EQ(parse_unmerged_entries("100644  aaaa   2\tf" + z + "100644 aaaa 2\tf"), (V{2, 2}));
}

}  // namespace
}  // namespace wrenlock
