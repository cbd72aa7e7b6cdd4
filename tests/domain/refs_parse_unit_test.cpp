/*
 * Covers how output about branches, tags and stashes becomes the RepositoryRefs structure and then
 * JSON. Text is first cut into lines, then each line is split at NUL bytes by a parser for its
 * kind; a line without a usable object id adds nothing and does not stop the others. Branch lines
 * are sorted into local and remote, and remote branches are then grouped under the configured
 * remotes. The helpers build lines with the same separators, and the final test fixes the key
 * order of the result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/repository_refs.hpp"

namespace wrenlock {
namespace {

using namespace std::string_literals;

// Upper case on purpose: parsed ids compare by value, and the JSON test expects this one back in
// lower case.
const std::string kIdA = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
const std::string kIdB = "0123456789abcdef0123456789abcdef01234567";

ObjectId id(const std::string& hex) {
    return *parse_object_id(hex);
}

// Fields left out by a caller are still written, as empty text between separators, so these lines
// have all six fields. Adding '\0' as a character keeps the NUL, which a C string would lose.
std::string branch_line(const std::string& ref, const std::string& oid,
                        const std::string& symref = "", const std::string& upstream = "",
                        const std::string& track = "", const std::string& head = "") {
    return ref + '\0' + oid + '\0' + symref + '\0' + upstream + '\0' + track + '\0' + head;
}

TEST(RefsLines, CutAtLineFeedsDroppingTheirCarriageReturn) {
    EXPECT_EQ(split_output_lines(""), std::vector<std::string_view>{});
    // A final line feed ends the last line and does not open another, empty one; an empty line in
    // the middle is kept.
    EXPECT_EQ(split_output_lines("a\nb\n"), (std::vector<std::string_view>{"a", "b"}));
    EXPECT_EQ(split_output_lines("a\r\n\nb"), (std::vector<std::string_view>{"a", "", "b"}));
    // Only a carriage return before a line feed goes.
    EXPECT_EQ(split_output_lines("a\rb\r"), (std::vector<std::string_view>{"a\rb\r"}));
}

TEST(RefsTrack, ReadsAheadAndBehind) {
    struct Case {
        std::string text;
        std::uint32_t ahead, behind;
    };
    // Each piece between ", " separators is read separately, so an unreadable one leaves its own
    // count at 0 without spoiling the other: 4294967296 is one too large for 32 bits, yet "behind
    // 1" beside it still counts.
    const std::vector<Case> cases{
        {"", 0, 0},
        {"ahead 3, behind 12", 3, 12},
        {"behind 2", 0, 2},
        {"ahead 7", 7, 0},
        {"gone", 0, 0},
        {"ahead 4294967295", 4294967295u, 0},
        {"ahead 4294967296, behind 1", 0, 1},
        {"ahead x, behind 5", 0, 5},
        {"ahead , behind 5", 0, 5},
        {"ahead -1", 0, 0},
        {"ahead 3,behind 12", 0, 0},  // no space after the comma: one unreadable piece
    };
    for (const auto& c : cases) {
        std::uint32_t ahead = 0, behind = 0;
        parse_track_text(c.text, ahead, behind);
        EXPECT_EQ(ahead, c.ahead) << c.text;
        EXPECT_EQ(behind, c.behind) << c.text;
    }
}

TEST(RefsBranchLine, SortsLocalAndRemoteAndSkipsTheRest) {
    BranchLines lines;
    parse_branch_line(
        branch_line("refs/heads/main", kIdA, "", "origin/main", "ahead 1, behind 2", "*"), lines);
    parse_branch_line(branch_line("refs/heads/gone", kIdB, "", "origin/gone", "gone", " "), lines);
    parse_branch_line(branch_line("refs/heads/solo", kIdB), lines);
    // Only 39 digits, so the line is dropped and "solo" is followed directly by "fields-missing"
    // in the local list.
    parse_branch_line(branch_line("refs/heads/short", kIdB.substr(0, 39)),
                      lines);  // bad object name
    // The symref field is filled in: this is an alias of origin/main, and listing it would show
    // the same branch twice.
    parse_branch_line(branch_line("refs/remotes/origin/HEAD", kIdA, "refs/remotes/origin/main"),
                      lines);
    parse_branch_line(branch_line("refs/remotes/origin/main", kIdA), lines);
    parse_branch_line(branch_line("refs/tags/v1", kIdA), lines);      // neither kind
    // Only two of the six fields are present. The line is still accepted, the absent ones counting
    // as empty. The s suffix keeps the NUL inside the literal.
    parse_branch_line("refs/heads/fields-missing\0"s + kIdB, lines);  // short line
    parse_branch_line(branch_line("refs/heads/star", kIdB, "", "", "", "**"), lines);

    // The five are main, gone, solo, fields-missing and star, in the order in which their lines
    // were parsed; the indices below rely on it.
    ASSERT_EQ(lines.local.size(), 5u);
    const auto& main = lines.local[0];
    EXPECT_EQ(main.name, "main");
    EXPECT_EQ(main.target, id(kIdA));
    EXPECT_EQ(main.upstream, "origin/main");
    EXPECT_EQ(main.ahead, 1u);
    EXPECT_EQ(main.behind, 2u);
    EXPECT_TRUE(main.is_current);

    EXPECT_EQ(lines.local[1].upstream, "origin/gone");  // a gone upstream keeps its name
    EXPECT_EQ(lines.local[1].ahead + lines.local[1].behind, 0u);
    EXPECT_FALSE(lines.local[1].is_current);
    EXPECT_EQ(lines.local[2].upstream, std::nullopt);
    EXPECT_EQ(lines.local[3].name, "fields-missing");
    EXPECT_FALSE(lines.local[4].is_current);  // the marker must be exactly "*"

    ASSERT_EQ(lines.remote.size(), 1u);
    EXPECT_EQ(lines.remote[0].name, "origin/main");
}

TEST(RefsTagLine, TakesThePeeledObjectWhenThere) {
    // For an annotated tag the second field is the tag object and the third the object it points
    // to; the latter is wanted as target.
    auto annotated = parse_tag_line("v2\0"s + kIdA + '\0' + kIdB);
    ASSERT_TRUE(annotated);
    EXPECT_EQ(annotated->name, "v2");
    EXPECT_EQ(annotated->target, id(kIdB));

    // An empty peeled field falls back to the tag's own object. A filled but malformed one, tested
    // below, refuses the line instead of falling back.
    auto light = parse_tag_line("release/1\0"s + kIdA + '\0');
    ASSERT_TRUE(light);
    EXPECT_EQ(light->name, "release/1");
    EXPECT_EQ(light->target, id(kIdA));

    EXPECT_TRUE(parse_tag_line("v3\0"s + kIdA));                   // no peeled field at all
    EXPECT_FALSE(parse_tag_line("bad\0"s + kIdA + '\0' + "xyz"));  // a peeled field that is no id
    EXPECT_FALSE(parse_tag_line("bad\0short"s));
    EXPECT_FALSE(parse_tag_line(""));
}

TEST(RefsStashLine, ThreeFieldsWithTheSubjectWhole) {
    // The index comes from the caller, not from the line. The subject is the last field and takes
    // all that remains, so its NUL does not cut it.
    auto entry = parse_stash_line(4, kIdB + '\0' + "1704067260" + '\0' + "On main: a\0b"s);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->index, 4u);
    EXPECT_EQ(entry->id, id(kIdB));
    EXPECT_EQ(entry->timestamp, 1704067260);
    EXPECT_EQ(entry->message, "On main: a\0b"s);

    // The final separator makes the difference: with it the subject is present but empty, whereas
    // the first refused line below lacks it and so has no subject field.
    auto negative = parse_stash_line(0, kIdB + '\0' + "-5" + '\0');
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->timestamp, -5);
    EXPECT_EQ(negative->message, "");

    EXPECT_FALSE(parse_stash_line(0, kIdB + '\0' + "12"));                // no subject field
    EXPECT_FALSE(parse_stash_line(0, kIdB + '\0' + "12x" + '\0' + "m"));  // bad time
    EXPECT_FALSE(parse_stash_line(0, kIdB + '\0' + "" + '\0' + "m"));
    EXPECT_FALSE(parse_stash_line(0, "abc\0"s + "12" + '\0' + "m"));
}

TEST(RefsGrouping, LongestRemoteWinsAndUnknownRemotesGoLast) {
    const std::vector<std::string> remotes{"origin", "origin/x", "empty"};
    std::vector<RemoteBranch> branches{
        {"old/main", id(kIdA)},  {"origin/main", id(kIdA)}, {"origin/x/main", id(kIdB)},
        {"origin/x", id(kIdA)},  {"lonely", id(kIdB)},      {"old/dev", id(kIdB)},
        {"origin/xy", id(kIdA)},
    };
    // A branch belongs to the longest configured remote whose name plus a slash begins it:
    // "origin/x/main" fits both origin and origin/x and goes to the latter, while "origin/xy" fits
    // only origin. Configured remotes come first in their given order, even when empty. The others
    // follow in order of first appearance, named by the text before the first slash, or by the
    // whole name if there is none.
    auto groups = group_remote_branches(remotes, branches);
    auto names = [](const RemoteGroup& g) {
        std::vector<std::string> out;
        for (const auto& b : g.branches) out.push_back(b.name);
        return out;
    };
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[0].remote, "origin");
    // "origin/x" alone is not longer than the remote origin/x, so it belongs to origin.
    EXPECT_EQ(names(groups[0]), (std::vector<std::string>{"origin/main", "origin/x", "origin/xy"}));
    EXPECT_EQ(groups[1].remote, "origin/x");
    EXPECT_EQ(names(groups[1]), (std::vector<std::string>{"origin/x/main"}));
    EXPECT_EQ(groups[2].remote, "empty");
    EXPECT_TRUE(groups[2].branches.empty());
    EXPECT_EQ(groups[3].remote, "old");
    EXPECT_EQ(names(groups[3]), (std::vector<std::string>{"old/main", "old/dev"}));
    EXPECT_EQ(groups[4].remote, "lonely");
    EXPECT_EQ(names(groups[4]), (std::vector<std::string>{"lonely"}));
}

TEST(RefsGrouping, ManyUnknownRemotesKeepTheirNames) {
    // Enough appended groups to make the group list reallocate several times.
    std::vector<RemoteBranch> branches;
    for (int i = 0; i < 200; ++i) branches.push_back({"r" + std::to_string(i) + "/b", id(kIdA)});
    // The second branch of each remote arrives only after all 200 groups exist, so the lookup must
    // still find groups created before the list grew. References or views into group names kept
    // across a reallocation would dangle.
    for (int i = 0; i < 200; ++i) branches.push_back({"r" + std::to_string(i) + "/c", id(kIdB)});
    auto groups = group_remote_branches({}, branches);
    ASSERT_EQ(groups.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(groups[i].remote, "r" + std::to_string(i));
        ASSERT_EQ(groups[i].branches.size(), 2u);
    }
}

TEST(RefsDto, KeysInOrderAndIdsInLowerCase) {
    RepositoryRefs refs;
    refs.local.push_back(LocalBranch{"main", std::nullopt, id(kIdA), 0, 0, true});
    refs.local.push_back(LocalBranch{"dev", "origin/dev", id(kIdB), 3, 12, false});
    refs.remotes.push_back(RemoteGroup{"origin", {{"origin/dev", id(kIdB)}}});
    refs.tags.push_back(TagRef{"v1", id(kIdA)});
    refs.stashes.push_back(StashEntry{2, id(kIdA), "On main: x", 1704067200});
    const std::string a = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    // An absent upstream is written as null, not left out, and each short id is the first seven
    // digits of the full one.
    EXPECT_EQ(
        dump_json(Json(refs)),
        R"({"local":[{"name":"main","target":")" + a +
            R"(","shortTarget":"aaaaaaa","upstream":null,)"
            R"("ahead":0,"behind":0,"isCurrent":true},{"name":"dev","target":")" +
            kIdB +
            R"(","shortTarget":"0123456","upstream":"origin/dev","ahead":3,"behind":12,"isCurrent":false}],)"
            R"("remotes":[{"remote":"origin","branches":[{"name":"origin/dev","target":")" +
            kIdB + R"(","shortTarget":"0123456"}]}],"tags":[{"name":"v1","target":")" + a +
            R"(","shortTarget":"aaaaaaa"}],"stashes":[{"index":2,"id":")" + a +
            R"(","message":"On main: x","timestamp":1704067200}]})");
    // Empty lists still appear as [], so a reader finds all four keys.
    EXPECT_EQ(dump_json(Json(RepositoryRefs{})),
              R"({"local":[],"remotes":[],"tags":[],"stashes":[]})");
}

}  // namespace
}  // namespace wrenlock
