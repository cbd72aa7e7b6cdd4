#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wrenlock {

// SipHash-1-3 of `data` with the 128-bit key (k0, k1).
std::uint64_t siphash13(std::string_view data, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

// SipHash-1-3, zero keys, over the text followed by one 0xFF byte: 16 lowercase hex digits.
std::string text_fingerprint(std::string_view text);

}  // namespace wrenlock
