/*
 * Pins reading and checking of LFS patterns. read_lfs_patterns returns the first word of each line
 * that carries the exact token filter=lfs, keeping order and duplicates and turning [[:space:]]
 * into a space. check_lfs_pattern goes the other way, trimming one proposed pattern and returning
 * it or an InvalidPattern error.
 */
#include <gtest/gtest.h>

#include "domain/lfs_patterns.hpp"

namespace wrenlock {
namespace {

using Patterns = std::vector<std::string>;

TEST(LfsPatterns, ReadingTable) {
    struct Case {
        const char* text;
        Patterns patterns;
    };
    const Case cases[] = {
        {"*.psd filter=lfs diff=lfs merge=lfs -text\n", {"*.psd"}},
        {"*.psd diff=lfs\n", {}},
        {"# *.psd filter=lfs\n   #*.bin filter=lfs\n", {}},
        {"my[[:space:]]file.bin filter=lfs\n", {"my file.bin"}},
        {"a[[:space:]][[:space:]]b filter=lfs", {"a  b"}},
        // The token must be exact: no prefix match, no negation, no other case.
        {"a filter=lfsx\nb -filter=lfs\nc !filter=lfs\nd FILTER=LFS\ne filter=lfs-ish\n", {}},
        // The pattern itself is never an attribute.
        {"filter=lfs\n", {}},
        {"  *.bin\t\tfilter=lfs  \n", {"*.bin"}},
        {"\n\n   \n*.a filter=lfs\n*.a filter=lfs\n", {"*.a", "*.a"}},
        {"*.zip filter=lfs", {"*.zip"}},
        // No quoting is understood.
        {"\"a b\" filter=lfs\n", {"\"a"}},
        {"\"ab\" filter=lfs\n", {"\"ab\""}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_lfs_patterns(c.text), c.patterns) << c.text;
}

TEST(LfsPatterns, CrLfLinesReadAsLfLines) {
    const std::string lf = "*.psd filter=lfs diff=lfs\n# x filter=lfs\nb diff=lfs\nc filter=lfs\n";
    std::string crlf;
    // The last line becomes "c filter=lfs\r\n": if the carriage return stayed glued to the token,
    // the exact match would fail and "c" would be lost.
    for (char ch : lf) {
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    EXPECT_EQ(read_lfs_patterns(crlf), read_lfs_patterns(lf));
    EXPECT_EQ(read_lfs_patterns(crlf), (Patterns{"*.psd", "c"}));
}

TEST(LfsPatterns, PatternCheck) {
    EXPECT_EQ(check_lfs_pattern("  *.psd \t"), "*.psd");
    // Trimming covers Unicode blanks too, while the inner space is kept.
    EXPECT_EQ(check_lfs_pattern("\u00a0big files/*.bin\u3000"), "big files/*.bin");
    EXPECT_EQ(check_lfs_pattern("a#b-c"), "a#b-c");
    // " #x" and "  --help" show that the first character is judged after trimming; a tab is
    // refused only inside the pattern.
    for (const char* refused : {"", "   ", "#x", " #x", "-x", "  --help", "a\tb", "a\nb", "a\x7f",
                                "a\u0085b", "a\u009fb"}) {
        auto checked = check_lfs_pattern(refused);
        ASSERT_FALSE(checked) << refused;
        EXPECT_EQ(checked.error().code, ErrorCode::InvalidPattern) << refused;
    }
    EXPECT_TRUE(check_lfs_pattern("a\u00a0b"));  // no-break space is not a control character
}

}  // namespace
}  // namespace wrenlock
