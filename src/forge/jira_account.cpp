/*
 * Connects and disconnects a Jira account, keeps its settings and answers queries about projects
 * and issues. Connecting checks the input, tries the credentials on the service and only then
 * saves them. Each query first rebuilds its access from the stored record plus either an OAuth
 * token or the saved API token, then calls the Jira client. Failures of that client pass through
 * map_forge_http_error; the other steps already fail with a command error.
 */
#include "forge/jira_account.hpp"

#include "core/json_writer.hpp"
#include "domain/forge_validators.hpp"
#include "forge/oauth_tokens.hpp"
#include "forge/settings_cache.hpp"
#include "forge/token_store.hpp"

namespace wrenlock {

namespace {

constexpr std::string_view kJira = "jira";

}  // namespace

// The checks run from cheap to costly, and saving comes last: a malformed site, rejected
// credentials or an unreachable service return before anything is stored.
std::expected<JiraConnectionSummary, AppError> connect_jira(ForgeService& service,
                                                            std::string_view site,
                                                            std::string_view email,
                                                            std::string_view token) {
    auto normalized = normalize_jira_site(site);
    if (!normalized) return std::unexpected(AppError(ErrorCode::InvalidSite));
    auto credentials = validate_account_credentials(email, token);
    if (!credentials) return std::unexpected(std::move(credentials.error()));

    const JiraAccess access{*normalized, std::nullopt,
                            BasicCredentials{credentials->email, credentials->token}};
    auto name = service.jira().myself(access);
    if (!name) return std::unexpected(map_forge_http_error(name.error()));

    // The record holds the email and the method but not the token, which is handed to
    // save_token_connection separately.
    const StoredJira record{*normalized, std::nullopt, credentials->email, std::move(*name),
                            CredentialMethod::ApiToken};
    auto saved = save_token_connection(service, OAuthProvider::Jira, credentials->token,
                                       [&](StoredSettings& settings) { settings.jira = record; });
    if (!saved) return std::unexpected(std::move(saved.error()));
    return connection_summary(record);
}

std::expected<void, AppError> disconnect_jira(ForgeService& service) {
    return remove_connection(service, OAuthProvider::Jira, true,
                             [](StoredSettings& settings) { settings.jira.reset(); });
}

// Changes this one setting and does not look at whether a Jira account is connected.
std::expected<void, AppError> set_link_issues(ForgeService& service, bool enabled) {
    auto written = change_forge_settings(
        service, [&](StoredSettings& settings) { settings.link_issues = enabled; });
    if (!written) return std::unexpected(std::move(written.error()));
    return {};
}

// Site and cloud id come from the settings read at the start, in both branches. OAuth asks for its
// token on every call and sends it as a bearer; an API token is read from the store and paired
// with the email for basic authentication.
std::expected<JiraAccess, AppError> resolve_jira_client(ForgeService& service) {
    auto settings = settings_snapshot(service);
    if (!settings) return std::unexpected(std::move(settings.error()));
    if (!settings->jira) return std::unexpected(AppError(ErrorCode::NotConnected));
    const StoredJira& record = *settings->jira;
    if (record.method == CredentialMethod::OAuth) {
        auto token = refresh_oauth_token(service, OAuthProvider::Jira);
        if (!token) return std::unexpected(std::move(token.error()));
        return JiraAccess{record.site, record.cloud_id, BearerCredentials{std::move(*token)}};
    }
    auto secret = read_token(service, kJira);
    if (!secret) return std::unexpected(std::move(secret.error()));
    return JiraAccess{record.site, record.cloud_id,
                      BasicCredentials{record.email, std::move(*secret)}};
}

std::expected<std::vector<std::string>, AppError> jira_projects(ForgeService& service) {
    auto access = resolve_jira_client(service);
    if (!access) return std::unexpected(std::move(access.error()));
    auto keys = service.jira().project_keys(*access);
    if (!keys) return std::unexpected(map_forge_http_error(keys.error()));
    return std::move(*keys);
}

// Keys "AB" and "CD" give ["AB","CD"]; an empty list gives [].
std::expected<std::string, AppError> jira_projects_text(ForgeService& service) {
    auto keys = jira_projects(service);
    if (!keys) return std::unexpected(std::move(keys.error()));
    return json_text_of([&](auto& w) {
        w.begin_array();
        for (const std::string& key : *keys) w.string(key);
        w.end_array();
    });
}

std::expected<JiraIssue, AppError> jira_issue(ForgeService& service, std::string_view key) {
    // Tested before the access is resolved, so a malformed key costs neither a token refresh nor a
    // request.
    if (!parse_jira_issue_key(key)) return std::unexpected(AppError(ErrorCode::InvalidReference));
    auto access = resolve_jira_client(service);
    if (!access) return std::unexpected(std::move(access.error()));
    auto issue = service.jira().issue(*access, key);
    if (!issue) return std::unexpected(map_forge_http_error(issue.error()));
    return std::move(*issue);
}

}  // namespace wrenlock
