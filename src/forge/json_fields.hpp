#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/json_document.hpp"

namespace wrenlock {

// How the REST clients read fields of a service answer. A pointer is an RFC 6901 JSON pointer
// ("/source/branch/name"); a missing or ill-typed field is never an error, only absent. Each
// reads a tree (Json) or a document (JsonView) by the same rules.

// The string at the pointer, trimmed of Unicode white space; absent when not a string or blank.
std::optional<std::string> text_field(const Json& value, std::string_view pointer);
std::optional<std::string> text_field(JsonView value, std::string_view pointer);

// A JSON integer that is not negative; floats (even 3.0), strings and negatives are absent.
std::optional<std::uint64_t> unsigned_field(const Json& value, std::string_view pointer);
std::optional<std::uint64_t> unsigned_field(JsonView value, std::string_view pointer);

// JSON true or false; anything else is absent.
std::optional<bool> boolean_field(const Json& value, std::string_view pointer);
std::optional<bool> boolean_field(JsonView value, std::string_view pointer);

// text_field kept only when it starts with exactly "https://".
std::optional<std::string> https_field(const Json& value, std::string_view pointer);
std::optional<std::string> https_field(JsonView value, std::string_view pointer);

// The elements of the array at the pointer; an empty array when there is none.
const Json& array_field(const Json& value, std::string_view pointer);
JsonElements array_field(JsonView value, std::string_view pointer);

// The member `key` of an object, or nothing: value_at_pointer of a pointer of one plain token,
// without reading a pointer.
inline const Json* member_value(const Json& object, std::string_view key) {
    return json_member(object, key);
}
inline std::optional<JsonView> member_value(JsonView object, std::string_view key) {
    return object.member(key);
}

// The same readings of a value already found (a member, an element), or of nothing.
std::optional<std::string> text_value(const Json* found);
std::optional<std::string> text_value(const std::optional<JsonView>& found);
std::optional<std::uint64_t> unsigned_value(const Json* found);
std::optional<std::uint64_t> unsigned_value(const std::optional<JsonView>& found);
// The elements of an array found; none for anything else.
const Json& array_value(const Json* found);
JsonElements array_value(const std::optional<JsonView>& found);
std::optional<bool> boolean_value(const Json* found);
std::optional<bool> boolean_value(const std::optional<JsonView>& found);
std::optional<std::string> https_value(const Json* found);
std::optional<std::string> https_value(const std::optional<JsonView>& found);
// text_value as a view of the value's own text, or of `scratch` holding an escaped one decoded;
// valid while both live.
std::optional<std::string_view> text_view(const Json* found, std::string& scratch);
std::optional<std::string_view> text_view(const std::optional<JsonView>& found,
                                          std::string& scratch);

// The values of a few members of one object, found in one pass over its members rather than a
// lookup each: slot i holds the member names[i] (the last one of a repeated key, the value a
// pointer leads to), or nothing; all nothing unless an object.
template <std::size_t N>
std::array<std::optional<JsonView>, N> object_members(
    JsonView object, const std::array<std::string_view, N>& names) {
    std::array<std::optional<JsonView>, N> found;
    std::string scratch;
    for (const auto& [key, value] : object.members()) {
        const std::string_view text = key.text(scratch);
        for (std::size_t i = 0; i < N; ++i)
            if (is_json_key(text, names[i])) {
                found[i] = value;
                break;
            }
    }
    return found;
}
template <std::size_t N>
std::array<const Json*, N> object_members(const Json& object,
                                          const std::array<std::string_view, N>& names) {
    std::array<const Json*, N> found{};
    if (!object.is_object()) return found;
    for (const auto& [key, value] : object.items())
        for (std::size_t i = 0; i < N; ++i)
            if (key == names[i]) {
                found[i] = &value;
                break;
            }
    return found;
}

// Takes each element of a paged listing while its page is in memory (the view is valid during
// the call only): a page's text is dropped before the next one is read.
using JsonItemVisitor = std::function<void(JsonView item)>;

}  // namespace wrenlock
