/*
 * Checks that two ways of reading a service's JSON answer agree: the parsed tree from
 * parse_service_json and the views from JsonDocument. A fixed set of pointers is built once, then
 * a helper reads a text both ways and compares what the field readers, the single lookup and the
 * batched lookup return for those pointers. The test feeds that helper handwritten documents
 * first, then random ones, along with a copy of each random text that has lost one byte. Neither
 * reader has expected values written down, so a mistake shared by both would pass unseen.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "domain/forge_validators.hpp"
#include "forge/http_client.hpp"
#include "forge/json_fields.hpp"

namespace wrenlock {
namespace {

// Every pointer of up to three tokens over the keys and indexes the documents below use,
// escaped forms and bad ones included.
std::vector<std::string> pointers() {
    // In a JSON Pointer "~1" stands for "/" and "~0" for "~", so "a~1b" names the key "a/b" and
    // "a~0b" the key "a~b". "01" is an index with a leading zero and "~2" an undefined escape.
    const std::vector<std::string> tokens = {"a", "b", "a~1b", "a~0b", "", "0", "1", "01", "~2"};
    // The empty pointer names the whole document. With 9 tokens the three rounds add 9, 81 and 729
    // pointers, 820 in all with this one.
    std::vector<std::string> out = {""};
    std::vector<std::string> level = {""};
    for (int depth = 0; depth < 3; ++depth) {
        std::vector<std::string> next;
        for (const auto& prefix : level)
            for (const auto& token : tokens) next.push_back(prefix + "/" + token);
        out.insert(out.end(), next.begin(), next.end());
        level = std::move(next);
    }
    return out;
}

// The fields read from the document are those read from the tree of the same answer.
void expect_same_fields(const std::string& text, const std::vector<std::string>& all) {
    // The text must outlive the views read from the document, so both readers work on the caller's
    // string for the whole comparison.
    const auto tree = parse_service_json(text);
    const auto document = JsonDocument::read(text);
    // Both readers must accept or both refuse. A damaged text refused by both ends at the return
    // below, and a mismatch here leaves this helper but not the calling test.
    ASSERT_EQ(tree.has_value(), document.has_value()) << text;
    if (!tree) return;
    const JsonView root = document->root();
    for (const auto& pointer : all) {
        SCOPED_TRACE(text + " at " + pointer);
        EXPECT_EQ(text_field(*tree, pointer), text_field(root, pointer));
        EXPECT_EQ(unsigned_field(*tree, pointer), unsigned_field(root, pointer));
        EXPECT_EQ(boolean_field(*tree, pointer), boolean_field(root, pointer));
        EXPECT_EQ(https_field(*tree, pointer), https_field(root, pointer));
        EXPECT_EQ(timestamp_at(*tree, pointer), timestamp_at(root, pointer));
        const Json* found = value_at_pointer(*tree, pointer);
        const auto view = value_at_pointer(root, pointer);
        ASSERT_EQ(found != nullptr, view.has_value());
        if (found != nullptr) {
            EXPECT_EQ(*found, view->to_json());
        }
        // Views are turned into Json so that the two lists compare by value, in order. A pointer
        // that leads to no array must still give equal lists on both sides.
        std::vector<Json> elements;
        for (const JsonView item : array_field(root, pointer)) elements.push_back(item.to_json());
        const Json& list = array_field(*tree, pointer);
        EXPECT_EQ(std::vector<Json>(list.begin(), list.end()), elements);
    }
    // Several pointers at once, a repeat among them, in batches smaller and larger than one walk
    // matches together: each leads where it leads alone.
    for (const std::size_t size : {1, 5, 20}) {
        for (std::size_t start = 0; start < all.size(); start += size) {
            // The batch holds views into the strings of the pointer list, which stays unchanged
            // while the batch is in use.
            std::vector<std::string_view> batch(
                all.begin() + static_cast<std::ptrdiff_t>(start),
                all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), start + size)));
            // The repeat makes the real batch sizes 2, 6 and 21, and checks that one place can
            // fill two result slots.
            batch.push_back(batch.front());
            std::vector<const Json*> in_tree(batch.size());
            std::vector<std::optional<JsonView>> in_view(batch.size());
            values_at_pointers(*tree, batch, in_tree);
            values_at_pointers(root, batch, in_view);
            for (std::size_t i = 0; i < batch.size(); ++i) {
                SCOPED_TRACE(text + " at " + std::string(batch[i]) + " among " +
                             std::to_string(batch.size()));
                // Compares addresses, so the batch must reach the very same node of the tree; an
                // equal value elsewhere would not do.
                EXPECT_EQ(in_tree[i], value_at_pointer(*tree, batch[i]));
                const auto alone = value_at_pointer(root, batch[i]);
                ASSERT_EQ(in_view[i].has_value(), alone.has_value());
                if (alone) {
                    EXPECT_EQ(in_view[i]->to_json(), alone->to_json());
                }
            }
        }
    }
}

TEST(JsonFields, ReadADocumentAsTheTreeOnRandomAndDamagedAnswers) {
    const auto all = pointers();
    // Repeated keys, escaped keys and texts, blank and padded texts, each kind of number.
    for (const char* text : {
             R"({"a":{"b":" x "},"a":{"b":"y"}})",
             R"({"a":[1,2],"\u0061":"later","a~b":1,"a/b":true})",
             R"({"a":" https://h.example/x ","b":"http://h.example","":"\u00a0"})",
             R"({"a":[{"b":"2024-03-01T10:00:00Z"},{"b":" 2024-03-01T10:00:00+02:00 "}]})",
             R"({"a":-0,"b":-3,"a~b":3.0,"a/b":18446744073709551615,"":18446744073709551616})",
             R"([{"a":"x\ty"},"\u0068ttps://e",null,false,[[["deep"]]]])",
         })
        expect_same_fields(text, all);

    // The seed is fixed and the generator's sequence is set by the standard, so a failing document
    // comes back on the next run. Taking the remainder keeps that true across libraries, which a
    // standard distribution would not.
    std::mt19937 random(11);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // These are pieces of JSON source, quotes included. The doubled backslashes leave escapes for
    // the JSON readers to decode.
    const std::vector<std::string> atoms = {"0",
                                            "-0",
                                            "-7",
                                            "2.0",
                                            "18446744073709551616",
                                            "true",
                                            "false",
                                            "null",
                                            "\"\"",
                                            "\" \"",
                                            "\"x\"",
                                            "\" https://h/p \"",
                                            "\"\\u0041 b\"",
                                            "\"2024-01-02T03:04:05Z\"",
                                            "\"\xc3\xa9\\n\""};
    const std::vector<std::string> keys = {"a", "b", "a~b", "a/b", "", "\\u0061", "0"};
    std::function<std::string(int)> build = [&](int depth) -> std::string {
        // Past depth 3 an atom is forced, which ends the recursion: at most four containers nest,
        // at depths 0 to 3.
        const int kind = depth > 3 ? 0 : pick(3);
        if (kind == 0) return atoms[static_cast<std::size_t>(pick(static_cast<int>(atoms.size())))];
        std::string out(1, kind == 1 ? '[' : '{');
        const int n = pick(4);
        for (int i = 0; i < n; ++i) {
            if (i) out += ",";
            if (kind == 2)
                out += "\"" + keys[static_cast<std::size_t>(pick(static_cast<int>(keys.size())))] +
                       "\":";
            out += build(depth + 1);
        }
        return out + (kind == 1 ? ']' : '}');
    };
    for (int round = 0; round < 150; ++round) {
        const std::string text = build(0);
        expect_same_fields(text, all);
        std::string bad = text;
        // The text has at least one character, since the shortest atom is "0", so pick is not
        // called with zero. The result may still be valid, as "-7" becomes "7", and its fields are
        // then compared too.
        bad.erase(static_cast<std::size_t>(pick(static_cast<int>(bad.size()))), 1);
        expect_same_fields(bad, all);
    }
}

}  // namespace
}  // namespace wrenlock
