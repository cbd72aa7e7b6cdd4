/*
 * Feeds porcelain blame text to the parser and compares the resulting lines, then checks the JSON
 * written for a whole file's blame. The format gives a commit's details only with its first group,
 * so the parser has to remember them by id for later groups. A tab starts the content of a line
 * and completes one result, whatever was known about its commit by then.
 */
#include <gtest/gtest.h>

#include "domain/blame.hpp"

namespace wrenlock {
namespace {

const std::string kA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
// Upper case on purpose: the JSON expected below has the same id in lower case.
const std::string kB = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";
// The all-zero id is how git marks lines that are not committed yet. It must come out as no commit
// at all, while the author and summary given with it are kept.
const std::string kZero(40, '0');

TEST(ParseBlamePorcelain, LaterGroupsShareTheFirstGroupsDetails) {
    const std::string text = kA + " 1 1 1\n" +
                             "author Ann\n"
                             "author-mail <ann@example.com>\n"
                             "author-time -86400\n"
                             "author-tz +0000\n"
                             "summary first\n"
                             "filename f\n"
                             "\tone\r\n" +
                             kB + " 2 2 1\n" +
                             "author Bob\n"
                             "author-time 200\n"
                             "summary second change\n"
                             "previous " +
                             kA +
                             " f\n"
                             "filename f\n"
                             "\t\n" +
                             kA + " 3 3\n" + "\tthree\n" + kZero + " 4 4 1\n" +
                             "author Not Committed Yet\n"
                             "author-time 300\n"
                             "summary Version of f from f\n"
                             "\tfour\n";
    const auto lines = parse_blame_porcelain(text);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].commit, parse_object_id(kA));
    EXPECT_EQ(lines[0].author, "Ann");
    EXPECT_EQ(lines[0].author_time, -86400);
    EXPECT_EQ(lines[0].summary, "first");
    EXPECT_EQ(lines[0].content, "one");
    EXPECT_EQ(lines[1].commit, parse_object_id(kB));
    EXPECT_EQ(lines[1].author, "Bob");
    EXPECT_EQ(lines[1].content, "");
    EXPECT_EQ(lines[2], (BlameLine{parse_object_id(kA), "Ann", -86400, "first", "three"}));
    EXPECT_EQ(lines[3],
              (BlameLine{std::nullopt, "Not Committed Yet", 300, "Version of f from f", "four"}));

    // One line with a commit and one without: the latter writes null for both commit and shortId
    // instead of leaving the keys out.
    const auto json = Json(FileBlame{FileBlame::Kind::Lines, {lines[1], lines[3]}});
    EXPECT_EQ(
        dump_json(json),
        R"({"kind":"lines","lines":[)"
        R"({"commit":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","shortId":"bbbbbbb","author":"Bob",)"
        R"("timestamp":200,"summary":"second change","content":""},)"
        R"({"commit":null,"shortId":null,"author":"Not Committed Yet","timestamp":300,)"
        R"("summary":"Version of f from f","content":"four"}]})");
}

TEST(ParseBlamePorcelain, AuthorTimes) {
    // The whole rest of the line must be one number that fits in 64 bits, otherwise the time is 0.
    // So "1 2" does not become 1, and 9223372036854775808, one above the maximum, is not clamped.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"author-time 12", 12},
        {"author-time +12", 12},
        {"author-time -9223372036854775808", INT64_MIN},
        {"author-time 9223372036854775808", 0},
        {"author-time soon", 0},
        {"author-time 1 2", 0},
        {"author-time ", 0},
        {"author-time -", 0},
    };
    for (const auto& [line, expected] : cases) {
        const auto lines = parse_blame_porcelain(kA + " 1 1 1\n" + line + "\n\tx\n");
        ASSERT_EQ(lines.size(), 1u) << line;
        EXPECT_EQ(lines[0].author_time, expected) << line;
    }
}

TEST(ParseBlamePorcelain, LinesWithoutAKnownCommit) {
    // Content before any commit line, and a first word that is not a 40-digit id.
    const auto lines =
        parse_blame_porcelain("author X\n\tfirst\n" + kA.substr(1) + " 1 1 1\n\tsecond\n");
    // Each content line still gives a result, so line positions stay right. The author "X" that
    // came before any commit line is attached to nothing.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (BlameLine{std::nullopt, "", 0, "", "first"}));
    EXPECT_EQ(lines[1], (BlameLine{std::nullopt, "", 0, "", "second"}));
    // Kinds other than Lines write no "lines" key.
    EXPECT_EQ(dump_json(Json(FileBlame{FileBlame::Kind::Binary, {}})), R"({"kind":"binary"})");
    EXPECT_EQ(dump_json(Json(FileBlame{FileBlame::Kind::TooLarge, {}})), R"({"kind":"tooLarge"})");
}

}  // namespace
}  // namespace wrenlock
