/*
 * Checks siphash13 against a table of known vectors, then checks that text_fingerprint is that
 * hash over the text and one closing FF byte, printed as sixteen lower-case hex digits. Fixed
 * expected strings pin the result, so a change to the default keys, the closing byte or the
 * padding makes a test fail.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/fingerprint.hpp"

namespace wrenlock {
namespace {

// Published SipHash-1-3 vectors: key 00 01 .. 0f, message 00 01 .. (i-1) for i = 0..63.
constexpr std::uint64_t kVectors[64] = {
    0xabac0158050fc4dcULL, 0xc9f49bf37d57ca93ULL, 0x82cb9b024dc7d44dULL, 0x8bf80ab8e7ddf7fbULL,
    0xcf75576088d38328ULL, 0xdef9d52f49533b67ULL, 0xc50d2b50c59f22a7ULL, 0xd3927d989bb11140ULL,
    0x369095118d299a8eULL, 0x25a48eb36c063de4ULL, 0x79de85ee92ff097fULL, 0x70c118c1f94dc352ULL,
    0x78a384b157b4d9a2ULL, 0x306f760c1229ffa7ULL, 0x605aa111c0f95d34ULL, 0xd320d86d2a519956ULL,
    0xcc4fdd1a7d908b66ULL, 0x9cf2689063dbd80cULL, 0x8ffc389cb473e63eULL, 0xf21f9de58d297d1cULL,
    0xc0dc2f46a6cce040ULL, 0xb992abfe2b45f844ULL, 0x7ffe7b9ba320872eULL, 0x525a0e7fdae6c123ULL,
    0xf464aeb267349c8cULL, 0x45cd5928705b0979ULL, 0x3a3e35e3ca9913a5ULL, 0xa91dc74e4ade3b35ULL,
    0xfb0bed02ef6cd00dULL, 0x88d93cb44ab1e1f4ULL, 0x540f11d643c5e663ULL, 0x2370dd1f8c21d1bcULL,
    0x81157b6c16a7b60dULL, 0x4d54b9e57a8ff9bfULL, 0x759f12781f2a753eULL, 0xcea1a3bebf186b91ULL,
    0x2cf508d3ada26206ULL, 0xb6101c2da3c33057ULL, 0xb3f47496ae3a36a1ULL, 0x626b57547b108392ULL,
    0xc1d2363299e41531ULL, 0x667cc1923f1ad944ULL, 0x65704ffec8138825ULL, 0x24f280d1c28949a6ULL,
    0xc2ca1cedfaf8876bULL, 0xc2164bfc9f042196ULL, 0xa16e9c9368b1d623ULL, 0x49fb169c8b5114fdULL,
    0x9f3143f8df074c46ULL, 0xc6fdaf2412cc86b3ULL, 0x7eaf49d10a52098fULL, 0x1cf313559d292f9aULL,
    0xc44a30dda2f41f12ULL, 0x36fae98943a71ed0ULL, 0x318fb34c73f0bce6ULL, 0xa27abf3670a7e980ULL,
    0xb4bcc0db243c6d75ULL, 0x23f8d852fdb71513ULL, 0x8f035f4da67d8a08ULL, 0xd89cd0e5b7e8f148ULL,
    0xf6f4e6bcf7a644eeULL, 0xaec59ad80f1837f2ULL, 0xc3b2f6154b6694e0ULL, 0x9d199062b7bbb3a8ULL,
};

TEST(SipHash13, MatchesThePublishedVectors) {
    // The sixteen key bytes are read as two little-endian words, so bytes 00 to 07 become
    // 0x0706050403020100.
    const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    std::string message;
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(siphash13(message, k0, k1), kVectors[i]) << "length " << i;
        // The byte is added after the check, so round i hashes exactly i bytes. Lengths 0 to 63
        // cover every remainder modulo eight, and so each size of the last partial word.
        message.push_back(static_cast<char>(i));
    }
}

TEST(SipHash13, ZeroKeys) {
    EXPECT_EQ(siphash13(""), 0xd1fba762150c532cULL);
}

TEST(TextFingerprint, IsZeroKeySipHashOfTheTextAndOneFFByte) {
    EXPECT_EQ(text_fingerprint(""), "30406ea523c53def");
    // The same digits as for the empty text above, which is hashed as the single byte FF.
    EXPECT_EQ(siphash13("\xFF"), 0x30406ea523c53defULL);
    EXPECT_EQ(text_fingerprint("hello\n"), "8788908c95725b25");
    // The terminator makes the two texts differ in more than length.
    EXPECT_EQ(text_fingerprint("hello\n\n"), "93079fb9f99f0cec");
    // The length is given because a string built from the bare literal would stop at the NUL and
    // hold just "a".
    const std::string with_nul("a\0b", 3);
    std::string bytes = with_nul;
    bytes.push_back('\xFF');
    EXPECT_EQ(text_fingerprint(with_nul), fmt::format("{:016x}", siphash13(bytes)));
}

// Without padding to sixteen digits, the two leading zeros would be lost and the text would be
// fourteen characters long.
TEST(TextFingerprint, KeepsLeadingZeros) {
    // "255" is a text whose hash has its high byte zero.
    EXPECT_EQ(text_fingerprint("255"), "001f6805d9ec84c7");
}

}  // namespace
}  // namespace wrenlock
