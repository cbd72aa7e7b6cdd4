#include "core/json.hpp"

#include <fmt/format.h>

#include <limits>
#include <vector>

#include "core/text.hpp"

namespace wrenlock {

namespace {

class StrictSax {
  public:
    explicit StrictSax(JsonReadOptions options) : options_(options) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
    bool string(std::string& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }

    bool key(std::string& k) {
        auto& obj = *stack_.back();
        if (options_.refuse_duplicate_keys && obj.contains(k)) {
            error_ = fmt::format("duplicate field `{}`", k);
            return false;
        }
        pending_key_ = std::move(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error_ = ex.what();
        return false;
    }

    Json root;
    std::string error_;

  private:
    Json* place(Json&& v) {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        auto& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        auto& slot = top[pending_key_];
        slot = std::move(v);
        return &slot;
    }
    bool put(Json&& v) {
        place(std::move(v));
        return true;
    }
    bool open(Json&& v) {
        if (stack_.size() >= options_.max_depth) {
            error_ = "recursion limit exceeded";
            return false;
        }
        stack_.push_back(place(std::move(v)));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    JsonReadOptions options_;
    std::vector<Json*> stack_;
    std::string pending_key_;
};

}  // namespace

std::expected<Json, std::string> parse_json_strict(std::string_view text, JsonReadOptions options) {
    StrictSax sax(options);
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json,
                             true);
    } catch (const std::exception& ex) {
        return std::unexpected(std::string(ex.what()));
    }
    if (!ok) return std::unexpected(sax.error_.empty() ? std::string("invalid JSON") : sax.error_);
    return std::move(sax.root);
}

std::string dump_json(const Json& value, int indent) {
    try {
        return value.dump(indent, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception&) {
        return "null";
    }
}

std::string describe_json_value(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", v.get<bool>());
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", v.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", dump_json(v));
        case Json::value_t::string:
            return fmt::format("string {}", dump_json(v));
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        case Json::value_t::binary:
            return "byte array";
        default:
            return "value";
    }
}

std::string json_type_mismatch(const Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

std::expected<std::uint64_t, std::string> read_json_unsigned(const Json& v, int bits) {
    const std::uint64_t max =
        bits >= 64 ? std::numeric_limits<std::uint64_t>::max() : ((std::uint64_t{1} << bits) - 1);
    const auto expected = fmt::format("u{}", bits);
    if (v.is_number_unsigned()) {
        const auto x = v.get<std::uint64_t>();
        if (x > max)
            return std::unexpected(
                fmt::format("invalid value: integer `{}`, expected {}", x, expected));
        return x;
    }
    if (v.is_number_integer()) {
        const auto x = v.get<std::int64_t>();
        if (x < 0 || static_cast<std::uint64_t>(x) > max)
            return std::unexpected(
                fmt::format("invalid value: integer `{}`, expected {}", x, expected));
        return static_cast<std::uint64_t>(x);
    }
    return std::unexpected(json_type_mismatch(v, expected));
}

std::expected<std::int64_t, std::string> read_json_signed(const Json& v, int bits) {
    const std::int64_t max = bits >= 64 ? std::numeric_limits<std::int64_t>::max()
                                        : ((std::int64_t{1} << (bits - 1)) - 1);
    const std::int64_t min = -max - 1;
    const auto expected = fmt::format("i{}", bits);
    if (v.is_number_unsigned()) {
        const auto x = v.get<std::uint64_t>();
        if (x > static_cast<std::uint64_t>(max))
            return std::unexpected(
                fmt::format("invalid value: integer `{}`, expected {}", x, expected));
        return static_cast<std::int64_t>(x);
    }
    if (v.is_number_integer()) {
        const auto x = v.get<std::int64_t>();
        if (x < min || x > max)
            return std::unexpected(
                fmt::format("invalid value: integer `{}`, expected {}", x, expected));
        return x;
    }
    return std::unexpected(json_type_mismatch(v, expected));
}

const Json* json_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end()) return nullptr;
    return &*it;
}

std::optional<std::string> json_string_member(const Json& object, std::string_view key) {
    const auto* m = json_member(object, key);
    if (!m || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}

}  // namespace wrenlock
