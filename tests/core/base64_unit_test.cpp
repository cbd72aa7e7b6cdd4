/*
 * Checks base64 in both directions with tables of cases: encoding with the padded standard
 * alphabet and the unpadded URL one, and a decoder that skips spaces, line breaks and equals signs
 * but refuses a tab or a dash.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/base64.hpp"

namespace wrenlock {
namespace {

TEST(Base64, EncodesWithAndWithoutPadding) {
    // The bytes fb ff bf split into the digits 62, 63, 62, 63, the two on which the alphabets
    // differ.
    struct Case {
        std::string bytes, standard, url;
    } cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"\xfb\xff\xbf", "+/+/", "-_-_"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.bytes), c.standard) << c.bytes;
        const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(base64url_encode({data, c.bytes.size()}), c.url) << c.bytes;
    }
}

TEST(Base64, DecodesWrappedTextAndRefusesForeignCharacters) {
    struct Case {
        const char* text;
        // nullopt means refused, which differs from the empty string that empty text decodes to.
        std::optional<std::string> bytes;
    } cases[] = {
        {"", std::string()},
        {"Zm9v", std::string("foo")},
        {"Zg==", std::string("f")},
        {"Zg", std::string("f")},
        {"Zm8=\n", std::string("fo")},
        {"Zm9v\nYmFy\r\n", std::string("foobar")},
        {"Zm 9v Y=mFy", std::string("foobar")},
        {"Zm9vY", std::string("foo")},  // a lone last digit holds no whole byte
        {"+/+/", std::string("\xfb\xff\xbf")},
        {"Zm9v-", std::nullopt},
        {"Zm\t9v", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_wrapped_base64(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace wrenlock
