/*
 * Checks how text printed by git is turned into commit details: a NUL-separated log becomes one
 * record, and a name-status list is joined with a numstat list into file entries. Inputs are
 * std::string literals, so embedded NUL bytes count towards the length, and no repository is
 * needed. The malformed logs are built by nul_joined from lists of fields, which keeps the number
 * of fields visible in each case.
 */
#include <gtest/gtest.h>

#include <string>

#include "infrastructure/git_commits.hpp"

namespace wrenlock {
namespace {

using namespace std::string_literals;

const ObjectId kId = *parse_object_id(std::string(40, 'c'));

TEST(ParseCommitLog, Fields) {
    const auto p1 = std::string(40, 'a');
    const auto p2 = std::string(40, 'B');
    // Nine fields, split at the first eight NULs; the ninth is the body and runs to the end, so
    // its own NUL stays. Blank endings are trimmed from the body, while leading spaces survive in
    // subject and body.
    const auto text = p1 + " " + p2 + " short" +
                      "\0Ann\0ann@e\0-86400\0Cy\0cy@e\0+5\0  subj\0 body\0with nul\n\n \n"s;
    const auto log = parse_commit_log(text, kId);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->parent_words, (std::vector<std::string>{p1, p2, "short"}));
    // A word that is not an id is left out of the parents.
    EXPECT_EQ(log->record.parents,
              (std::vector<ObjectId>{*parse_object_id(p1), *parse_object_id(p2)}));
    EXPECT_EQ(log->record.author, (Identity{"Ann", "ann@e"}));
    EXPECT_EQ(log->record.authored_at, -86400);
    EXPECT_EQ(log->record.committed_at, 5);
    EXPECT_EQ(log->record.subject, "  subj");
    EXPECT_EQ(log->record.body, " body\0with nul"s);
    EXPECT_EQ(dump_json(Json(log->record)["authoredAt"]), "-86400");
}

std::string nul_joined(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += '\0';
        out += fields[i];
    }
    return out;
}

TEST(ParseCommitLog, Unreadable) {
    const std::vector<std::string> cases[] = {
        {""},
        {"", "a", "b", "1", "c", "d", "2", "s"},         // eight fields
        {"", "a", "b", "x1", "c", "d", "2", "s", "b"},   // date not a number
        {"", "a", "b", "1", "c", "d", "", "s", "b"},     // empty date
        {"", "a", "b", "+-1", "c", "d", "2", "s", "b"},  // two signs
        {"", "a", "b", " 1", "c", "d", "2", "s", "b"},   // white space
        {"", "a", "b", "99999999999999999999", "c", "d", "2", "s", "b"},
    };
    for (const auto& fields : cases) {
        const auto text = nul_joined(fields);
        EXPECT_FALSE(parse_commit_log(text, kId)) << dump_json(Json(text));
    }
    // Nine fields with an empty body are still a readable commit, and empty parent words mean a
    // root commit.
    const auto ok = parse_commit_log(nul_joined({"", "a", "b", "1", "c", "d", "2", "s", ""}), kId);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->record.parents.empty());
    EXPECT_TRUE(ok->parent_words.empty());
}

TEST(MergeCommitFiles, CountsPairByPositionNotByPath) {
    const auto name_status =
        "R087\0old.txt\0new.txt\0U\0conflict.txt\0X\0weird\0D\0gone\0C100\0src\0copy\0T\0link\0"s;
    // The literal is cut before each count of 0 that follows a NUL, because \00 would be read as a
    // single octal escape and swallow the digit. A rename or copy has an empty path, then the old
    // and new paths.
    const auto numstat =
        "3\t1\t\0old.txt\0new.txt\0-\t-\tconflict.txt\0+2\t0\tweird\0"
        "0\t9\tgone\0"
        "0\t0\t\0src\0copy\0"s;
    const auto files = merge_commit_files(name_status, numstat);
    const std::vector<CommitFile> expected{
        {"new.txt", "old.txt", FileStatus::Renamed, 3, 1},
        {"conflict.txt", std::nullopt, FileStatus::Modified, std::nullopt, std::nullopt},
        {"weird", std::nullopt, FileStatus::Modified, 2, 0},
        {"gone", std::nullopt, FileStatus::Deleted, 0, 9},
        {"copy", "src", FileStatus::Copied, 0, 0},
        {"link", std::nullopt, FileStatus::TypeChanged, std::nullopt,
         std::nullopt},  // no record left
    };
    EXPECT_EQ(files, expected);

    // An entry whose pieces run out is dropped.
    EXPECT_EQ(merge_commit_files("A\0a\0R100\0only-old\0"s, "1\t0\ta\0"s),
              (std::vector<CommitFile>{{"a", std::nullopt, FileStatus::Added, 1, 0}}));
    EXPECT_TRUE(merge_commit_files("", "").empty());
}

}  // namespace
}  // namespace wrenlock
