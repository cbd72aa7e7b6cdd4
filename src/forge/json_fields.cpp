/*
 * Reads optional fields out of JSON answers, giving nothing instead of an error when a value is
 * missing or has the wrong type. The `_field` functions resolve a pointer and the `_value`
 * functions take a value already found; both pass it to the shared helpers in the anonymous
 * namespace. Those helpers take a pointer that may be null, so `Json` trees and `JsonView`
 * documents follow the same rules.
 */
#include "forge/json_fields.hpp"

#include "core/text.hpp"
#include "domain/forge_validators.hpp"

namespace wrenlock {

namespace {

// The same rules over a tree and over a document: `found` is what the pointer led to, or null.
template <class Value>
std::optional<std::string_view> text_view_of(const Value* found, std::string& scratch) {
    // The result is a trimmed view, not a copy: "  ab " gives "ab", and a string of white space
    // alone gives nothing. It may point into `scratch`, which therefore has to outlive it.
    if (found == nullptr || !found->is_string()) return std::nullopt;
    const std::string_view text = trim_unicode(json_text(*found, scratch));
    if (text.empty()) return std::nullopt;
    return text;
}

// Copies the view into an owned string because `scratch` dies when this function returns.
template <class Value>
std::optional<std::string> text_of(const Value* found) {
    std::string scratch;
    const auto text = text_view_of(found, scratch);
    if (!text) return std::nullopt;
    return std::string(*text);
}

std::optional<std::uint64_t> unsigned_of(const Json* found) {
    if (found == nullptr) return std::nullopt;
    // Unsigned is tested first since `is_number_integer` is true for unsigned values too, and one
    // such as 9223372036854775808 does not fit the signed read below. The signed branch accepts 0
    // and up and rejects -1; 3.0 is a float and matches neither test.
    if (found->is_number_unsigned()) return found->get<std::uint64_t>();
    if (found->is_number_integer()) {
        const auto number = found->get<std::int64_t>();
        if (number >= 0) return static_cast<std::uint64_t>(number);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> unsigned_of(const JsonView* found) {
    if (found == nullptr) return std::nullopt;
    if (found->is_number_unsigned()) return found->unsigned_value();
    if (found->is_number_integer() && found->signed_value() >= 0) {
        return static_cast<std::uint64_t>(found->signed_value());
    }
    return std::nullopt;
}

// This pair of overloads hides the different accessors of the two types, so `boolean_of` can be
// one template. Both expect the caller to have checked that the value is a boolean.
bool boolean_of_value(const Json& value) {
    return value.get<bool>();
}
bool boolean_of_value(JsonView value) {
    return value.boolean();
}

template <class Value>
std::optional<bool> boolean_of(const Value* found) {
    if (found == nullptr || !found->is_boolean()) return std::nullopt;
    return boolean_of_value(*found);
}

std::optional<std::string> https_only(std::optional<std::string> text) {
    if (!text || !text->starts_with("https://")) return std::nullopt;
    return text;
}

// The pointer leads into the caller's optional and is valid only as long as that optional. Callers
// here pass it straight on within one expression, where even a temporary is still alive.
const JsonView* found_at(const std::optional<JsonView>& found) {
    return found ? &*found : nullptr;
}

}  // namespace

std::optional<std::string> text_value(const Json* found) {
    return text_of(found);
}
std::optional<std::string> text_value(const std::optional<JsonView>& found) {
    return text_of(found_at(found));
}
std::optional<std::uint64_t> unsigned_value(const Json* found) {
    return unsigned_of(found);
}
std::optional<std::uint64_t> unsigned_value(const std::optional<JsonView>& found) {
    return unsigned_of(found_at(found));
}
const Json& array_value(const Json* found) {
    // Static, so the returned reference stays valid after the call and callers can loop over it
    // without a null check.
    static const Json empty = Json::array();
    if (found == nullptr || !found->is_array()) return empty;
    return *found;
}
JsonElements array_value(const std::optional<JsonView>& found) {
    // There is no array test here, unlike the tree version; a value of another kind relies on
    // `elements()` to give nothing.
    return found ? found->elements() : JsonElements{};
}
std::optional<bool> boolean_value(const Json* found) {
    return boolean_of(found);
}
std::optional<bool> boolean_value(const std::optional<JsonView>& found) {
    return boolean_of(found_at(found));
}
std::optional<std::string> https_value(const Json* found) {
    return https_only(text_of(found));
}
std::optional<std::string> https_value(const std::optional<JsonView>& found) {
    return https_only(text_of(found_at(found)));
}

// Avoids the copy that `text_value` makes. Reusing `scratch` for another read can overwrite the
// text an earlier view points to.
std::optional<std::string_view> text_view(const Json* found, std::string& scratch) {
    return text_view_of(found, scratch);
}
std::optional<std::string_view> text_view(const std::optional<JsonView>& found,
                                          std::string& scratch) {
    return text_view_of(found_at(found), scratch);
}

std::optional<std::string> text_field(const Json& value, std::string_view pointer) {
    return text_of(value_at_pointer(value, pointer));
}

std::optional<std::string> text_field(JsonView value, std::string_view pointer) {
    // The optional from `value_at_pointer` is a temporary that lasts until the end of this
    // statement; `text_of` has made its own copy by then.
    return text_of(found_at(value_at_pointer(value, pointer)));
}

std::optional<std::uint64_t> unsigned_field(const Json& value, std::string_view pointer) {
    return unsigned_of(value_at_pointer(value, pointer));
}

std::optional<std::uint64_t> unsigned_field(JsonView value, std::string_view pointer) {
    return unsigned_of(found_at(value_at_pointer(value, pointer)));
}

std::optional<bool> boolean_field(const Json& value, std::string_view pointer) {
    return boolean_of(value_at_pointer(value, pointer));
}

std::optional<bool> boolean_field(JsonView value, std::string_view pointer) {
    return boolean_of(found_at(value_at_pointer(value, pointer)));
}

std::optional<std::string> https_field(const Json& value, std::string_view pointer) {
    return https_only(text_field(value, pointer));
}

std::optional<std::string> https_field(JsonView value, std::string_view pointer) {
    return https_only(text_field(value, pointer));
}

// The reference may lead into `value`, so `value` must outlive it; a temporary argument would
// leave it dangling.
const Json& array_field(const Json& value, std::string_view pointer) {
    return array_value(value_at_pointer(value, pointer));
}

JsonElements array_field(JsonView value, std::string_view pointer) {
    return array_value(value_at_pointer(value, pointer));
}

}  // namespace wrenlock
