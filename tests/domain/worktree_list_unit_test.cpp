/*
 * Feeds porcelain worktree listings to parse_worktree_list and path strings to
 * check_worktree_target, then compares the results. The parser takes the listing and the path of
 * the current worktree, and gives one entry for each "worktree" line, filled from the lines below
 * it. The target check gives a value that tests true, or an error with a code.
 */
#include <gtest/gtest.h>

#include "domain/worktree_list.hpp"

namespace wrenlock {
namespace {

// Forty hex digits in mixed case, so a parser that took only lower-case digits would fail here.
constexpr const char* kId = "0123456789ABCDEF0123456789abcdef01234567";

TEST(WorktreeList, PorcelainEntries) {
    // Blank lines part the entries, but the last one ends with the text, so it has to be stored
    // without a closing blank line.
    const std::string text = std::string("worktree /repo\nHEAD ") + kId +
                             "\nbranch refs/heads/main\n\n"
                             "worktree /wt/detached\nHEAD " +
                             kId +
                             "\ndetached\nlocked\n\n"
                             "worktree /wt/usb\nHEAD " +
                             kId +
                             "\nbranch refs/heads/refs/heads/feature\nlocked on a usb drive\n\n"
                             "worktree /wt/gone\nHEAD " +
                             kId +
                             "\nbranch refs/heads/old\nprunable gitdir file points to non-existent "
                             "location\n\n"
                             "worktree /wt/bare\nbare\n";
    const auto entries = parse_worktree_list(text, "/repo");
    ASSERT_EQ(entries.size(), 5u);

    EXPECT_EQ(entries[0].path, "/repo");
    EXPECT_TRUE(entries[0].is_main);
    EXPECT_TRUE(entries[0].is_current);
    EXPECT_EQ(entries[0].branch, "main");
    ASSERT_TRUE(entries[0].head);
    EXPECT_EQ(short_object_id(*entries[0].head), "0123456");

    EXPECT_FALSE(entries[1].is_main);
    EXPECT_FALSE(entries[1].is_current);
    EXPECT_EQ(entries[1].branch, std::nullopt);
    EXPECT_TRUE(entries[1].locked);
    EXPECT_FALSE(entries[1].missing);

    EXPECT_EQ(entries[2].branch, "feature");  // every leading refs/heads/ goes
    // The words after the mark are a reason and do not stop it from counting.
    EXPECT_TRUE(entries[2].locked);

    EXPECT_TRUE(entries[3].missing);
    EXPECT_FALSE(entries[3].locked);

    EXPECT_EQ(entries[4].head, std::nullopt);
    EXPECT_EQ(entries[4].branch, std::nullopt);
}

TEST(WorktreeList, HeadIdsAndMarks) {
    struct Case {
        std::string head_line;
        bool has_id;
    };
    // An id is exactly 40 hex digits: the "g" case has the right length but a wrong digit, and the
    // trailing space makes 41 characters.
    const Case cases[] = {
        {std::string("HEAD ") + kId, true},
        {"HEAD " + std::string(64, 'a'), false},  // a longer hash
        {"HEAD " + std::string(39, 'a'), false},
        {"HEAD " + std::string(39, 'a') + "g", false},
        {std::string("HEAD ") + kId + " ", false},
    };
    for (const auto& c : cases) {
        const auto entries = parse_worktree_list("worktree /r\n" + c.head_line + "\n", "/r");
        ASSERT_EQ(entries.size(), 1u);
        // A refused id leaves head empty; the entry itself stays in the list.
        EXPECT_EQ(entries[0].head.has_value(), c.has_id) << c.head_line;
    }
    // Marks must be the whole word or followed by a space.
    const auto entries =
        parse_worktree_list("worktree /r\nlockedx\nprunablex\nprunable\n", "/other");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].locked);
    EXPECT_TRUE(entries[0].missing);
}

TEST(WorktreeList, CrLfLinesBeforeTheFirstEntryAndCurrentByteForByte) {
    // The first HEAD and locked lines belong to no entry and must not leak into /repo, which is
    // why it is expected unlocked.
    const std::string text = std::string("HEAD ") + kId + "\nlocked\r\nworktree /repo\r\nHEAD " +
                             kId +
                             "\r\nbranch refs/heads/main\r\n\r\nworktree /repo/\r\nlocked x\r\n";
    const auto entries = parse_worktree_list(text, "/repo/");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, "/repo");
    EXPECT_FALSE(entries[0].locked);
    EXPECT_TRUE(entries[0].head);
    // Had the carriage return stayed on the line, this would be "main\r".
    EXPECT_EQ(entries[0].branch, "main");
    EXPECT_FALSE(entries[0].is_current);
    EXPECT_EQ(entries[1].path, "/repo/");
    EXPECT_TRUE(entries[1].is_current);
    EXPECT_TRUE(entries[1].locked);
    EXPECT_TRUE(parse_worktree_list("", "/repo").empty());
}

TEST(WorktreeList, TargetCheck) {
    for (const char* accepted : {"../wt", " ../wt ", "/tmp/a b", "a-b", "\u00e9t\u00e9"})
        EXPECT_TRUE(check_worktree_target(accepted)) << accepted;
    // " -f" is refused although it starts with a space, so the dash is looked for after trimming.
    for (const char* refused : {"", "  ", "-b", " -f", "a\tb", "a\nb", "a\x7f", "a\u0090"}) {
        auto checked = check_worktree_target(refused);
        ASSERT_FALSE(checked) << refused;
        EXPECT_EQ(checked.error().code, ErrorCode::InvalidPath);
    }
}

}  // namespace
}  // namespace wrenlock
