/*
 * Checks that subject and body are trimmed and joined by one blank line with a final line feed,
 * and that a blank subject gives no message.
 */
#include <gtest/gtest.h>

#include "domain/commit_message.hpp"

namespace wrenlock {
namespace {

TEST(ComposeCommitMessage, TrimsAndJoins) {
    struct Case {
        const char* subject;
        const char* body;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"subj", "body", "subj\n\nbody\n"},
        {"  subj \t", "", "subj\n"},
        {"subj", " \n\t \n", "subj\n"},
        {"subj", "\n\nline 1\n\n  line 2\n\n", "subj\n\nline 1\n\n  line 2\n"},
        {"   ", "body", std::nullopt},
        {"", "", std::nullopt},
        {"\u00a0\u3000", "", std::nullopt},  // Unicode white space counts
        {"été", "corps", "été\n\ncorps\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compose_commit_message(c.subject, c.body), c.expected) << c.subject;
}

}  // namespace
}  // namespace wrenlock
