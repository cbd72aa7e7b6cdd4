/*
 * Reads, writes and deletes connection secrets, with `secret_cache` in front of the secret store.
 * A read that misses the cache takes the main entry, whose text is either the secret itself or a
 * header giving the number of pieces to join. A write runs `delete_token` first, while the old
 * header can still be read, and fills the cache last. `access_tokens` is a separate map that only
 * `evict_token` touches here. `note_previous_secret` must run before `store_token`, which destroys
 * the old secret; `restore_previous_secret` then undoes the change through the same functions.
 */
#include "forge/token_store.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "domain/forge_validators.hpp"
#include "forge/secret_store.hpp"

namespace wrenlock {

namespace {

std::string piece_name(std::string_view name, std::size_t index) {
    return fmt::format("{}.{}", name, index);
}

// Returns a copy, so no reference into the map outlives the `with` callback.
std::optional<std::string> cached_secret(ForgeService& service, std::string_view name) {
    return service.secret_cache.with([&](auto& cache) -> std::optional<std::string> {
        auto it = cache.find(name);
        if (it == cache.end()) return std::nullopt;
        return it->second;
    });
}

void cache_secret(ForgeService& service, std::string_view name, std::string secret) {
    service.secret_cache.with(
        [&](auto& cache) { cache.insert_or_assign(std::string(name), std::move(secret)); });
}

}  // namespace

std::vector<std::string> split_secret_pieces(std::string_view secret) {
    std::vector<std::string> pieces;
    std::size_t start = 0, pos = 0, count = 0;
    while (pos < secret.size()) {
        next_code_point(secret, pos);
        // Cuts only after a whole code point, so no piece ends inside a multi-byte character: 2500
        // ASCII characters give pieces of 1000, 1000 and 500.
        if (++count == kSecretPieceCharacters) {
            pieces.emplace_back(secret.substr(start, pos - start));
            start = pos;
            count = 0;
        }
    }
    // Skipped when the length is an exact multiple (2000 characters give two pieces, not an empty
    // third) and for an empty secret, which gives no pieces.
    if (start < secret.size()) pieces.emplace_back(secret.substr(start));
    return pieces;
}

std::expected<std::string, AppError> read_token(ForgeService& service, std::string_view name) {
    if (auto cached = cached_secret(service, name)) return std::move(*cached);
    const auto& store = service.secret_service();
    auto main = secret_store_get(store, name);
    if (!main) return std::unexpected(AppError::storage(std::move(main.error())));
    if (!*main) return std::unexpected(AppError(ErrorCode::NotConnected));
    std::string secret;
    if (const auto pieces = parse_secret_chunk_header(**main)) {
        for (unsigned i = 1; i <= *pieces; ++i) {
            auto piece = secret_store_get(store, piece_name(name, i));
            if (!piece) return std::unexpected(AppError::storage(std::move(piece.error())));
            // A missing piece fails the whole read before anything is cached, so a truncated
            // secret is never returned.
            if (!*piece) return std::unexpected(AppError(ErrorCode::NotConnected));
            secret += **piece;
        }
    } else {
        secret = std::move(**main);
    }
    cache_secret(service, name, secret);
    return secret;
}

std::expected<void, AppError> store_token(ForgeService& service, std::string_view name,
                                          std::string_view secret) {
    // The old header is the only record of how many pieces exist; overwriting a three-piece secret
    // with a short one would otherwise leave its pieces behind.
    if (auto deleted = delete_token(service, name); !deleted) return deleted;
    const auto& store = service.secret_service();
    // This limit counts bytes while the pieces count characters, so 600 two-byte characters (1200
    // bytes) take the other branch and become a single piece under "morceaux:1".
    if (secret.size() <= kSecretEntryBytes) {
        if (auto set = secret_store_set(store, name, secret); !set)
            return std::unexpected(AppError::storage(std::move(set.error())));
    } else {
        const auto pieces = split_secret_pieces(secret);
        if (pieces.size() > kSecretMaxPieces)
            return std::unexpected(AppError::service("jeton trop long pour le trousseau"));
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (auto set = secret_store_set(store, piece_name(name, i + 1), pieces[i]); !set)
                return std::unexpected(AppError::storage(std::move(set.error())));
        }
        if (auto set = secret_store_set(store, name, fmt::format("morceaux:{}", pieces.size()));
            !set)
            return std::unexpected(AppError::storage(std::move(set.error())));
    }
    cache_secret(service, name, std::string(secret));
    return {};
}

std::expected<void, AppError> delete_token(ForgeService& service, std::string_view name) {
    const auto& store = service.secret_service();
    auto main = secret_store_get(store, name);
    if (!main) return std::unexpected(AppError::storage(std::move(main.error())));
    if (*main) {
        if (const auto pieces = parse_secret_chunk_header(**main)) {
            // Pieces go before the header, so if one deletion fails the header still tells a later
            // call how many there are.
            for (unsigned i = 1; i <= *pieces; ++i) {
                if (auto gone = secret_store_delete(store, piece_name(name, i)); !gone)
                    return std::unexpected(AppError::storage(std::move(gone.error())));
            }
        }
    }
    if (auto gone = secret_store_delete(store, name); !gone)
        return std::unexpected(AppError::storage(std::move(gone.error())));
    return {};
}

void evict_token(ForgeService& service, std::string_view name) {
    service.access_tokens.with([&](auto& tokens) {
        if (auto it = tokens.find(name); it != tokens.end()) tokens.erase(it);
    });
}

std::expected<void, AppError> forget_connection_token(ForgeService& service,
                                                      std::string_view name) {
    // Clearing the cache first means that even if the store deletion fails, the next `read_token`
    // asks the store instead of answering from memory.
    service.secret_cache.with([&](auto& cache) {
        if (auto it = cache.find(name); it != cache.end()) cache.erase(it);
    });
    return delete_token(service, name);
}

std::expected<PreviousSecret, AppError> note_previous_secret(ForgeService& service,
                                                             std::string_view name) {
    auto secret = read_token(service, name);
    if (secret) return PreviousSecret{std::string(name), std::move(*secret)};
    // Having no entry is a valid state to return to, so it becomes an empty `secret`; a store
    // failure stays an error, since taking it for "none" would make the restore delete a secret
    // that exists.
    if (secret.error().code == ErrorCode::NotConnected)
        return PreviousSecret{std::string(name), std::nullopt};
    return std::unexpected(std::move(secret.error()));
}

// With no previous secret it uses `forget_connection_token`, not `delete_token`, because the new
// secret may already be in the cache.
void restore_previous_secret(ForgeService& service, const PreviousSecret& previous) {
    evict_token(service, previous.name);
    if (previous.secret)
        (void)store_token(service, previous.name, *previous.secret);
    else
        (void)forget_connection_token(service, previous.name);
}

}  // namespace wrenlock
