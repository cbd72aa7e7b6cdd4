#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/json_writer.hpp"

namespace wrenlock {
namespace {

std::string written(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

TEST(JsonTextString, SameBytesAsTheJsonLibrary) {
    const std::vector<std::string> cases = {
        "",
        "plain text",
        "quote \" backslash \\ slash /",
        "\b\f\n\r\t",
        std::string("nul \0 inside", 12),
        "\x01\x02\x1f\x7f",
        "é ü ß € 中文",
        "\xF0\x9F\x98\x80 emoji and \xF4\x8F\xBF\xBF the last code point",
        "\x80",              // continuation byte alone
        "\xFF\xFE",          // bytes that never start a sequence
        "\xC0\x80",          // overlong NUL
        "\xC1\xBF",          // overlong
        "\xE0\x80\x80",      // overlong three-byte
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "\xF5\x80\x80\x80",  // bad lead byte
        "ab\xE2\x82",        // cut at the end
        "\xE2\x82"
        "A",                     // cut by an ASCII byte, which stays
        "\xE2\x82\xE2\x82\xAC",  // cut by the start of a good sequence
        "\xF0\x9F\x98",          // four-byte cut at the end
        "\xF0\x9F\x98\"x",       // cut by a character that needs an escape
        "\xC3",                  // lone lead at the end
        "mixed \xC3\xA9\x80\xE2\x82\xAC\xFF end",
    };
    for (const auto& text : cases) {
        EXPECT_EQ(written(text), dump_json(Json(text))) << testing::PrintToString(text);
    }
}

// Random bytes leaning to the ranges where UTF-8 breaks, against the library on each.
TEST(JsonTextString, RandomBytesMatchTheJsonLibrary) {
    std::mt19937 random(20261226);
    const std::vector<unsigned char> interesting = {0x00, 0x1F, 0x22, 0x5C, 0x41, 0x7F, 0x80,
                                                    0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2,
                                                    0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5};
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 12, '\0');
        for (char& c : text) {
            c = static_cast<char>(random() % 3 == 0 ? random() % 256
                                                    : interesting[random() % interesting.size()]);
        }
        ASSERT_EQ(written(text), dump_json(Json(text))) << testing::PrintToString(text);
    }
    // Longer plain text with a rare byte of those at any place in the eight-byte words the
    // writer skips at once.
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 40, 'a');
        for (char& c : text) {
            const auto pick = random() % 24;
            if (pick == 0) c = static_cast<char>(interesting[random() % interesting.size()]);
            if (pick == 1) c = static_cast<char>(' ' + random() % 95);
        }
        ASSERT_EQ(written(text), dump_json(Json(text))) << testing::PrintToString(text);
    }
}

// One document through both writers: the text is what the library makes of the value.
template <class W>
void write_document(W& w) {
    w.begin_object();
    w.key("empty object");
    w.begin_object();
    w.end_object();
    w.key("empty array");
    w.begin_array();
    w.end_array();
    w.key("numbers");
    w.begin_array();
    w.number(std::numeric_limits<std::int64_t>::min());
    w.number(std::int64_t{-1});
    w.number(std::uint64_t{0});
    w.number(std::numeric_limits<std::uint64_t>::max());
    w.end_array();
    w.key("nested");
    w.begin_array();
    w.begin_object();
    w.key("k\xFF\"");
    w.boolean(true);
    w.key("n");
    w.null();
    w.end_object();
    w.begin_array();
    w.boolean(false);
    w.end_array();
    w.end_array();
    w.key("text");
    w.string("line\nnext \xE2\x82");
    w.end_object();
}

TEST(JsonTextWriter, WritesWhatTheLibraryWritesForTheSameValue) {
    JsonTextWriter text;
    JsonTreeWriter tree;
    write_document(text);
    write_document(tree);
    const Json value = tree.take();
    EXPECT_EQ(text.text(), dump_json(value));
    EXPECT_EQ(value["numbers"][3].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(value["nested"][0]["n"], nullptr);
}

}  // namespace
}  // namespace wrenlock
