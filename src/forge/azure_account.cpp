#include "forge/azure_account.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "domain/forge_validators.hpp"
#include "forge/settings_cache.hpp"
#include "forge/token_store.hpp"

namespace wrenlock {

namespace {

// The change writing the connection of `summary`.
std::function<void(StoredSettings&)> azure_record(const AzureConnectionSummary& summary) {
    return [&summary](StoredSettings& settings) {
        settings.azure = StoredAzure{summary.organization, summary.display_name, summary.method};
    };
}

std::expected<std::string, AppError> account_name(ForgeService& service,
                                                  const ForgeCredentials& credentials,
                                                  std::string_view organization) {
    auto name = service.azure().azure_connection_data(credentials, organization);
    if (!name) return std::unexpected(map_forge_http_error(name.error()));
    return std::move(*name);
}

}  // namespace

std::expected<AzureConnectionSummary, AppError> connect_azure(ForgeService& service,
                                                              std::string_view organization,
                                                              std::string_view token) {
    const std::string org(trim_unicode(organization));
    auto checked = check_access_token(token);
    if (!is_valid_azure_organization(org) || !checked)
        return std::unexpected(AppError(ErrorCode::InvalidAccount));
    auto name = account_name(service, BasicCredentials{std::string(), *checked}, org);
    if (!name) return std::unexpected(std::move(name.error()));
    const AzureConnectionSummary summary{org, std::move(*name), CredentialMethod::ApiToken};
    auto saved =
        save_token_connection(service, OAuthProvider::Azure, *checked, azure_record(summary));
    if (!saved) return std::unexpected(std::move(saved.error()));
    return summary;
}

std::expected<void, AppError> disconnect_azure(ForgeService& service) {
    return remove_connection(service, OAuthProvider::Azure, true,
                             [](StoredSettings& settings) { settings.azure.reset(); });
}

std::expected<AzureConnectionSummary, AppError> choose_azure_organization(ForgeService& service,
                                                                          std::string_view name) {
    auto offer = service.pending_azure_organizations.with([](auto& pending) {
        auto taken = std::move(pending);
        pending.reset();
        return taken;
    });
    if (!offer) return std::unexpected(AppError(ErrorCode::NotConnected));
    const auto& names = offer->organizations;
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        // A sign-in completed meanwhile has the newer offer: it stays.
        service.pending_azure_organizations.with([&](auto& pending) {
            if (!pending) pending = std::move(offer);
        });
        return std::unexpected(AppError(ErrorCode::InvalidReference));
    }
    return store_azure_organization(service, offer->tokens, name);
}

std::expected<AzureConnectionSummary, AppError> store_azure_organization(
    ForgeService& service, const TokenResponse& answer, std::string_view organization) {
    auto name = account_name(service, BearerCredentials{answer.access_token}, organization);
    if (!name) return std::unexpected(std::move(name.error()));
    const AzureConnectionSummary summary{std::string(organization), std::move(*name),
                                         CredentialMethod::OAuth};
    auto saved =
        save_sign_in_connection(service, OAuthProvider::Azure, answer, azure_record(summary));
    if (!saved) return std::unexpected(std::move(saved.error()));
    return summary;
}

}  // namespace wrenlock
