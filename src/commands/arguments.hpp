#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/object_id.hpp"

namespace wrenlock {

// An argument's type in the UI's command contract (TypeScript): `text` where it is used;
// `named` the records it refers to, each once, as (name, shape).
struct ScriptType {
    std::string text;
    std::vector<std::pair<std::string, std::string>> named;
};

// A record the contract names once and refers to by name.
inline ScriptType named_script_type(std::string name, std::string shape,
                                    std::vector<ScriptType> parts = {}) {
    ScriptType t{name, {}};
    for (auto& p : parts)
        for (auto& n : p.named) t.named.push_back(std::move(n));
    t.named.emplace_back(std::move(name), std::move(shape));
    return t;
}

// Decoding of one JSON argument into a typed value; the error is the reader's description of
// the mismatch. Each decoder also states its contract type (`script_type`). Specialise for
// records; enumerations list their JSON names once and use `decode_enum` and `enum_script_type`.
template <class T>
struct ArgDecoder;

// A commit id argument as sent; `id` is filled by the row's commit check, which every command
// reading one runs before its body.
struct CommitId {
    std::string text;
    ObjectId id{};
};

template <>
struct ArgDecoder<std::string> {
    static std::expected<std::string, std::string> decode(const Json& j) {
        if (!j.is_string()) return std::unexpected(json_type_mismatch(j, "a string"));
        return j.get<std::string>();
    }
    static ScriptType script_type() { return {"string", {}}; }
};

template <>
struct ArgDecoder<CommitId> {
    static std::expected<CommitId, std::string> decode(const Json& j) {
        auto text = ArgDecoder<std::string>::decode(j);
        if (!text) return std::unexpected(text.error());
        return CommitId{std::move(*text), {}};
    }
    static ScriptType script_type() { return {"string", {}}; }
};

template <>
struct ArgDecoder<bool> {
    static std::expected<bool, std::string> decode(const Json& j) {
        if (!j.is_boolean()) return std::unexpected(json_type_mismatch(j, "a boolean"));
        return j.get<bool>();
    }
    static ScriptType script_type() { return {"boolean", {}}; }
};

template <class T>
requires(std::is_integral_v<T>&& std::is_unsigned_v<T> &&
         !std::is_same_v<T, bool>) struct ArgDecoder<T> {
    static std::expected<T, std::string> decode(const Json& j) {
        auto v = read_json_unsigned(j, sizeof(T) * 8);
        if (!v) return std::unexpected(v.error());
        return static_cast<T>(*v);
    }
    static ScriptType script_type() { return {"number", {}}; }
};

template <class T>
requires(std::is_integral_v<T>&& std::is_signed_v<T>) struct ArgDecoder<T> {
    static std::expected<T, std::string> decode(const Json& j) {
        auto v = read_json_signed(j, sizeof(T) * 8);
        if (!v) return std::unexpected(v.error());
        return static_cast<T>(*v);
    }
    static ScriptType script_type() { return {"number", {}}; }
};

template <>
struct ArgDecoder<double> {
    static std::expected<double, std::string> decode(const Json& j) {
        if (!j.is_number()) return std::unexpected(json_type_mismatch(j, "f64"));
        return j.get<double>();
    }
    static ScriptType script_type() { return {"number", {}}; }
};

template <>
struct ArgDecoder<Json> {
    static std::expected<Json, std::string> decode(const Json& j) { return j; }
    static ScriptType script_type() { return {"unknown", {}}; }
};

template <class T>
struct ArgDecoder<std::optional<T>> {
    static std::expected<std::optional<T>, std::string> decode(const Json& j) {
        if (j.is_null()) return std::optional<T>{};
        auto v = ArgDecoder<T>::decode(j);
        if (!v) return std::unexpected(v.error());
        return std::optional<T>(std::move(*v));
    }
    static ScriptType script_type() {
        auto t = ArgDecoder<T>::script_type();
        t.text += " | null";
        return t;
    }
};

template <class T>
struct ArgDecoder<std::vector<T>> {
    static std::expected<std::vector<T>, std::string> decode(const Json& j) {
        if (!j.is_array()) return std::unexpected(json_type_mismatch(j, "a sequence"));
        std::vector<T> out;
        out.reserve(j.size());
        for (const auto& e : j) {
            auto v = ArgDecoder<T>::decode(e);
            if (!v) return std::unexpected(v.error());
            out.push_back(std::move(*v));
        }
        return out;
    }
    static ScriptType script_type() {
        auto t = ArgDecoder<T>::script_type();
        const bool union_type = t.text.find('|') != std::string::npos;
        t.text = union_type ? "(" + t.text + ")[]" : t.text + "[]";
        return t;
    }
};

template <class E>
using EnumNames = std::span<const std::pair<const char*, E>>;

// An enumeration read from one of its JSON names.
template <class E>
std::expected<E, std::string> decode_enum(const Json& j, EnumNames<E> names) {
    if (!j.is_string()) return std::unexpected(json_type_mismatch(j, "a string"));
    const auto& s = j.get_ref<const std::string&>();
    std::string expected;
    for (const auto& [name, value] : names) {
        if (s == name) return value;
        if (!expected.empty()) expected += ", ";
        expected += fmt::format("`{}`", name);
    }
    return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", s, expected));
}

// The union of an enumeration's JSON names.
template <class E>
ScriptType enum_script_type(EnumNames<E> names) {
    std::string text;
    for (const auto& [name, value] : names) {
        if (!text.empty()) text += " | ";
        text += fmt::format("\"{}\"", name);
    }
    return {std::move(text), {}};
}

// A record member inside an argument: missing → "missing field `k`"; mismatch → the reader's text.
template <class T>
std::expected<T, std::string> decode_field(const Json& object, const char* key) {
    const auto* m = json_member(object, key);
    if (!m) return std::unexpected(fmt::format("missing field `{}`", key));
    return ArgDecoder<T>::decode(*m);
}

template <class T>
std::expected<std::optional<T>, std::string> decode_optional_field(const Json& object,
                                                                   const char* key) {
    const auto* m = json_member(object, key);
    if (!m || m->is_null()) return std::optional<T>{};
    auto v = ArgDecoder<T>::decode(*m);
    if (!v) return std::unexpected(v.error());
    return std::optional<T>(std::move(*v));
}

inline std::expected<void, std::string> expect_object(const Json& j, const char* what) {
    if (!j.is_object()) return std::unexpected(json_type_mismatch(j, what));
    return {};
}

}  // namespace wrenlock
