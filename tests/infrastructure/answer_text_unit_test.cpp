/*
 * Builds diffs, blames and commit records full of awkward text and serialises each in two ways:
 * with the direct text writer and with dump_json over a Json value. No expected text is spelled
 * out, so a change to one of the two ways alone shows up as a mismatch.
 */
#include <gtest/gtest.h>

#include <string>

#include "domain/blame.hpp"
#include "domain/diff.hpp"
#include "infrastructure/git_commits.hpp"
#include "infrastructure/git_diff.hpp"

namespace wrenlock {
namespace {

using namespace std::string_literals;

// Texts that need every kind of escape, or hold invalid UTF-8, as commits and files do.
const std::string kOdd = "tab\t quote\" back\\ nul\0 bell\x07 del\x7F cut\xE2\x82 bad\xFF é 😀"s;

// Covers lines with both numbers, with one and with none, and a second hunk whose list of lines is
// empty. 4294967295 is the largest 32-bit unsigned number, so a writer that used a signed type
// would print it wrongly.
FileDiff text_diff() {
    FileDiff diff = FileDiff::text();
    diff.hunks.push_back(
        {"@@ -1,2 +1,2 @@ " + kOdd,
         {{kOdd, 1, 1, DiffLineKind::Context},
          {"removed", 2, std::nullopt, DiffLineKind::Removed},
          {"added\r", std::nullopt, 2, DiffLineKind::Added},
          {"", 4294967295u, 0, DiffLineKind::Context},
          {"No newline at end of file", std::nullopt, std::nullopt, DiffLineKind::Note}}});
    diff.hunks.push_back({"@@ -9 +9 @@", {}});
    return diff;
}

// The answers sent as text are the values the JSON library writes, byte for byte.
TEST(AnswerText, DiffsBlameAndCommitDetailsAreTheirValuesWritten) {
    for (const FileDiff& diff :
         {text_diff(), FileDiff::text(), FileDiff::binary(), FileDiff::too_large()}) {
        EXPECT_EQ(file_diff_text(diff), dump_json(Json(diff)));
        // The same diff is wrapped again, so each kind is also checked as a nested value.
        const WorkingDiff working{diff, "0123456789abcdef", true};
        EXPECT_EQ(working_diff_text(working), dump_json(Json(working)));
    }

    FileBlame blame;
    // A negative time checks that the sign is written; the next line has no commit and empty
    // strings.
    blame.lines.push_back({*parse_object_id(std::string(40, 'a')), kOdd, -5, kOdd, kOdd});
    blame.lines.push_back({std::nullopt, "Pas encore validé", 1767225600, "", ""});
    for (const FileBlame& b : {blame, FileBlame{}, FileBlame{FileBlame::Kind::Binary, {}},
                               FileBlame{FileBlame::Kind::TooLarge, {}}}) {
        EXPECT_EQ(blame_text(b), dump_json(Json(b)));
    }

    CommitRecord record;
    record.id = *parse_object_id(std::string(40, 'c'));
    record.parents = {*parse_object_id(std::string(40, 'd')),
                      *parse_object_id(std::string(40, 'e'))};
    record.author = {kOdd, "a@e"};
    // Negative again: one day before the start of 1970.
    record.authored_at = -86400;
    record.committer = {"Cy", kOdd};
    record.committed_at = 1767225600;
    record.subject = kOdd;
    record.body = "body\n\n" + kOdd;
    // The first file has an old path and counts, one of them zero; the second has neither, so
    // absent values and zero must stay distinct.
    record.files = {{"a\xFF.txt", "old\".txt", FileStatus::Renamed, 3, 0},
                    {"b.bin", std::nullopt, FileStatus::Modified, std::nullopt, std::nullopt}};
    record.total_files = 2;
    EXPECT_EQ(commit_details_text(record), dump_json(Json(record)));
    // A default record has empty lists and strings throughout.
    EXPECT_EQ(commit_details_text(CommitRecord{}), dump_json(Json(CommitRecord{})));
}

}  // namespace
}  // namespace wrenlock
