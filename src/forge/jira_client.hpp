#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "forge/http_client.hpp"

namespace wrenlock {

inline constexpr std::string_view kAtlassianGatewayBase = "https://api.atlassian.com";
inline constexpr std::size_t kJiraDescriptionLimit = 4000;  // Unicode scalar values
inline constexpr std::size_t kJiraProjectPageSize = 100;
inline constexpr std::size_t kJiraProjectPages = 20;

// How one call reaches a Jira Cloud site, from the stored connection.
struct JiraAccess {
    std::string site;                     // normalised, without a trailing "/"
    std::optional<std::string> cloud_id;  // browser sign-in only
    ForgeCredentials credentials;
};

enum class JiraIssueCategory { ToDo, InProgress, Done };

// "toDo", "inProgress", "done".
std::string_view jira_issue_category_text(JiraIssueCategory category);

struct JiraParent {
    std::string key;
    std::string summary;

    bool operator==(const JiraParent&) const = default;
};

struct JiraIssue {
    std::string key;
    std::string summary;
    std::string description;
    std::string status;
    JiraIssueCategory category = JiraIssueCategory::ToDo;
    std::string issue_type;
    std::optional<std::string> priority;
    std::optional<std::string> assignee;
    std::optional<JiraParent> parent;
    std::string url;

    bool operator==(const JiraIssue&) const = default;
};

struct JiraSite {
    std::string id;
    std::string url;
    std::string name;

    bool operator==(const JiraSite&) const = default;
};

// Keys in declaration order; absent optionals written as null.
void to_json(Json& j, const JiraIssue& issue);
void to_json(Json& j, const JiraSite& site);

// An issue description as shown: an Atlassian document converted to text with its lines
// cleaned, or a plain string trimmed; cut to kJiraDescriptionLimit characters plus "…".
std::string jira_description_text(const Json& description);

// The sites of the gateway's accessible-resources answer that grant "read:jira-work", in order.
std::vector<JiraSite> parse_accessible_resources(const Json& resources);

// The Jira Cloud REST v3 client. Immutable after construction.
class JiraClient {
  public:
    explicit JiraClient(std::string gateway_base = std::string(kAtlassianGatewayBase),
                        ForgeHttpClient http = build_http_agent());

    const std::string& gateway_base() const { return gateway_base_; }

    // The site, or the gateway's route to the cloud id for a browser sign-in.
    std::string jira_api_base(const JiraAccess& access) const;

    // The Jira sites a browser sign-in's access token reaches (parse_accessible_resources).
    std::expected<std::vector<JiraSite>, ForgeHttpError> accessible_resources(
        const std::string& access_token) const;

    // The account's display name.
    std::expected<std::string, ForgeHttpError> myself(const JiraAccess& access) const;

    // The keys of the projects the account sees, in the pages' order: pages of 100 while an
    // answer is an object with a non-empty "values" and "isLast" exactly false, at most 20.
    // Elements without a non-empty text "key" are skipped. A failed page fails the whole list.
    std::expected<std::vector<std::string>, ForgeHttpError> project_keys(
        const JiraAccess& access) const;

    // One issue; `key` has passed parse_jira_issue_key.
    std::expected<JiraIssue, ForgeHttpError> issue(const JiraAccess& access,
                                                   std::string_view key) const;

  private:
    std::string gateway_base_;
    ForgeHttpClient http_;
};

}  // namespace wrenlock
