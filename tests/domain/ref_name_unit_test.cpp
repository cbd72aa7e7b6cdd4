/*
 * Runs one table of good names and one of bad names through both validate_ref_name, a yes or no,
 * and check_ref_name, which reports InvalidName with a French message. A case fails if either
 * function gives the wrong answer.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/app_error.hpp"
#include "domain/ref_name.hpp"

namespace wrenlock {
namespace {

TEST(ValidateRefName, Accepted) {
    // Many of these are near misses of a refused form: HEAD is refused only as the whole name and
    // in capitals, "@" only alone, and ".lock" only at the end of a path component.
    const std::string accepted[] = {
        "main",
        "feature/login",
        "origin/main",
        "release-2",
        "x-",
        "@x",
        "refs/heads/HEAD",
        "head",
        "HEADS",
        "x.locked",
        "lock",
        "a.b",
        "caf\xC3\xA9",
        "\xE6\x97\xA5\xE6\x9C\xAC/\xE5\x88\x86\xE6\x94\xAF",
        "a@b",
        "v1.0",
    };
    for (const auto& n : accepted) {
        EXPECT_TRUE(validate_ref_name(n)) << n;
        EXPECT_TRUE(check_ref_name(n)) << n;
    }
}

TEST(ValidateRefName, Refused) {
    // Some rules apply to each component, as "x/.y" and "x/y.lock/z" show. Literals are split
    // after a hex escape because a following "b" would be read as another hex digit.
    const std::string refused[] = {
        "",
        "HEAD",
        "@",
        "-x",
        "/x",
        "x/",
        "x.",
        "a..b",
        "a@{1}",
        "a//b",
        ".hidden",
        "x/.y",
        "x.lock",
        "x/y.lock/z",
        " main",
        "main ",
        "a b",
        "a~1",
        "a^",
        "a:b",
        "a?",
        "a*",
        "a[b",
        "a\\b",
        "a\x01",
        "a\x1F"
        "b",
        "a\x7F",
        "a\xC2\x85"
        "b",
        "a\xC2\x80",
        "a\xC2\x9F",
        std::string("a\0b", 3),
        "a\tb",
    };
    for (const auto& n : refused) {
        EXPECT_FALSE(validate_ref_name(n)) << n;
        const auto r = check_ref_name(n);
        ASSERT_FALSE(r) << n;
        EXPECT_EQ(r.error().code, ErrorCode::InvalidName);
        EXPECT_EQ(app_error_message(r.error()), "ce nom n'est pas accepté par Git");
    }
}

TEST(ValidateRefName, ChecksCodePointsNotBytes) {
    // U+00A0 is encoded C2 A0: its continuation byte is not a C1 control.
    EXPECT_TRUE(
        validate_ref_name("a\xC2\xA0"
                          "b"));
    // U+0100 (C4 80) ends in a byte that would look like U+0080 if read byte by byte.
    EXPECT_TRUE(validate_ref_name("\xC4\x80"));
}

}  // namespace
}  // namespace wrenlock
