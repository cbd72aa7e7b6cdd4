/*
 * Converts 20-byte object names to lower-case hexadecimal text and back, two digits for each byte
 * with the high half first, so parsing the printed form restores the same bytes.
 */
#include "core/object_id.hpp"

#include "core/text.hpp"

namespace wrenlock {

namespace {
constexpr char kHex[] = "0123456789abcdef";

}  // namespace

bool ObjectId::is_zero() const {
    for (auto b : bytes)
        if (b) return false;
    return true;
}

std::string object_id_hex(const ObjectId& id) {
    std::string out(40, '0');
    for (std::size_t i = 0; i < 20; ++i) {
        out[2 * i] = kHex[id.bytes[i] >> 4];
        out[2 * i + 1] = kHex[id.bytes[i] & 0xF];
    }
    return out;
}

std::string short_object_id(const ObjectId& id) {
    return object_id_hex(id).substr(0, 7);
}

std::optional<ObjectId> parse_object_id(std::string_view text) {
    if (text.size() != 40) return std::nullopt;
    ObjectId id;
    for (std::size_t i = 0; i < 20; ++i) {
        const int hi = hex_digit_value(text[2 * i]);
        const int lo = hex_digit_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "a7" gives hi 10 and lo 7, so the byte is 0xA7; negatives had to be refused before this
        // shift.
        id.bytes[i] = static_cast<std::uint8_t>((hi << 4) | lo);
    }
    return id;
}

}  // namespace wrenlock
