#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace wrenlock {

// Results, settings files and service answers keep their member order.
using Json = nlohmann::ordered_json;

struct JsonReadOptions {
    bool refuse_duplicate_keys = true;
    std::size_t max_depth = 512;
};

// Parses a whole JSON text. Refuses duplicate object keys and nesting deeper than the limit;
// numbers keep their written kind (1.0 stays a float, never an integer).
std::expected<Json, std::string> parse_json_strict(std::string_view text,
                                                   JsonReadOptions options = {});

// The values and the acceptance of parse_json_strict (same grammar, UTF-8 and surrogate checks,
// number kinds, duplicate-key rule, depth limit and leading byte-order mark) without its error
// text, several times faster: for service answers of megabytes, where the reason of a refusal is
// not shown.
std::optional<Json> parse_json_quick(std::string_view text, JsonReadOptions options = {});

// Serialises without ever throwing: invalid UTF-8 in strings is replaced by U+FFFD.
std::string dump_json(const Json& value, int indent = -1);

// The reader's description of a value, as used in mismatch texts: "string \"x\"", "integer `5`"...
std::string describe_json_value(const Json& value);

// "invalid type: <value>, expected <what>"
std::string json_type_mismatch(const Json& value, std::string_view expected);

// Reads an unsigned whole number that fits in `bits` bits.
std::expected<std::uint64_t, std::string> read_json_unsigned(const Json& value, int bits);
// Reads a signed whole number that fits in `bits` bits.
std::expected<std::int64_t, std::string> read_json_signed(const Json& value, int bits);

// Member access that never throws; nullptr when absent or when `object` is not an object.
const Json* json_member(const Json& object, std::string_view key);
// Text of a string member, or nothing.
std::optional<std::string> json_string_member(const Json& object, std::string_view key);

}  // namespace wrenlock
