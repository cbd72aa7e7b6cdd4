/*
 * Pins how git's NUL-separated status and numstat output becomes lists of changed files with line
 * counts, how long path lists are cut into batches, and how the result looks as JSON. Small
 * builders make the expected changes, which the main status test compares as whole values, so an
 * unexpected flag or old path fails too. Inputs with NUL bytes need the s suffix, because a plain
 * literal would end at its first NUL when turned into a string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/working_tree.hpp"

namespace wrenlock {
namespace {

using namespace std::string_literals;

FileChange change(std::string path, FileStatus status,
                  std::optional<std::string> old = std::nullopt) {
    FileChange c;
    c.path = std::move(path);
    c.old_path = std::move(old);
    c.status = status;
    return c;
}

FileChange untracked(std::string path) {
    FileChange c = change(std::move(path), FileStatus::Added);
    c.untracked = true;
    return c;
}

FileChange conflicted(std::string path) {
    FileChange c = change(std::move(path), FileStatus::Modified);
    c.conflicted = true;
    return c;
}

TEST(StatusEntries, RecordsOfEveryKindGoToTheirLists) {
    // Codes hold two letters, staged side then unstaged side, and a dot means no change there. So
    // "RM" gives a rename in staged and a modification in unstaged, while "A." gives one entry.
    // The literals are cut after each record because "\0" followed directly by a digit would read
    // as a longer octal escape.
    const std::string output =
        "# branch.oid 0123\0"s
        "1 MM N... 100644 100644 100644 aaaa bbbb both sides.txt\0"s
        "1 A. N... 000000 100644 100644 0000 cccc added.txt\0"s
        "1 .D N... 100644 100644 000000 dddd dddd gone.txt\0"s
        "2 R. N... 100644 100644 100644 eeee eeee R100 new name.txt\0old name.txt\0"s
        "2 RM N... 100644 100644 100644 eeee eeee R90 moved.txt\0was.txt\0"s
        "2 C. N... 100644 100644 100644 ffff ffff C75 copy.txt\0orig.txt\0"s
        "1 .T N... 100644 100644 120000 aaaa aaaa link\0"s
        "u UU N... 100644 100644 100644 100644 1111 2222 3333 in conflict.txt\0"s
        "u AA N... 000000 100644 100644 100644 0000 2222 3333 both added\0"s
        "? dir/untracked file\0"s
        "! ignored.txt\0"s;
    const StatusEntries entries = parse_status_entries(output);

    const std::vector<FileChange> staged = {
        change("both sides.txt", FileStatus::Modified),
        change("added.txt", FileStatus::Added),
        change("new name.txt", FileStatus::Renamed, "old name.txt"),
        change("moved.txt", FileStatus::Renamed, "was.txt"),
        change("copy.txt", FileStatus::Copied, "orig.txt"),
    };
    // Conflicts appear here alone, with status Modified whether their code is "UU" or "AA". The
    // header and the ignored record reach neither list.
    const std::vector<FileChange> unstaged = {
        change("both sides.txt", FileStatus::Modified),
        change("gone.txt", FileStatus::Deleted),
        change("moved.txt", FileStatus::Modified),  // the old path stays with the R side only
        change("link", FileStatus::TypeChanged),
        conflicted("in conflict.txt"),
        conflicted("both added"),
        untracked("dir/untracked file"),
    };
    EXPECT_EQ(entries.staged, staged);
    EXPECT_EQ(entries.unstaged, unstaged);
}

TEST(StatusEntries, MalformedRecordsAreSkippedWithoutLosingOthers) {
    struct Case {
        std::string output;
        std::size_t staged;
        std::size_t unstaged;
    };
    // "1 MM" has no path and is skipped, but "? " counts, with an empty path, since its two
    // leading characters are complete. "2 R. a b" has fewer fields than git writes and still gives
    // an entry.
    const std::vector<Case> cases = {
        {"", 0, 0},
        {"\0\0\0"s, 0, 0},
        {"1\0"s, 0, 0},                // no XY, nothing after it
        {"1 MM\0"s, 0, 0},             // XY but no path
        {"1 M\0"s, 0, 0},              // short XY, no path
        {"1 M p\0"s, 1, 0},            // Y missing counts as "."
        {"?\0"s, 0, 0},                // shorter than two characters
        {"? \0"s, 0, 1},               // exactly two: empty path
        {"x whatever\0? a\0"s, 0, 1},  // unknown kinds are skipped
        {"2 R. a b\0"s, 1, 0},         // the old path is missing at the end
    };
    for (const auto& c : cases) {
        const auto entries = parse_status_entries(c.output);
        EXPECT_EQ(entries.staged.size(), c.staged) << c.output;
        EXPECT_EQ(entries.unstaged.size(), c.unstaged) << c.output;
    }
}

TEST(StatusEntries, RenameConsumesItsOldPathRecord) {
    // The old path looks like an untracked record; it must not become one.
    const auto entries = parse_status_entries("2 R. N... 1 1 1 a a R100 new\0? looks untracked\0"s);
    ASSERT_EQ(entries.staged.size(), 1u);
    EXPECT_EQ(entries.staged[0].old_path, "? looks untracked");
    EXPECT_TRUE(entries.unstaged.empty());
}

TEST(FileChangeFromStatus, KeepsOldPathOnlyForRenameAndCopy) {
    // These three calls offer an old path; the letter decides whether it is kept.
    EXPECT_EQ(file_change_from_status("p", "o", U'R').old_path, "o");
    EXPECT_EQ(file_change_from_status("p", "o", U'C').old_path, "o");
    EXPECT_EQ(file_change_from_status("p", "o", U'M').old_path, std::nullopt);
    // Letters without a status of their own, here U, X and ?, fall back to Modified.
    const std::vector<std::pair<char32_t, FileStatus>> letters = {
        {U'A', FileStatus::Added},    {U'M', FileStatus::Modified}, {U'D', FileStatus::Deleted},
        {U'R', FileStatus::Renamed},  {U'C', FileStatus::Copied},   {U'T', FileStatus::TypeChanged},
        {U'U', FileStatus::Modified}, {U'X', FileStatus::Modified}, {U'?', FileStatus::Modified},
    };
    for (const auto& [letter, status] : letters) EXPECT_EQ(file_status_from_letter(letter), status);
}

TEST(ChangeCounts, ParsesNumstatRecords) {
    // A rename has an empty path field, and its old and new names follow as two records of their
    // own. A dash, a non-number and 4294967296, one more than 32 bits hold, give no count. The
    // last two records lack a path field and are skipped.
    const std::string output =
        "3\t1\tplain.txt\0"s
        "-\t-\timage.png\0"s
        "5\t0\t\0old name\0new name\0"s
        "+7\t2\twith plus\0"s
        "x\t4294967296\tbad numbers\0"s
        "1\t1\tplain.txt\0"s  // a later record replaces the earlier pair
        "no tabs here\0"s
        "1\t2\0"s;
    const ChangeCounts counts = parse_change_counts(output);
    EXPECT_EQ(counts.at("plain.txt"), (LineCounts{1, 1}));
    EXPECT_EQ(counts.at("image.png"), (LineCounts{std::nullopt, std::nullopt}));
    EXPECT_EQ(counts.at("new name"), (LineCounts{5, 0}));
    EXPECT_FALSE(counts.contains("old name"));
    EXPECT_EQ(counts.at("with plus"), (LineCounts{7, 2}));
    EXPECT_EQ(counts.at("bad numbers"), (LineCounts{std::nullopt, std::nullopt}));
    // Eight inputs leave five keys: one repeats plain.txt and two are skipped.
    EXPECT_EQ(counts.size(), 5u);
}

TEST(ChangeCounts, RenameAtTheEndOfOutputGivesEmptyPath) {
    // The output ends before the new name, so the counts land under an empty key.
    const ChangeCounts counts = parse_change_counts("1\t1\t\0old"s);
    EXPECT_EQ(counts.at(""), (LineCounts{1, 1}));
}

TEST(ChangeCounts, AppliedByNewPathOnly) {
    std::vector<FileChange> list = {change("new", FileStatus::Renamed, "old"), untracked("u"),
                                    change("other", FileStatus::Modified)};
    // The {9, 9} under "old" must not reach the renamed file; files missing from the map keep
    // their empty counts.
    apply_change_counts(list, ChangeCounts{{"new", {2, 3}}, {"old", {9, 9}}});
    EXPECT_EQ(list[0].additions, 2u);
    EXPECT_EQ(list[0].deletions, 3u);
    EXPECT_EQ(list[1].additions, std::nullopt);
    EXPECT_EQ(list[2].deletions, std::nullopt);
}

TEST(PathBatches, CutsAtTheByteRule) {
    using Batches = std::vector<std::pair<std::size_t, std::size_t>>;
    // Only lengths matter here, so the paths are runs of "a". The result holds index pairs, first
    // and one past last, which stay valid after paths is gone.
    auto of = [](std::vector<std::size_t> lengths) {
        std::vector<std::string> paths;
        for (auto n : lengths) paths.emplace_back(n, 'a');
        return path_batches(paths);
    };
    // 10001 + 9999 = 20000 is not above the limit; 10001 + 10000 is.
    EXPECT_EQ(of({10000, 9999}), (Batches{{0, 2}}));
    EXPECT_EQ(of({10000, 10000}), (Batches{{0, 1}, {1, 2}}));
    // A path over the limit still gets a batch of its own, so it is not lost.
    EXPECT_EQ(of({20001}), (Batches{{0, 1}}));
    EXPECT_EQ(of({1, 20001, 1}), (Batches{{0, 1}, {1, 2}, {2, 3}}));
    EXPECT_EQ(of({}), Batches{});
    EXPECT_EQ(of({0, 0, 0}), (Batches{{0, 3}}));
    // Three of 6666: 6667 + 6667 + 6666 = 20000 fits; a fourth does not.
    EXPECT_EQ(of({6666, 6666, 6666, 6666}), (Batches{{0, 3}, {3, 4}}));
}

TEST(WorkingChangesJson, KeysInOrderWithNulls) {
    WorkingChanges changes;
    FileChange renamed = change("b", FileStatus::TypeChanged, "a");
    renamed.additions = 4;
    // Zero must print as 0, while a missing count prints as null.
    renamed.deletions = 0;
    changes.staged.push_back(renamed);
    changes.unstaged.push_back(untracked("u"));
    changes.total_staged = 1;
    // Larger than the one change listed, so the total must come from its own field and not from
    // the length of the list.
    changes.total_unstaged = 2500;
    EXPECT_EQ(
        dump_json(Json(changes)),
        R"({"staged":[{"path":"b","oldPath":"a","status":"typeChanged","untracked":false,)"
        R"("conflicted":false,"additions":4,"deletions":0}],"unstaged":[{"path":"u","oldPath":null,)"
        R"("status":"added","untracked":true,"conflicted":false,"additions":null,"deletions":null}],)"
        R"("totalStaged":1,"totalUnstaged":2500})");
}

}  // namespace
}  // namespace wrenlock
