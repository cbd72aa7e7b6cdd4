/*
 * Saves and removes forge connections, whose state is split between a stored secret and a settings
 * record, and turns saved records into summaries and JSON. Both kinds of save go through one
 * routine that writes the secret before the settings and puts the earlier secret back when the
 * settings write fails. Removal also takes the secret first, but has no way back.
 */
#include "forge/connections.hpp"

#include "forge/oauth_tokens.hpp"
#include "forge/settings_cache.hpp"
#include "forge/token_store.hpp"

namespace wrenlock {

// Any method other than OAuth reads as "token".
std::string_view connection_method_text(CredentialMethod method) {
    return method == CredentialMethod::OAuth ? "oauth" : "token";
}

// Starting from a new object drops whatever j held, so the result has just the keys set here.
void to_json(Json& j, const AccountConnectionSummary& summary) {
    j = Json::object();
    j["displayName"] = summary.display_name;
    j["method"] = connection_method_text(summary.method);
}

AccountConnectionSummary connection_summary(const StoredGitLab& record) {
    return {record.display_name, record.method};
}

void to_json(Json& j, const AzureConnectionSummary& summary) {
    j = Json::object();
    j["organization"] = summary.organization;
    j["displayName"] = summary.display_name;
    j["method"] = connection_method_text(summary.method);
}

AzureConnectionSummary connection_summary(const StoredAzure& record) {
    return {record.organization, record.display_name, record.method};
}

void to_json(Json& j, const JiraConnectionSummary& summary) {
    j = Json::object();
    j["site"] = summary.site;
    j["email"] = summary.email;
    j["displayName"] = summary.display_name;
    j["method"] = connection_method_text(summary.method);
}

// The braces fill the summary by position, so this order must follow the summary's own. Two
// swapped fields of the same type would still compile and show, say, the e-mail as the site.
JiraConnectionSummary connection_summary(const StoredJira& record) {
    return {record.site, record.email, record.display_name, record.method};
}

void to_json(Json& j, const BitbucketConnectionSummary& summary) {
    j = Json::object();
    j["email"] = summary.email;
    j["displayName"] = summary.display_name;
    j["method"] = connection_method_text(summary.method);
}

BitbucketConnectionSummary connection_summary(const StoredBitbucket& record) {
    return {record.email, record.display_name, record.method};
}

// The earlier secret has to be noted before store_secret replaces it, or there would be nothing to
// restore. A failure while noting it returns with neither callback run, and a failed store_secret
// returns before the settings are touched. Only a failed save_settings triggers the restore, and
// the caller then gets the settings error.
std::expected<void, AppError> save_connection(
    ForgeService& service, OAuthProvider provider,
    const std::function<std::expected<void, AppError>()>& store_secret,
    const std::function<std::expected<void, AppError>()>& save_settings) {
    auto previous = note_previous_secret(service, oauth_provider_name(provider));
    if (!previous) return std::unexpected(std::move(previous.error()));
    if (auto stored = store_secret(); !stored) return stored;
    auto written = save_settings();
    if (!written) restore_previous_secret(service, *previous);
    return written;
}

namespace {

// Reduces the settings change to success or an error, the form save_connection expects from its
// callbacks.
std::expected<void, AppError> write_change(ForgeService& service,
                                           const std::function<void(StoredSettings&)>& change) {
    auto written = change_forge_settings(service, change);
    if (!written) return std::unexpected(std::move(written.error()));
    return {};
}

}  // namespace

// The callbacks capture by reference, which holds because save_connection runs them before it
// returns.
std::expected<void, AppError> save_token_connection(
    ForgeService& service, OAuthProvider provider, const std::string& token,
    const std::function<void(StoredSettings&)>& change) {
    const auto name = oauth_provider_name(provider);
    return save_connection(
        service, provider,
        [&] {
            // Evicting here, inside the callback, puts it after the earlier secret is noted and
            // before the new one is stored. When noting fails, nothing is evicted.
            evict_token(service, name);
            return store_token(service, name, token);
        },
        [&] { return write_change(service, change); });
}

// Differs from a token save only in the secret step: record_token_response takes the whole answer,
// and there is no separate eviction.
std::expected<void, AppError> save_sign_in_connection(
    ForgeService& service, OAuthProvider provider, const TokenResponse& answer,
    const std::function<void(StoredSettings&)>& change) {
    return save_connection(
        service, provider, [&] { return record_token_response(service, provider, answer); },
        [&] { return write_change(service, change); });
}

// If the secret can't be forgotten, the settings stay as they were and the connection remains
// recorded. If the settings write fails, the secret is already gone and the error is returned
// without restoring it.
std::expected<void, AppError> remove_connection(ForgeService& service, OAuthProvider provider,
                                                bool evict_access_token,
                                                const std::function<void(StoredSettings&)>& clear) {
    const auto name = oauth_provider_name(provider);
    if (evict_access_token) evict_token(service, name);
    if (auto forgotten = forget_connection_token(service, name); !forgotten) return forgotten;
    auto written = change_forge_settings(service, clear);
    if (!written) return std::unexpected(std::move(written.error()));
    return {};
}

}  // namespace wrenlock
