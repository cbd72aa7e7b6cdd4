/*
 * Checks how lines of git submodule status become entries with a state, an object id and a path.
 * One test varies the leading status character. The other varies what follows it, feeding a whole
 * block and reading entries back by position, so a line wrongly kept or dropped shifts the later
 * checks.
 */
#include <gtest/gtest.h>

#include "domain/submodule_status.hpp"

namespace wrenlock {
namespace {

const std::string kId = "ABCDEF0123456789abcdef0123456789abcdef01";

TEST(SubmoduleStatus, StatusCharacters) {
    struct Case {
        std::string status;
        SubmoduleState state;
        const char* name;
    };
    // Characters without a meaning of their own count as up to date, including "é", which takes
    // two bytes.
    const Case cases[] = {
        {"-", SubmoduleState::NotInitialized, "notInitialized"},
        {" ", SubmoduleState::UpToDate, "upToDate"},
        {"+", SubmoduleState::Modified, "modified"},
        {"U", SubmoduleState::Conflict, "conflict"},
        {"x", SubmoduleState::UpToDate, "upToDate"},
        {"\u00e9", SubmoduleState::UpToDate, "upToDate"},
    };
    for (const auto& c : cases) {
        const auto entries = parse_submodule_status(c.status + kId + " lib/core\n");
        ASSERT_EQ(entries.size(), 1u) << c.status;
        EXPECT_EQ(entries[0].state, c.state) << c.status;
        EXPECT_EQ(submodule_state_name(entries[0].state), c.name);
        EXPECT_EQ(entries[0].path, "lib/core");
    }
}

TEST(SubmoduleStatus, IdsPathsAndDescriptions) {
    // Eight lines give six entries: the empty line and "-nospace" are dropped. The fourth id has
    // 39 digits and "not-an-id" is not hex, so both entries stay but have no id.
    const std::string text = " " + kId + " lib/core (v1.2-3-gabcdef0)\n" + "+" + kId +
                             " odd (name)\r\n" + "-" + kId + " has (paren) inside\n" + " " +
                             kId.substr(1) + " short-id\n" + "Unot-an-id path with space\n" + "\n" +
                             "-nospace\n" + " " + kId + " a (b) (heads/main)";
    const auto entries = parse_submodule_status(text);
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].path, "lib/core");
    ASSERT_TRUE(entries[0].id);
    EXPECT_EQ(short_object_id(*entries[0].id), "abcdef0");
    // A path that itself ends like a description loses it: git's text cannot tell them apart.
    EXPECT_EQ(entries[1].path, "odd");
    EXPECT_EQ(entries[2].path, "has (paren) inside");
    EXPECT_EQ(entries[3].path, "short-id");
    EXPECT_EQ(entries[3].id, std::nullopt);
    EXPECT_EQ(entries[4].path, "path with space");
    EXPECT_EQ(entries[4].id, std::nullopt);
    EXPECT_EQ(entries[4].state, SubmoduleState::Conflict);
    // Just the last group in parentheses is taken off as the description, so "(b)" stays in the
    // path.
    EXPECT_EQ(entries[5].path, "a (b)");
}

}  // namespace
}  // namespace wrenlock
