/*
 * Connects an Azure DevOps organization, either with a token the user enters or through the
 * browser sign-in. Both ways ask the service for the account's name with the new credentials first
 * and save only if that succeeds. A sign-in that finds one organization connects it at once; with
 * several, the tokens wait in the service until choose_azure_organization names one of those
 * offered.
 */
#include "forge/azure_account.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "domain/forge_validators.hpp"
#include "forge/settings_cache.hpp"
#include "forge/sign_in.hpp"
#include "forge/token_store.hpp"

namespace wrenlock {

namespace {

// The change writing the connection of `summary`.
std::function<void(StoredSettings&)> azure_record(const AzureConnectionSummary& summary) {
    // Holds `summary` by reference, so the summary must outlive the save that runs this change.
    // Both callers keep it in a local variable until the save has returned.
    return [&summary](StoredSettings& settings) {
        settings.azure = StoredAzure{summary.organization, summary.display_name, summary.method};
    };
}

// Doubles as a test of the credentials against this organization: when the request fails, both
// callers return before anything is saved.
std::expected<std::string, AppError> account_name(ForgeService& service,
                                                  const ForgeCredentials& credentials,
                                                  std::string_view organization) {
    auto name = service.azure().azure_connection_data(credentials, organization);
    if (!name) return std::unexpected(map_forge_http_error(name.error()));
    return std::move(*name);
}

// The organizations the signed-in account belongs to, as offered: valid names only, sorted by
// their lower-case form (ties keep their order), a name equal to the one before it dropped.
std::expected<std::vector<std::string>, AppError> account_organizations(
    ForgeService& service, const std::string& access_token) {
    const auto& azure = service.azure();
    const BearerCredentials bearer{access_token};
    const std::string base = azure.endpoints().profile_base;
    auto profile =
        get_json(azure.http(), base + "/_apis/profile/profiles/me?api-version=7.1", bearer);
    if (!profile) return std::unexpected(map_forge_http_error(profile.error()));
    // The accounts request below needs this member id, so a profile without one ends the sign-in.
    const Json* id = value_at_pointer(*profile, "/id");
    if (id == nullptr || !id->is_string() || id->get_ref<const std::string&>().empty())
        return std::unexpected(AppError::service("compte sans identifiant"));
    auto accounts = azure.get_value_list(
        base + "/_apis/accounts?memberId=" + percent_encode(id->get_ref<const std::string&>()) +
            "&api-version=7.1",
        bearer);
    if (!accounts) return std::unexpected(map_forge_http_error(accounts.error()));
    std::vector<std::string> names;
    std::string scratch;
    for (const JsonView account : value_elements(*accounts)) {
        const auto name = value_at_pointer(account, "/accountName");
        if (!name || !name->is_string()) continue;
        const std::string_view text = name->text(scratch);
        // A copy is stored because `text` is only a view and `scratch` is used again for the next
        // account.
        if (is_valid_azure_organization(text)) names.emplace_back(text);
    }
    // Valid names are ASCII: their lower-case form is the ASCII one.
    const auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    // Sorts without regard to case, so "alpha" comes before "Beta", which plain byte order would
    // put first.
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        return lower(a) < lower(b);
    });
    // Compares exact spelling, so "Abc" and "abc" both stay.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace

// The "kind" of the result tells the caller what happened: "connected" comes with the saved
// account, "chooseOrganization" with the names to choose from. An account without any organization
// is an error.
std::expected<Json, AppError> complete_azure_authorization(ForgeService& service) {
    auto tokens = serve_oauth_callback(service, OAuthProvider::Azure);
    if (!tokens) return std::unexpected(std::move(tokens.error()));
    auto names = account_organizations(service, tokens->access_token);
    if (!names) return std::unexpected(std::move(names.error()));
    if (names->empty())
        return std::unexpected(AppError::service(
            "ce compte Microsoft n'appartient à aucune organisation Azure DevOps"));
    Json result = Json::object();
    if (names->size() == 1) {
        auto summary = store_azure_organization(service, *tokens, names->front());
        if (!summary) return std::unexpected(std::move(summary.error()));
        result["kind"] = "connected";
        result["account"] = *summary;
        return result;
    }
    // Keeps the tokens on the service side, replacing an earlier offer; the result carries the
    // names alone.
    service.pending_azure_organizations.with([&](auto& pending) {
        pending = PendingAzureOrganizations{*tokens, *names};
    });
    result["kind"] = "chooseOrganization";
    result["organizations"] = *names;
    return result;
}

std::expected<AzureConnectionSummary, AppError> connect_azure(ForgeService& service,
                                                              std::string_view organization,
                                                              std::string_view token) {
    const std::string org(trim_unicode(organization));
    auto checked = check_access_token(token);
    // Both inputs are tested before any request is sent, and either fault gives the same
    // InvalidAccount.
    if (!is_valid_azure_organization(org) || !checked)
        return std::unexpected(AppError(ErrorCode::InvalidAccount));
    // The token travels as the password of basic authentication with an empty user name.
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

// Finishes a sign-in that offered several organizations. Without a waiting offer the answer is
// NotConnected, and only a name from the offer, spelled exactly, is accepted.
std::expected<AzureConnectionSummary, AppError> choose_azure_organization(ForgeService& service,
                                                                          std::string_view name) {
    auto offer = take_pending(service.pending_azure_organizations);
    if (!offer) return std::unexpected(AppError(ErrorCode::NotConnected));
    const auto& names = offer->organizations;
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        // An unknown name puts the offer back, so the user can choose again without a new sign-in.
        // `names` refers into the offer and must not be used after this move.
        put_back_pending(service.pending_azure_organizations, std::move(offer));
        return std::unexpected(AppError(ErrorCode::InvalidReference));
    }
    return store_azure_organization(service, offer->tokens, name);
}

// Shared by the direct connection and the later choice. Unlike connect_azure it sends the access
// token as a bearer token and records the method as OAuth.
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
