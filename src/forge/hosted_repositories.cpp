/*
 * Lists the repositories a connected account can reach, as records or as JSON text. Both public
 * functions hand a small callable to one template, which resolves the client with its credentials,
 * looks up the organization for Azure, runs the callable and turns an HTTP failure into a command
 * error. The first failing step ends the call with its error.
 */
#include "forge/hosted_repositories.hpp"

#include "forge/client_resolution.hpp"
#include "forge/settings_cache.hpp"

namespace wrenlock {

// Goes through `repositories`, so a failed listing comes back with its error unchanged and no
// partial text is built.
ForgeResult<std::string> ForgeClient::repositories_text(
    const ForgeCredentials& credentials, const std::optional<std::string>& organization) const {
    auto repositories = this->repositories(credentials, organization);
    if (!repositories) return std::unexpected(std::move(repositories.error()));
    return json_record_text(*repositories);
}

namespace {

// T appears only in the return type, so callers must name it; List is deduced from the callable.
template <class T, class List>
std::expected<T, AppError> list_repositories(ForgeService& service, ForgeKind kind,
                                             const List& list) {
    auto resolved = resolve_forge_client(service, kind);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    std::optional<std::string> organization;
    if (kind == ForgeKind::Azure) {
        // Read again: a disconnect since the resolution leaves no organization to list.
        auto settings = settings_snapshot(service);
        if (!settings) return std::unexpected(std::move(settings.error()));
        if (settings->azure) organization = settings->azure->organization;
    }
    auto repositories = list(*resolved->client, resolved->auth, organization);
    // The steps above already fail with an AppError. Only the listing itself fails with a
    // ForgeHttpError, hence the mapping here.
    if (!repositories) return std::unexpected(map_forge_http_error(repositories.error()));
    return std::move(*repositories);
}

}  // namespace

std::expected<std::vector<HostedRepository>, AppError> hosted_repositories(ForgeService& service,
                                                                           ForgeKind kind) {
    return list_repositories<std::vector<HostedRepository>>(
        service, kind,
        [](const ForgeClient& client, const ForgeCredentials& credentials,
           const std::optional<std::string>& organization) {
            return client.repositories(credentials, organization);
        });
}

std::expected<std::string, AppError> hosted_repositories_text(ForgeService& service,
                                                              ForgeKind kind) {
    return list_repositories<std::string>(
        service, kind,
        [](const ForgeClient& client, const ForgeCredentials& credentials,
           const std::optional<std::string>& organization) {
            return client.repositories_text(credentials, organization);
        });
}

}  // namespace wrenlock
