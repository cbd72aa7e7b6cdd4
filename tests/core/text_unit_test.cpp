#include <gtest/gtest.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include <random>
#include <string>
#include <vector>

#include "core/text.hpp"

namespace wrenlock {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(DecodeUtf8Lossy, ReplacesEachMaximalInvalidSubsequence) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain ascii", "plain ascii"},
        {"d\xC3\xA9p\xC3\xB4t \xE6\x97\xA5 \xF0\x9F\x98\x80",
         "d\xC3\xA9p\xC3\xB4t \xE6\x97\xA5 \xF0\x9F\x98\x80"},
        {"a\x80z", "a" + R + "z"},            // lone continuation byte
        {"a\xE2\x82z", "a" + R + "z"},        // truncated three-byte sequence: one replacement
        {"\xF0\x9F\x98", R},                  // truncated at the end of the text
        {"\xC0\xAF", R + R},                  // overlong lead byte
        {"\xED\xA0\x80", R + R + R},          // a surrogate is not UTF-8
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"\xFF\xFE", R + R},
        {"ok" + R + "ok", "ok" + R + "ok"},  // a real U+FFFD stays as it is
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << "input of " << c.in.size() << " bytes";
        EXPECT_TRUE(is_valid_utf8(decode_utf8_lossy(c.in)));
    }
    EXPECT_FALSE(is_valid_utf8("\xC3"));
    EXPECT_TRUE(is_valid_utf8(R));
}

TEST(TrimUnicode, RemovesWhiteSpacePropertyCharactersOnly) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  x  ", "x"},
        {"\t\n\r\v\fx y\n", "x y"},
        {"\xC2\xA0x\xC2\xA0", "x"},          // no-break space
        {"\xE3\x80\x80x\xE2\x80\xA8", "x"},  // ideographic space, line separator
        {"\xC2\x85x\xE2\x80\xAF", "x"},      // next line, narrow no-break space
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero-width space is not white space
        {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // nor the byte-order mark
        {"   ", ""},
        {"", ""},
        {"a \xC2\xA0 b", "a \xC2\xA0 b"},  // inside is kept
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.in), c.out) << c.in;
    EXPECT_EQ(trim_unicode_start("  x "), "x ");
    EXPECT_EQ(trim_unicode_end("  x "), "  x");
}

// The whole-text walk the end trim stands for: it must cut at the same byte on any input.
std::string_view walked_trim_end(std::string_view s) {
    std::size_t pos = 0, end = 0;
    while (pos < s.size())
        if (!is_unicode_white_space(next_code_point(s, pos))) end = pos;
    return s.substr(0, end);
}

TEST(TrimUnicodeEnd, SameCutAsWalkingTheWholeText) {
    // Broken sequences next to white space are where a walk from the end could resynchronise
    // wrongly: a lead byte before an ASCII space, a truncated no-break space, stray continuations.
    const std::vector<std::string> pieces = {"a",
                                             " ",
                                             "\n",
                                             "\r\n",
                                             "\t",
                                             "\xC2\xA0",
                                             "\xC2\x85",
                                             "\xE3\x80\x80",
                                             "\xE2\x80\xA8",
                                             "\xC3\xA9",
                                             "\xF0\x9F\x98\x80",
                                             "\xC2",
                                             "\xE2\x80",
                                             "\x80",
                                             "\xBF",
                                             "\xFF",
                                             "\xED\xA0\x80"};
    std::mt19937 random(20261226);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (auto n = random() % 8; n > 0; --n) text += pieces[random() % pieces.size()];
        ASSERT_EQ(trim_unicode_end(text).size(), walked_trim_end(text).size()) << text;
        // Both ends at once, visible ASCII at an end or not.
        ASSERT_EQ(trim_unicode(text), trim_unicode_end(trim_unicode_start(text))) << text;
    }
    const std::string long_text = std::string(1 << 20, 'x') + "\xC3\xA9 \xE3\x80\x80\n\n";
    EXPECT_EQ(trim_unicode_end(long_text).size(), (1u << 20) + 2);
}

// Long mostly-ASCII texts with a broken or good sequence anywhere in the words read at once.
TEST(IsValidUtf8, AgreesWithTheLossyDecoderAtEveryPlace) {
    const std::vector<std::string> pieces = {"\xC3\xA9", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD",
                                             "\xC3",     "\xE2\x82",         "\x80",
                                             "\xFF",     "\xED\xA0\x80"};
    std::mt19937 random(7);
    for (int round = 0; round < 5000; ++round) {
        std::string text(random() % 40, 'a');
        if (random() % 4 != 0) text.insert(random() % (text.size() + 1), pieces[random() % 8]);
        ASSERT_EQ(is_valid_utf8(text), decode_utf8_lossy(text) == text) << text;
    }
}

