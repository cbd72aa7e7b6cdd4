#include "forge/hosted_repositories.hpp"

#include "forge/client_resolution.hpp"
#include "forge/settings_cache.hpp"

namespace wrenlock {

std::expected<std::vector<HostedRepository>, AppError> hosted_repositories(ForgeService& service,
                                                                           ForgeKind kind) {
    auto resolved = resolve_forge_client(service, kind);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    std::optional<std::string> organization;
    if (kind == ForgeKind::Azure) {
        // Read again: a disconnect since the resolution leaves no organization to list.
        auto settings = settings_snapshot(service);
        if (!settings) return std::unexpected(std::move(settings.error()));
        if (settings->azure) organization = settings->azure->organization;
    }
    auto repositories = resolved->client->repositories(resolved->auth, organization);
    if (!repositories) return std::unexpected(map_forge_http_error(repositories.error()));
    return std::move(*repositories);
}

}  // namespace wrenlock
