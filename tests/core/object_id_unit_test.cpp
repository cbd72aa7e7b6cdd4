/*
 * Checks that a 20-byte object id and its 40-digit hex text convert into each other. Formatting
 * gives lower case, parsing takes either case and refuses text of another length or with other
 * characters, and equality and hashing follow the bytes. The parse tests read their result back
 * through the formatter, so a fault there shows up in them too.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "core/object_id.hpp"

namespace wrenlock {
namespace {

TEST(ObjectId, HexAndShortForm) {
    ObjectId zero;
    EXPECT_EQ(object_id_hex(zero), std::string(40, '0'));
    EXPECT_EQ(short_object_id(zero), "0000000");
    ObjectId id;
    // Each byte gives two digits, so 0x0F must come out as "0f" with its leading zero. The short
    // form stops inside the fourth byte: of 0x1C only the "1" is kept.
    id.bytes[0] = 0xAB;
    id.bytes[1] = 0x0F;
    id.bytes[2] = 0x90;
    id.bytes[3] = 0x1C;
    id.bytes[19] = 0xFF;
    EXPECT_EQ(object_id_hex(id), "ab0f901c" + std::string(30, '0') + "ff");
    EXPECT_EQ(short_object_id(id), "ab0f901");
}

TEST(ObjectId, ParseAcceptsExactlyFortyHexDigitsOfEitherCase) {
    const std::string lower = "0123456789abcdef0123456789abcdef01234567";
    for (const std::string& text : {lower, std::string("0123456789ABCDEF0123456789ABCDEF01234567"),
                                    std::string("0123456789aBcDeF0123456789AbCdEf01234567")}) {
        const auto id = parse_object_id(text);
        ASSERT_TRUE(id) << text;
        EXPECT_EQ(object_id_hex(*id), lower);
        EXPECT_EQ(short_object_id(*id), lower.substr(0, 7));
    }
}

TEST(ObjectId, ParseRefusesEverythingElse) {
    const std::string good = "0123456789abcdef0123456789abcdef01234567";
    // Several of these are still 40 characters long, such as the ones with "g", a space, "+" or a
    // final NUL, so a length check alone would let them through.
    const std::string refused[] = {
        "",
        good.substr(0, 39),
        good + "8",
        "g" + good.substr(1),
        good.substr(0, 20) + " " + good.substr(21),
        "+" + good.substr(1),
        "0x" + good,
        good.substr(0, 39) + std::string(1, '\0'),
        "0123456",
    };
    for (const auto& t : refused) EXPECT_FALSE(parse_object_id(t)) << t;
}

TEST(ObjectId, EqualityAndHashAreBytewise) {
    const auto a = *parse_object_id("ffffffffffffffffffffffffffffffffffffffff");
    const auto b = *parse_object_id("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    const auto c = *parse_object_id("fffffffffffffffffffffffffffffffffffffffe");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    std::unordered_set<ObjectId> set{a, b, c};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace wrenlock
