#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace wrenlock {

// A git object name: 20 raw SHA-1 bytes, compared and hashed bytewise.
struct ObjectId {
    std::array<std::uint8_t, 20> bytes{};

    bool operator==(const ObjectId&) const = default;
    auto operator<=>(const ObjectId&) const = default;
    bool is_zero() const;
};

std::string object_id_hex(const ObjectId& id);
std::string short_object_id(const ObjectId& id);
// Exactly 40 hexadecimal digits, either case.
std::optional<ObjectId> parse_object_id(std::string_view text);

struct ObjectIdHash {
    std::size_t operator()(const ObjectId& id) const noexcept {
        std::size_t h;
        std::memcpy(&h, id.bytes.data(), sizeof h);  // SHA-1 bytes are already uniform
        return h;
    }
};

}  // namespace wrenlock

template <>
struct std::hash<wrenlock::ObjectId> : wrenlock::ObjectIdHash {};
