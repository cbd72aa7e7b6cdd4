/*
 * Checks the pure Jira conversions with JSON built in memory and no server: document trees to
 * text, that text to a cleaned and shortened description, site lists to usable sites, and an issue
 * to JSON. Small builders assemble the trees. The first tests compare the raw text with all its
 * line breaks, so the later description tests can show what the cleaning removes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forge/adf_text.hpp"
#include "forge/jira_client.hpp"

namespace wrenlock {
namespace {

Json text(const std::string& value) {
    return {{"type", "text"}, {"text", value}};
}
Json node(const std::string& type, Json content = Json::array()) {
    // The content must be an array. Braces around nodes give one, because nodes are objects; a
    // list of pairs that each start with a string would turn into an object instead.
    return {{"type", type}, {"content", std::move(content)}};
}
Json paragraph(const std::string& value) {
    return node("paragraph", {text(value)});
}
Json item(Json content) {
    return node("listItem", std::move(content));
}
Json doc(Json content) {
    return {{"type", "doc"}, {"version", 1}, {"content", std::move(content)}};
}

// Returns the text before any trimming or cutting, with no list marker and the last argument off.
std::string raw(const Json& value) {
    std::string out;
    adf_to_text(value, out, std::nullopt, false);
    return out;
}

TEST(AdfToText, BlocksListsAndInlineNodes) {
    struct Case {
        const char* what;
        Json document;
        std::string expected;
    };
    // The marks are there to be ignored: the expected text is plain "bold".
    Json marked = text("bold");
    marked["marks"] = Json::array({{{"type", "strong"}}});
    // Paragraphs end with an empty line, but inside list items with a single line break. A quote
    // adds one break after its paragraph, hence three after "q". An emoji uses its text, or its
    // short name if that is empty. A mention with a number as text and a text node without text
    // both add nothing.
    const Case cases[] = {
        {"two paragraphs", doc({paragraph("first"), paragraph("second")}), "first\n\nsecond\n\n"},
        {"bullet list", doc({node("bulletList", {item({paragraph("a")}), item({paragraph("b")})})}),
         "\u2022 a\n\u2022 b\n\n"},
        {"ordered list ignores its start",
         doc({{{"type", "orderedList"},
               {"attrs", {{"order", 5}}},
               {"content", {item({paragraph("x")}), item({paragraph("y")})}}}}),
         "1. x\n2. y\n\n"},
        {"nested list adds no empty line of its own",
         doc({node("bulletList",
                   {item({paragraph("a"), node("bulletList", {item({paragraph("b")})})})})}),
         "\u2022 a\n\u2022 b\n\n"},
        {"heading, code and quote",
         doc({node("heading", {text("T")}), node("codeBlock", {text("x = 1")}),
              node("blockquote", {paragraph("q")})}),
         "T\n\nx = 1\n\nq\n\n\n"},
        {"inline nodes",
         doc({node("paragraph",
                   {marked,
                    {{"type", "hardBreak"}},
                    {{"type", "mention"}, {"attrs", {{"text", "@Ada"}}}},
                    {{"type", "emoji"}, {"attrs", {{"text", ""}, {"shortName", ":smile:"}}}},
                    {{"type", "emoji"}, {"attrs", {{"text", "\u263A"}, {"shortName", ":x:"}}}},
                    {{"type", "inlineCard"}, {"attrs", {{"url", "https://x.example"}}}},
                    {{"type", "mention"}, {"attrs", {{"text", 3}}}},
                    {{"type", "text"}}})}),
         "bold\n@Ada:smile:\u263Ahttps://x.example\n\n"},
        {"rule and table rows",
         doc({{{"type", "rule"}},
              node("table", {node("tableRow", {node("tableCell", {text("c")})})})}),
         "\n\u2014\nc\n"},
        {"content that is not an array or a node that is not an object",
         doc({{{"type", "paragraph"}, {"content", "x"}}, "stray", 5}), "\n\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(raw(c.document), c.expected) << c.what;

    std::string out = "kept:";
    // Text is appended to what the string already holds, with the marker put before the item.
    adf_to_text(node("listItem", {paragraph("z")}), out, "- ", true);
    EXPECT_EQ(out, "kept:- z\n");
}

TEST(AdfToText, NestingBeyondTheDepthLimitIsIgnored) {
    auto nested = [](std::size_t depth) {
        Json value = text("deep");
        // Moving the tree into each new level avoids copying it, which at 200,000 levels would be
        // far too slow.
        for (std::size_t i = 0; i < depth; ++i) value = node("section", {std::move(value)});
        return value;
    };
    // The text sits one level below the last section. At the limit it is still reached; one
    // section more and it is left out without an error.
    EXPECT_EQ(raw(nested(kAdfDepthLimit)), "deep");
    EXPECT_EQ(raw(nested(kAdfDepthLimit + 1)), "");
    // Far deeper than any stack could follow.
    EXPECT_EQ(raw(nested(200'000)), "");
}

TEST(JiraDescription, LinesAreCleanedAndTheTextCut) {
    // Three empty paragraphs in between shrink to one empty line, and blanks at line ends go.
    EXPECT_EQ(jira_description_text(doc({paragraph("a  "), node("paragraph"), node("paragraph"),
                                         node("paragraph"), paragraph("b\t")})),
              "a\n\nb");
    EXPECT_EQ(jira_description_text(doc({paragraph("x\r\ny \r\nz")})), "x\ny\nz");
    EXPECT_EQ(jira_description_text(doc({node("paragraph"), paragraph("  lead")})), "lead");
    EXPECT_EQ(jira_description_text(Json("  plain text \n")), "plain text");
    EXPECT_EQ(jira_description_text(Json(12)), "");
    // A bare array is not taken as a document, even if its entries are valid nodes.
    EXPECT_EQ(jira_description_text(Json::array({paragraph("x")})), "");

    std::string exact;
    // Exactly 4000 characters stay whole. One more and the text is cut at 4000 with an ellipsis
    // added, so a cut text has 4001.
    for (int i = 0; i < 4000; ++i) exact += "\u00e9";
    EXPECT_EQ(jira_description_text(Json(exact)), exact);
    EXPECT_EQ(jira_description_text(Json(exact + "\u00e9z")), exact + "\u2026");
    // The line breaks after a paragraph do not count: it is the extra "b" that causes the cut.
    EXPECT_EQ(jira_description_text(doc({paragraph(exact + "b")})), exact + "\u2026");
}

// A site needs an id and an https address. If it has a list of scopes, read:jira-work must be in
// it exactly, so c2 and c8, with its leading blank, are dropped. Missing scopes (c3) or scopes
// that are no list (c4) do not exclude a site. Without a name the address is used.
TEST(JiraAccessibleResources, KeepsReadableSitesInOrder) {
    const Json resources = Json::array({
        {{"id", "c1"},
         {"url", "https://one.example.net/"},
         {"name", " One "},
         {"scopes", {"read:jira-user", "read:jira-work"}}},
        {{"id", "c2"}, {"url", "https://two.example.net"}, {"scopes", {"read:jira-user"}}},
        {{"id", "c3"}, {"url", "https://three.example.net"}},
        {{"id", "c4"}, {"url", "https://four.example.net"}, {"scopes", "read:jira-user"}},
        {{"id", "c5"}, {"url", "http://five.example.net"}},
        {{"url", "https://six.example.net"}},
        {{"id", "c7"}},
        {{"id", "c8"}, {"url", "https://eight.example.net"}, {"scopes", {" read:jira-work"}}},
        "stray",
    });
    EXPECT_EQ(
        parse_accessible_resources(resources),
        (std::vector<JiraSite>{{"c1", "https://one.example.net", "One"},
                               {"c3", "https://three.example.net", "https://three.example.net"},
                               {"c4", "https://four.example.net", "https://four.example.net"}}));
    EXPECT_TRUE(parse_accessible_resources(Json::object()).empty());
}

TEST(JiraIssueJson, WritesTheKeysInOrder) {
    JiraIssue issue{"ABC-1",
                    "S",
                    "D",
                    "Open",
                    JiraIssueCategory::InProgress,
                    "Bug",
                    std::nullopt,
                    "Ada",
                    JiraParent{"ABC-0", ""},
                    "https://x/browse/ABC-1"};
    // Compared as text because the order of the keys counts. An absent priority is written as
    // null, while an empty parent summary stays an empty string.
    EXPECT_EQ(Json(issue).dump(),
              R"({"key":"ABC-1","summary":"S","description":"D","status":"Open",)"
              R"("category":"inProgress","issueType":"Bug","priority":null,"assignee":"Ada",)"
              R"("parent":{"key":"ABC-0","summary":""},"url":"https://x/browse/ABC-1"})");
}

}  // namespace
}  // namespace wrenlock