// The words most likely to fool the word tests: a flagged byte's borrow reaching the next one,
// bytes next to 0x20, 0x7F, 0x80, the quote and the backslash.
TEST(PlainJsonPrefix, FindsTheFirstByteAJsonStringEscapesOrEnds) {
    const auto plain = [](unsigned char c) {
        return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    };
    const unsigned char tricky[] = {0x00, 0x01, 0x1F, 0x20, 0x21, '"',  '#',  '[', '\\',
                                    ']',  'a',  0x7E, 0x7F, 0x80, 0xC3, 0xFE, 0xFF};
    std::mt19937 random(8);
    for (int round = 0; round < 200000; ++round) {
        char word[8];
        for (char& c : word) c = static_cast<char>(tricky[random() % std::size(tricky)]);
        unsigned expected = 0;
        while (expected < 8 && plain(static_cast<unsigned char>(word[expected]))) ++expected;
        ASSERT_EQ(plain_json_prefix(load_word(word)), expected) << round;
        ASSERT_EQ(is_plain_json_word(load_word(word)), expected == 8) << round;
    }
}

TEST(IsBlank, WhiteSpaceOnly) {
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\xE3\x80\x80\n"));
    EXPECT_FALSE(is_blank(" . "));
    EXPECT_FALSE(is_blank("\xE2\x80\x8B"));
}

TEST(Text, CodePointsAndLowerCase) {
    EXPECT_EQ(code_point_count("d\xC3\xA9p\xC3\xB4t"), 5u);
    EXPECT_EQ(code_point_count("\xF0\x9F\x98\x80"), 1u);
    EXPECT_EQ(to_lower_unicode("ÉCOLE Straße ΣΑΣ"), "école straße σας");
    EXPECT_EQ(to_lower_unicode("ABC"), "abc");
}

// The library's full mapping in the root locale, the reference for every text.
std::string icu_lower(const std::string& text) {
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text), sink, nullptr, status);
    return out;
}

TEST(Text, LowerCaseIsTheFullMappingForEveryCodePointBelowGreek) {
    // Up to U+0400, so that the letters after the short walk's limit are covered too.
    for (char32_t cp = 0x80; cp < 0x400; ++cp) {
        std::string text = "A";
        append_utf8(text, cp);
        text += "Z\u00C9";
        EXPECT_EQ(to_lower_unicode(text), icu_lower(text)) << std::hex << static_cast<unsigned>(cp);
    }
    EXPECT_EQ(to_lower_unicode("\u0130z"), "i\u0307z");
    EXPECT_EQ(to_lower_unicode("\u00C9\xFF"), icu_lower("\u00C9\xFF"));  // invalid byte
    EXPECT_EQ(to_lower_unicode("Ézra ΣΑΣ"), "ézra σας");
}

TEST(Text, LowerCaseAppendedKeepsWhatWasThere) {
    // The ASCII path, the short walk, and the library after a walk that wrote part of the text.
    for (const std::string text : {"AbC", "ÉCOLE", "Éİz", "ÀΣΑΣ", "Éÿ", ""}) {
        std::string out = "Xy";
        append_lower_unicode(out, text);
        EXPECT_EQ(out, "Xy" + icu_lower(text)) << text;
    }
}

}  // namespace
}  // namespace wrenlock

namespace wrenlock {
namespace {

TEST(AsciiText, WordsCaseAndLines) {
    EXPECT_EQ(split_ascii_words(" a\tbb\r\n c \v\f"),
              (std::vector<std::string_view>{"a", "bb", "c"}));
    EXPECT_TRUE(split_ascii_words(" \t\n").empty());
    EXPECT_EQ(ascii_lowercase("AbÉ-Z"), "abÉ-z");
    EXPECT_TRUE(equals_ascii_nocase(".GiT", ".git"));
    EXPECT_FALSE(equals_ascii_nocase(".gi", ".git"));
    EXPECT_TRUE(starts_with_ascii_nocase("FILE:///x", "file://"));
    EXPECT_FALSE(starts_with_ascii_nocase("fil", "file://"));
    std::vector<std::string_view> seen;
    for_each_line("a\r\nb\nstop\nc", [&](std::string_view line) {
        seen.push_back(line);
        return line != "stop";
    });
    EXPECT_EQ(seen, (std::vector<std::string_view>{"a", "b", "stop"}));
}

}  // namespace
}  // namespace wrenlock
