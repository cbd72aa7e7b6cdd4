/*
 * Pins down which arguments are accepted as a path inside a repository, as the path of a
 * repository itself and as a commit id. The first has two checks, a bare verdict and one that
 * carries an error code, and both run over the same lists so that they cannot drift apart. The
 * other two are tested for their error code and for leaving good input usable.
 */
#include <gtest/gtest.h>

#include <string>

#include "domain/arguments.hpp"

namespace wrenlock {
namespace {

TEST(ValidateRepoPath, Accepted) {
    // Rules apply to whole components: "a..b", "..." and "x/..y/z" hold two dots but no component
    // equal to "..", and ".gitignore" merely starts with ".git".
    const std::string accepted[] = {
        "file.txt",
        "dir/sub/file.txt",
        "a b/c d.txt",
        "d\xC3\xA9p\xC3\xB4t/\xE6\x97\xA5\xE6\x9C\xAC.txt",
        "...",
        "a..b",
        "x/..y/z",
        ".gitignore",
        "sub/.gitmodules",
        ".github/workflows/ci.yml",
        "a//b",  // empty component
        "./a",   // "." component
        "a\\.\\b",
        "dir/",
        " leading space",
        "1:x",  // a colon after a digit is not a drive prefix
    };
    for (const auto& p : accepted) {
        EXPECT_TRUE(validate_repo_path(p)) << p;
        EXPECT_TRUE(check_path_argument(p)) << p;
    }
}

TEST(ValidateRepoPath, Refused) {
    // Backslashes separate components just as slashes do, and ".git" is refused in any letter case
    // and at any depth. The strings with a NUL need an explicit length, because a plain literal
    // would end at the NUL.
    const std::string refused[] = {
        "",
        "/etc/passwd",
        "\\share\\x",
        "C:",
        "c:file",
        "Z:/x",
        "..",
        "../x",
        "a/../b",
        "a/..",
        "a\\..\\b",
        "..\\x",
        ".git",
        ".GIT/config",
        "sub/.Git/hooks/pre-commit",
        "a\\.gIt\\HEAD",
        std::string("a\0b", 3),
        std::string("\0", 1),
    };
    for (const auto& p : refused) {
        EXPECT_FALSE(validate_repo_path(p)) << p;
        const auto r = check_path_argument(p);
        // Stops here if a value came back, since error() may only be read from a failed result.
        ASSERT_FALSE(r) << p;
        EXPECT_EQ(r.error().code, ErrorCode::InvalidPath);
    }
}

TEST(CheckRepositoryPath, BlankOrNulIsInvalidPathOtherwiseUntouched) {
    for (const std::string& bad : {std::string(""), std::string("   "), std::string("\t\n"),
                                   std::string("\xC2\xA0"), std::string("/tmp/a\0b", 8)}) {
        const auto r = check_repository_path(bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, ErrorCode::InvalidPath);
    }
    EXPECT_TRUE(check_repository_path(" /tmp/repo "));
    EXPECT_TRUE(check_repository_path("relative"));
}

TEST(ParseCommitId, ExactlyFortyHexDigits) {
    const std::string lower = "89abcdef0123456789abcdef0123456789abcdef";
    std::string upper = lower;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF. Digits pass through unchanged.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto a = parse_commit_id(lower);
    const auto b = parse_commit_id(upper);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->bytes[0], 0x89);
    EXPECT_EQ(a->bytes[19], 0xef);
    for (const std::string& bad : {lower.substr(0, 39), lower + "0", lower.substr(0, 39) + "g",
                                   std::string("HEAD"), lower.substr(0, 7), std::string("")}) {
        const auto r = parse_commit_id(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().code, ErrorCode::InvalidCommit);
    }
}

}  // namespace
}  // namespace wrenlock
