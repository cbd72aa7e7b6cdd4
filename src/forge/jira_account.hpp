#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "forge/connections.hpp"
#include "forge/forge_service.hpp"
#include "forge/jira_client.hpp"

namespace wrenlock {

// The Jira connection by API token, its removal, the issue-linking switch, and the reads that
// work over either connection method. The API token (or a sign-in's refresh token) is the
// secret "jira"; atlassian.json keeps the site, the e-mail, the display name and the method.

// Checks the site (normalize_jira_site, else invalidSite), then the e-mail and token (trimmed,
// else invalidAccount), before anything is sent; reads the account on the site with Basic of
// e-mail:token (display name, else the e-mail), then drops any sign-in's access token, stores
// the token and saves the connection with method apiToken and no cloud id. A failed check of
// the account leaves an earlier connection as it was.
std::expected<JiraConnectionSummary, AppError> connect_jira(ForgeService& service,
                                                            std::string_view site,
                                                            std::string_view email,
                                                            std::string_view token);

// The access token, the secret and the settings entry removed; also with nothing connected.
std::expected<void, AppError> disconnect_jira(ForgeService& service);

// The change pattern with `linkIssues` set.
std::expected<void, AppError> set_link_issues(ForgeService& service, bool enabled);

// How to reach the connected site: an API token connection as Basic of the stored e-mail and
// the token on the site; a browser sign-in as bearer of a fresh access token through the
// gateway and the cloud id. notConnected without a connection or its secret.
std::expected<JiraAccess, AppError> resolve_jira_client(ForgeService& service);

// The project keys the account sees (JiraClient::project_keys).
std::expected<std::vector<std::string>, AppError> jira_projects(ForgeService& service);
// The same keys as the command answers them: a JSON array of strings.
std::expected<std::string, AppError> jira_projects_text(ForgeService& service);

// One issue. The key is checked as given before anything else: invalidReference, even
// without a connection.
std::expected<JiraIssue, AppError> jira_issue(ForgeService& service, std::string_view key);

}  // namespace wrenlock
