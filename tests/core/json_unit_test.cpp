#include <gtest/gtest.h>

#include <string>

#include "core/json.hpp"

namespace wrenlock {
namespace {

TEST(ParseJsonStrict, RefusesDuplicateKeysAtAnyDepth) {
    EXPECT_FALSE(parse_json_strict(R"({"a":1,"a":2})"));
    EXPECT_FALSE(parse_json_strict(R"({"x":{"a":1,"b":[{"k":1,"k":1}]}})"));
    const auto err = parse_json_strict(R"({"path":"a","path":"b"})");
    ASSERT_FALSE(err);
    EXPECT_NE(err.error().find("path"), std::string::npos);
    // The same key in sibling objects is fine.
    EXPECT_TRUE(parse_json_strict(R"([{"a":1},{"a":2}])"));
}

TEST(ParseJsonStrict, DepthLimit) {
    auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    EXPECT_TRUE(parse_json_strict(nested(512)));
    EXPECT_FALSE(parse_json_strict(nested(513)));
    EXPECT_TRUE(parse_json_strict(nested(3), {true, 3}));
    EXPECT_FALSE(parse_json_strict(nested(4), {true, 3}));
}

TEST(ParseJsonStrict, KeepsOrderAndRefusesGarbage) {
    const auto j = parse_json_strict(R"({"z":1,"a":2,"m":3})");
    ASSERT_TRUE(j);
    EXPECT_EQ(dump_json(*j), R"({"z":1,"a":2,"m":3})");
    for (const char* bad : {"", "{", "{\"a\":1} x", "[1,]", "{'a':1}", "\"\xC3\"", "NaN"})
        EXPECT_FALSE(parse_json_strict(bad)) << bad;
}

TEST(ReadJsonNumbers, ExactWidthsAndNoFloatForAnInteger) {
    auto u = [](const char* text, int bits) {
        return read_json_unsigned(*parse_json_strict(text), bits);
    };
    auto s = [](const char* text, int bits) {
        return read_json_signed(*parse_json_strict(text), bits);
    };
    EXPECT_EQ(u("255", 8).value(), 255u);
    EXPECT_FALSE(u("256", 8));
    EXPECT_EQ(u("4294967295", 32).value(), 4294967295u);
    EXPECT_FALSE(u("4294967296", 32));
    EXPECT_EQ(u("18446744073709551615", 64).value(), 18446744073709551615ull);
    EXPECT_FALSE(u("-1", 32));
    EXPECT_FALSE(u("1.0", 32));
    EXPECT_FALSE(u("1e2", 32));
    EXPECT_FALSE(u("\"1\"", 32));
    EXPECT_FALSE(u("true", 32));
    EXPECT_FALSE(u("null", 32));
    EXPECT_EQ(s("-2147483648", 32).value(), -2147483648LL);
    EXPECT_FALSE(s("-2147483649", 32));
    EXPECT_FALSE(s("2147483648", 32));
    EXPECT_EQ(s("9223372036854775807", 64).value(), 9223372036854775807LL);
    EXPECT_FALSE(s("9223372036854775808", 64));
    EXPECT_FALSE(s("-0.5", 32));
}

TEST(ReadJsonNumbers, DescribesTheMismatch) {
    EXPECT_EQ(read_json_unsigned(*parse_json_strict("1.0"), 32).error(),
              "invalid type: floating point `1.0`, expected u32");
    EXPECT_EQ(read_json_unsigned(*parse_json_strict("-3"), 32).error(),
              "invalid value: integer `-3`, expected u32");
    EXPECT_EQ(json_type_mismatch(Json("x"), "a boolean"),
              "invalid type: string \"x\", expected a boolean");
    EXPECT_EQ(json_type_mismatch(Json(nullptr), "a string"),
              "invalid type: null, expected a string");
}

TEST(DumpJson, ReplacesInvalidUtf8InsteadOfThrowing) {
    Json j = Json::object();
    j["text"] = std::string(
        "a\xFF"
        "b");
    EXPECT_EQ(dump_json(j),
              "{\"text\":\"a\xEF\xBF\xBD"
              "b\"}");
}

TEST(JsonMember, NeverThrows) {
    const auto j = *parse_json_strict(R"({"a":"x","b":2})");
    EXPECT_EQ(json_member(j, "a")->get<std::string>(), "x");
    EXPECT_EQ(json_member(j, "c"), nullptr);
    EXPECT_EQ(json_member(Json::array(), "a"), nullptr);
    EXPECT_EQ(json_string_member(j, "a"), "x");
    EXPECT_EQ(json_string_member(j, "b"), std::nullopt);
}

}  // namespace
}  // namespace wrenlock
