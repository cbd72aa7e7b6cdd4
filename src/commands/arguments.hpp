#pragma once

#include <fmt/format.h>

#include <any>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace wrenlock {

// Decoding of one JSON argument into a typed value; the error is the reader's description of
// the mismatch. Specialise for records and enumerations, or use `enum_decoder`.
template <class T>
struct ArgDecoder;

template <>
struct ArgDecoder<std::string> {
    static std::expected<std::string, std::string> decode(const Json& j) {
        if (!j.is_string()) return std::unexpected(json_type_mismatch(j, "a string"));
        return j.get<std::string>();
    }
};

template <>
struct ArgDecoder<bool> {
    static std::expected<bool, std::string> decode(const Json& j) {
        if (!j.is_boolean()) return std::unexpected(json_type_mismatch(j, "a boolean"));
        return j.get<bool>();
    }
};

template <class T>
requires(std::is_integral_v<T>&& std::is_unsigned_v<T> &&
         !std::is_same_v<T, bool>) struct ArgDecoder<T> {
    static std::expected<T, std::string> decode(const Json& j) {
        auto v = read_json_unsigned(j, sizeof(T) * 8);
        if (!v) return std::unexpected(v.error());
        return static_cast<T>(*v);
    }
};

template <class T>
requires(std::is_integral_v<T>&& std::is_signed_v<T>) struct ArgDecoder<T> {
    static std::expected<T, std::string> decode(const Json& j) {
        auto v = read_json_signed(j, sizeof(T) * 8);
        if (!v) return std::unexpected(v.error());
        return static_cast<T>(*v);
    }
};

template <>
struct ArgDecoder<double> {
    static std::expected<double, std::string> decode(const Json& j) {
        if (!j.is_number()) return std::unexpected(json_type_mismatch(j, "f64"));
        return j.get<double>();
    }
};

template <>
struct ArgDecoder<Json> {
    static std::expected<Json, std::string> decode(const Json& j) { return j; }
};

template <class T>
struct ArgDecoder<std::optional<T>> {
    static std::expected<std::optional<T>, std::string> decode(const Json& j) {
        if (j.is_null()) return std::optional<T>{};
        auto v = ArgDecoder<T>::decode(j);
        if (!v) return std::unexpected(v.error());
        return std::optional<T>(std::move(*v));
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
};

// An enumeration read from one of its JSON names.
template <class E>
std::expected<E, std::string> decode_enum(const Json& j,
                                          std::initializer_list<std::pair<const char*, E>> names) {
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

struct ArgSpec {
    std::string key;
    bool optional = false;
    std::function<std::expected<std::any, std::string>(const Json&)> decode;
};

template <class T>
ArgSpec arg(std::string key) {
    return {std::move(key), false, [](const Json& j) -> std::expected<std::any, std::string> {
                auto v = ArgDecoder<T>::decode(j);
                if (!v) return std::unexpected(v.error());
                return std::any(std::move(*v));
            }};
}

// Absent when the key is missing or its value is null; read with Call::opt<T>.
template <class T>
ArgSpec optional_arg(std::string key) {
    return {std::move(key), true, [](const Json& j) -> std::expected<std::any, std::string> {
                auto v = ArgDecoder<T>::decode(j);
                if (!v) return std::unexpected(v.error());
                return std::any(std::optional<T>(std::move(*v)));
            }};
}

}  // namespace wrenlock
