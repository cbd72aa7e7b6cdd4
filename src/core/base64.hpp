#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace wrenlock {

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);

// The URL-safe alphabet without padding (RFC 4648 §5), as PKCE and JWT-like values use it.
std::string base64url_encode(std::span<const unsigned char> bytes);

// Standard Base64 as a service may wrap it: line breaks, spaces and padding are skipped
// wherever they are; any other foreign character makes the text unreadable.
std::optional<std::string> decode_wrapped_base64(std::string_view text);

}  // namespace wrenlock
