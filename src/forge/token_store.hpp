#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "forge/forge_service.hpp"

namespace wrenlock {

// The secret of every forge connection (an API token, or a sign-in's refresh token) lives in
// the desktop secret store under the service name `secret_service()`, one entry per provider
// named "jira", "bitbucket", "gitlab", "github" or "azure". A secret over 1000 bytes is cut
// into pieces of 1000 characters, piece i in the entry "<name>.i" (at most 16), and the main
// entry holds the header "morceaux:N". What the process read or wrote is kept in
// `secret_cache`; the secret-store calls block, so all of this runs on worker threads. Secret
// store failures are `storage` "trousseau du système : …".

inline constexpr std::size_t kSecretEntryBytes = 1000;
inline constexpr std::size_t kSecretPieceCharacters = 1000;
inline constexpr std::size_t kSecretMaxPieces = 16;

// The secret cut into pieces of 1000 characters (code points), the last one holding the rest.
std::vector<std::string> split_secret_pieces(std::string_view secret);

// The secret of `name`: from the cache, else from the secret store (joined from its pieces),
// then cached. notConnected when there is no entry or a piece is missing.
std::expected<std::string, AppError> read_token(ForgeService& service, std::string_view name);

// Replaces the stored secret: first deletes the old one with its pieces, then writes the pieces
// and last the main entry, so a reader never finds a header whose pieces are not all there. The
// cache takes the secret only when every write succeeded. More than 16 pieces: `service` "jeton
// trop long pour le trousseau", the old secret already gone.
std::expected<void, AppError> store_token(ForgeService& service, std::string_view name,
                                          std::string_view secret);

// Deletes the main entry and, when it is a header, its pieces first. Not the cache.
std::expected<void, AppError> delete_token(ForgeService& service, std::string_view name);

// Drops the cached access token of `name`; nothing when there is none.
void evict_token(ForgeService& service, std::string_view name);

// Drops the cached secret, then delete_token. Every disconnect calls it.
std::expected<void, AppError> forget_connection_token(ForgeService& service, std::string_view name);

// A connecting command stores its new secret before it writes the settings. So that a failed
// settings write never leaves the previous connection reading the new secret (a refresh token
// taken for an API token), it notes the previous secret first and puts it back when the
// settings cannot be loaded or written.
struct PreviousSecret {
    std::string name;
    std::optional<std::string> secret;  // nothing: there was no entry
};

// The current secret of `name` (notConnected counts as none); other failures are the error.
std::expected<PreviousSecret, AppError> note_previous_secret(ForgeService& service,
                                                             std::string_view name);

// Puts the noted secret back, or deletes the entry when there was none; also drops any access
// token cached meanwhile. Best effort: the caller is already failing.
void restore_previous_secret(ForgeService& service, const PreviousSecret& previous);

}  // namespace wrenlock
