#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace wrenlock {

// The desktop secret store (Secret Service over D-Bus, through libsecret). An entry is found by
// its two attributes alone, `service` and `username`, whatever program filed it, so
// `secret-tool lookup service S username github` reads what the program stored and the program
// reads what `secret-tool store` planted. Every call blocks until the desktop service answers:
// call them on worker threads only. Every error text is "trousseau du système : " followed by
// the client's description; none ever holds a secret.

// The stored text; nothing when no entry matches.
std::expected<std::optional<std::string>, std::string> secret_store_get(std::string_view service,
                                                                        std::string_view user);

// Creates the entry or replaces every entry of that service and user name.
std::expected<void, std::string> secret_store_set(std::string_view service, std::string_view user,
                                                  std::string_view secret);

// Deletes the entry; one that does not exist counts as deleted.
std::expected<void, std::string> secret_store_delete(std::string_view service,
                                                     std::string_view user);

}  // namespace wrenlock
