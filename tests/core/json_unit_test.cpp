/*
 * Checks the JSON readers and the small helpers around them. The strict reader is tested by itself
 * first, for duplicate keys, depth, order and number widths, and then serves as the reference:
 * expect_same_reading gives one text to the strict reader, the quick reader and JsonDocument, and
 * demands the same acceptance and the same values. Hand-picked cases, a large object and seeded
 * random texts all go through that one function. The last tests cover lookups, on document views
 * and on parsed trees.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/json_document.hpp"

namespace wrenlock {
namespace {

TEST(ParseJsonStrict, RefusesDuplicateKeysAtAnyDepth) {
    EXPECT_FALSE(parse_json_strict(R"({"a":1,"a":2})"));
    // The repeated key sits inside an object in an array in an object, and its two values are
    // equal: a repeat is refused even when it changes nothing.
    EXPECT_FALSE(parse_json_strict(R"({"x":{"a":1,"b":[{"k":1,"k":1}]}})"));
    const auto err = parse_json_strict(R"({"path":"a","path":"b"})");
    ASSERT_FALSE(err);
    // The message must name the repeated key.
    EXPECT_NE(err.error().find("path"), std::string::npos);
    // The same key in sibling objects is fine.
    EXPECT_TRUE(parse_json_strict(R"([{"a":1},{"a":2}])"));
}

TEST(ParseJsonStrict, DepthLimit) {
    auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    // The limit is inclusive and defaults to 512. An empty innermost array counts as a level, so
    // nested(3), which is [[[]]], passes with a limit of 3 and nested(4) doesn't.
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
        // The parse result is dereferenced unchecked, so these helpers may only be given valid
        // JSON.
        return read_json_unsigned(*parse_json_strict(text), bits);
    };
    auto s = [](const char* text, int bits) {
        return read_json_signed(*parse_json_strict(text), bits);
    };
    EXPECT_EQ(u("255", 8).value(), 255u);
    // bits sets the range: 8 allows 0 to 255, so 256 is the first value refused.
    EXPECT_FALSE(u("256", 8));
    EXPECT_EQ(u("4294967295", 32).value(), 4294967295u);
    EXPECT_FALSE(u("4294967296", 32));
    EXPECT_EQ(u("18446744073709551615", 64).value(), 18446744073709551615ull);
    EXPECT_FALSE(u("-1", 32));
    EXPECT_FALSE(u("1.0", 32));
    // A fraction or an exponent makes the number a float, so 1e2 is refused although its value is
    // the whole number 100.
    EXPECT_FALSE(u("1e2", 32));
    EXPECT_FALSE(u("\"1\"", 32));
    EXPECT_FALSE(u("true", 32));
    EXPECT_FALSE(u("null", 32));
    EXPECT_EQ(s("-2147483648", 32).value(), -2147483648LL);
    EXPECT_FALSE(s("-2147483649", 32));
    EXPECT_FALSE(s("2147483648", 32));
    EXPECT_EQ(s("9223372036854775807", 64).value(), 9223372036854775807LL);
    // This is 2 to the power 63, one above the signed maximum. It still fits an unsigned 64-bit
    // number, so parsing succeeds and the refusal comes from the signed range check.
    EXPECT_FALSE(s("9223372036854775808", 64));
    EXPECT_FALSE(s("-0.5", 32));
}

TEST(ReadJsonNumbers, DescribesTheMismatch) {
    // A wrong kind of value is reported as "invalid type", while an integer outside the range is
    // reported as "invalid value".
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
    // The literal is split because a hex escape takes every hex digit after it, and the b would
    // otherwise become part of the escape.
    j["text"] = std::string(
        "a\xFF"
        "b");
    EXPECT_EQ(dump_json(j),
              "{\"text\":\"a\xEF\xBF\xBD"
              "b\"}");
}

// Same kinds, same values (floats bit for bit), same member order.
bool same_json(const Json& a, const Json& b) {
    // The kinds are compared first because the library's == compares numbers by value across
    // kinds, so 1 and 1.0 would pass as equal.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Json::value_t::number_float: {
            const double x = a.get<double>(), y = b.get<double>();
            // Comparing the bytes tells -0.0 from 0.0, which == treats as equal.
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        case Json::value_t::array:
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!same_json(a[i], b[i])) return false;
            return true;
        case Json::value_t::object: {
            if (a.size() != b.size()) return false;
            auto j = b.begin();
            // Both objects are walked in step, so the same members in another order count as
            // different. The equal sizes checked above keep j from running past the end.
            for (auto i = a.begin(); i != a.end(); ++i, ++j)
                if (i.key() != j.key() || !same_json(i.value(), j.value())) return false;
            return true;
        }
        default:
            return a == b;
    }
}

// The quick reader against the library's, on one text, under both duplicate-key rules.
void expect_same_reading(const std::string& text) {
    for (const bool refuse : {true, false}) {
        // A depth of 4 lets short texts reach the limit and go over it.
        const JsonReadOptions options{.refuse_duplicate_keys = refuse, .max_depth = 4};
        const auto strict = parse_json_strict(text, options);
        const auto quick = parse_json_quick(text, options);
        // This must stop the function on a mismatch, since the code below dereferences both
        // results once strict has succeeded.
        ASSERT_EQ(strict.has_value(), quick.has_value())
            << "refuse " << refuse << " on: " << text << "\n"
            << (strict ? "" : strict.error());
        if (strict) {
            EXPECT_TRUE(same_json(*strict, *quick)) << text;
        }
        // JsonDocument::read takes a depth but no rule for duplicate keys, so it is compared only
        // with the reading that accepts them.
        if (!refuse) {
            const auto document = JsonDocument::read(text, options.max_depth);
            ASSERT_EQ(strict.has_value(), document.has_value()) << "document on: " << text;
            if (strict) {
                EXPECT_TRUE(same_json(*strict, document->root().to_json())) << text;
            }
        }
    }
}

TEST(ParseJsonQuick, ReadsAndRefusesExactlyAsTheStrictReader) {
    const char* cases[] = {
        // grammar and white space
        "",
        " ",
        "1",
        " 1 ",
        "\t\r\n[ ]\n",
        "[1,]",
        "[,1]",
        "{,}",
        "{\"a\"}",
        "{\"a\":}",
        "{\"a\":1,}",
        "{\"a\" : 1 , \"b\":[ ] }",
        "{1:2}",
        "{'a':1}",
        "[1 2]",
        "[1]]",
        "[[1]",
        "1 2",
        "\"a\" x",
        "[1]\x00",
        "\x00",
        "\v1",
        "\f1",
        // literals
        "true",
        "false",
        "null",
        "tru",
        "truex",
        "nul",
        "[true,false,null]",
        "True",
        "NaN",
        "Infinity",
        "-Infinity",
        // numbers: kinds, bounds, forms
        "0",
        "-0",
        "01",
        "-01",
        "1.",
        ".5",
        "1.5",
        "-0.0",
        "1e5",
        "1E+5",
        "1e-5",
        "1e",
        "1e+",
        "+1",
        "-",
        "--1",
        "0x10",
        "1.5e3",
        "2.50",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "9223372036854775808",
        "1e308",
        "1e309",
        "-1e309",
        "1e-400",
        "-1e-400",
        "123456789012345678901234567890",
        "4.9e-324",
        "[-]",
        "[1e]",
        // strings: escapes, controls, UTF-8
        "\"\"",
        "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"",
        "\"\\x\"",
        "\"\\u0041\"",
        "\"\\u00e9\\u00C9\"",
        "\"\\u0000\"",
        "\"\\u12\"",
        "\"\\u12G4\"",
        "\"\\ud83d\\ude00\"",
        "\"\\ud83d\"",
        "\"\\ud83dx\"",
        "\"\\ud83d\\u0041\"",
        "\"\\ude00\"",
        "\"\\udbff\\udfff\"",
        "\"a\tb\"",
        "\"a\nb\"",
        "\"\x1f\"",
        "\"\x7f\"",
        "\"\xc3\xa9\"",
        "\"\xc3\"",
        "\"\xc0\xaf\"",
        "\"\xc1\xbf\"",
        "\"\xe0\x80\x80\"",
        "\"\xe0\xa0\x80\"",
        "\"\xed\xa0\x80\"",
        "\"\xed\x9f\xbf\"",
        "\"\xef\xbf\xbf\"",
        "\"\xf0\x8f\xbf\xbf\"",
        "\"\xf0\x90\x80\x80\"",
        "\"\xf4\x8f\xbf\xbf\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xf5\x80\x80\x80\"",
        "\"\xff\"",
        "\"\x80\"",
        "\"\xe2\x82\"",
        "\"abc",
        "\"\\",
        // byte-order mark
        "\xEF\xBB\xBF{}",
        "\xEF\xBB\xBF",
        "\xEF\xBB"
        "{}",
        " \xEF\xBB\xBF{}",
        "\xEF\xBB\xBF\xEF\xBB\xBF"
        "1",
        // duplicate keys: first place, last value
        "{\"a\":1,\"b\":2,\"a\":3}",
        "{\"a\":{\"x\":1},\"a\":[2]}",
        "[{\"k\":1},{\"k\":2}]",
        // depth, at the limit of 4 and over it
        "[[[[]]]]",
        "[[[[[]]]]]",
        "{\"a\":{\"b\":{\"c\":{}}}}",
        "{\"a\":{\"b\":{\"c\":{\"d\":1}}}}",
        "[[[[1]],[[2]]]]",
    };
    for (const char* text : cases) expect_same_reading(text);
    // NUL bytes inside the text, which a C string cannot hold: after a whole value the library
    // takes one for the end of the text, anywhere else it is refused.
    for (const std::string_view text :
         {std::string_view("\"a\0b\"", 5), std::string_view("[1,\0]", 5),
          std::string_view("[1]\0garbage", 11), std::string_view("12\0", 3),
          std::string_view("1 \0 x", 5), std::string_view("[1\0]", 4),
          std::string_view("tr\0ue", 5), std::string_view("{\"a\"\0:1}", 8)})
        expect_same_reading(std::string(text));
}

TEST(ParseJsonQuick, ManyMembersAndDuplicatesPastTheKeyIndex) {
    std::string text = "{";
    // Forty distinct keys come first, then k3 and k39 again and a new k40. With duplicates refused
    // both readers must fail; with duplicates allowed they must agree on 41 members, with k3 still
    // in fourth place but holding "again".
    for (int i = 0; i < 40; ++i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k3\":\"again\",\"k39\":null,\"k40\":1}";
    expect_same_reading(text);
}

// Random documents of every value kind, then damaged copies of them (a byte changed, dropped or
// doubled): both readers accept the same ones and read them to the same values.
TEST(ParseJsonQuick, AgreesWithTheStrictReaderOnRandomAndDamagedTexts) {
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing text
    // comes up again on the next run.
    std::mt19937 random(7);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::vector<std::string> atoms = {"0",
                                            "-12",
                                            "3.25",
                                            "1e3",
                                            "18446744073709551616",
                                            "true",
                                            "false",
                                            "null",
                                            "\"\"",
                                            "\"caf\xc3\xa9\"",
                                            "\"\\u00e9\\n\\\"\"",
                                            "\"\\ud83d\\ude00\xf0\x9f\x98\x80\"",
                                            "-0.0"};
    // The lambda is held in a std::function so that it can call itself by name.
    std::function<std::string(int)> build = [&](int depth) -> std::string {
        // Past depth 4 only atoms are made, which ends the recursion. A start at depth 0 can nest
        // five containers, at depths 0 to 4, one more than the readers' limit of 4; a start at 1
        // or 2 stays within it.
        const int kind = depth > 4 ? 0 : pick(3);
        if (kind == 0) return atoms[static_cast<std::size_t>(pick(static_cast<int>(atoms.size())))];
        std::string out(1, kind == 1 ? '[' : '{');
        const int n = pick(5);
        for (int i = 0; i < n; ++i) {
            if (i) out += pick(4) == 0 ? " , " : ",";
            // Only the keys a, b and c are used, so repeats are common, and an object with four
            // members is certain to have one.
            if (kind == 2) out += "\"" + std::string(1, static_cast<char>('a' + pick(3))) + "\":";
            out += build(depth + 1);
        }
        return out + (kind == 1 ? ']' : '}');
    };
    for (int round = 0; round < 400; ++round) {
        const std::string text = build(pick(3));
        expect_same_reading(text);
        // Each damaged copy starts from the intact text, so every bad text is a single edit away
        // from a valid or merely too deep or key-repeating one.
        for (int damage = 0; damage < 8 && !text.empty(); ++damage) {
            std::string bad = text;
            const auto at = static_cast<std::size_t>(pick(static_cast<int>(bad.size())));
            switch (pick(3)) {
                case 0:
                    // The cast keeps the low byte, so any byte value can appear, NUL and broken
                    // UTF-8 included.
                    bad[at] = static_cast<char>(random());
                    break;
                case 1:
                    bad.erase(at, 1);
                    break;
                default:
                    bad.insert(at, 1, bad[at]);
                    break;
            }
            expect_same_reading(bad);
        }
    }
}

// What the readers of service answers rely on beyond the tree's values: lookups by key and
// index, strings read in place or decoded, and views that outlive a move of their document.
TEST(JsonDocument, LooksUpMembersAsTheTreeDoes) {
    auto read = JsonDocument::read(
        R"({"a":1,"\u0062":"x\u00e9\n","a":{"k":[true,null,-0,1.0,"s"]},"c":"plain","":2})");
    ASSERT_TRUE(read);
    // The document is moved before the lookups, so everything below runs on the object that was
    // moved to.
    const JsonDocument document = std::move(*read);
    const JsonView root = document.root();
    // The size counts members as written: a, b, a, c and the empty key make 5, although only four
    // keys are distinct.
    EXPECT_EQ(root.size(), 5u);
    // A repeated key gives its last value; an escaped key matches its decoded text.
    ASSERT_TRUE(root.member("a") && root.member("a")->is_object());
    std::string scratch;
    ASSERT_TRUE(root.member("b"));
    // scratch is shared by the text() calls, so each result is compared before the next call can
    // reuse the buffer.
    EXPECT_EQ(root.member("b")->text(scratch), "x\xc3\xa9\n");
    EXPECT_EQ(root.member("c")->text(scratch), "plain");
    EXPECT_EQ(root.member("")->unsigned_value(), 2u);
    EXPECT_FALSE(root.member("d"));
    // Looking up a member on a string gives an empty result and not an error, so lookups can be
    // chained after one check.
    EXPECT_FALSE(root.member("c")->member("c"));

    const JsonView list = *root.member("a")->member("k");
    EXPECT_EQ(list.size(), 5u);
    // -0 is read as a signed integer and 1.0 as a float: the written form decides the kind, not
    // the value.
    const JsonKind kinds[] = {JsonKind::Boolean, JsonKind::Null, JsonKind::Signed, JsonKind::Float,
                              JsonKind::String};
    std::size_t i = 0;
    for (const JsonView item : list.elements()) EXPECT_EQ(item.kind(), kinds[i++]);
    // Without this check, a walk that stopped early would pass, since the loop only compares the
    // items it reaches.
    EXPECT_EQ(i, 5u);
    EXPECT_TRUE(list.element(0)->boolean());
    EXPECT_EQ(list.element(4)->text(scratch), "s");
    EXPECT_FALSE(list.element(5));
    // An object has no elements, so the range is empty even though its size is 5.
    EXPECT_TRUE(root.elements().empty());
    EXPECT_TRUE(list.element(2)->is_number_integer());
    EXPECT_FALSE(list.element(2)->is_number_unsigned());
}

TEST(JsonMember, NeverThrows) {
    const auto j = *parse_json_strict(R"({"a":"x","b":2})");
    EXPECT_EQ(json_member(j, "a")->get<std::string>(), "x");
    EXPECT_EQ(json_member(j, "c"), nullptr);
    // A value that isn't an object gives a null pointer, just as a missing key does.
    EXPECT_EQ(json_member(Json::array(), "a"), nullptr);
    EXPECT_EQ(json_string_member(j, "a"), "x");
    // The key exists but holds a number. It isn't converted to text: the caller gets no value.
    EXPECT_EQ(json_string_member(j, "b"), std::nullopt);
}

}  // namespace
}  // namespace wrenlock
