#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forge/forge_client.hpp"

namespace wrenlock {

inline constexpr std::string_view kAzureDevOpsApiBase = "https://dev.azure.com";
inline constexpr std::string_view kAzureDevOpsProfileBase = "https://app.vssps.visualstudio.com";
inline constexpr std::string_view kAzureDevOpsIdentitiesBase = "https://vssps.dev.azure.com";

// The three bases of the Azure DevOps services, none ending with "/".
struct AzureDevOpsEndpoints {
    std::string api_base = std::string(kAzureDevOpsApiBase);  // organisation REST and web pages
    std::string profile_base = std::string(kAzureDevOpsProfileBase);
    std::string identities_base = std::string(kAzureDevOpsIdentitiesBase);

    // One base serving all three services (a local test server).
    static AzureDevOpsEndpoints at(const std::string& base) { return {base, base, base}; }
};

// 36 bytes: 8-4-4-4-12 hexadecimal digits of either case, nothing trimmed.
bool is_guid_text(std::string_view text);

// The status and result words of a build or timeline record.
BuildState azure_build_state(const std::optional<std::string>& status,
                             const std::optional<std::string>& result);

// Readers of service items, from a tree (a POST answer) or from a document alike; each gives
// nothing for an item it cannot use. A timeline step is a record of type "Job".
std::optional<HostedRepository> read_hosted_repository(const Json& item,
                                                       std::string_view organization);
std::optional<HostedRepository> read_hosted_repository(JsonView item,
                                                       std::string_view organization);
std::optional<PullRequest> read_azure_pull_request(const Json& item, std::string_view web_base);
std::optional<PullRequest> read_azure_pull_request(JsonView item, std::string_view web_base);
std::optional<PullRequestReviewer> read_reviewer(const Json& item);
std::optional<PullRequestReviewer> read_reviewer(const JsonView& item);
std::optional<Pipeline> read_build(const Json& item, std::string_view project_web_url);
std::optional<Pipeline> read_build(JsonView item, std::string_view project_web_url);
std::optional<ForgeMember> read_identity(const Json& item);
std::optional<ForgeMember> read_identity(JsonView item);
std::optional<StatusCheck> read_azure_status(const Json& item);
std::optional<StatusCheck> read_azure_status(JsonView item);
std::optional<PipelineStep> read_timeline_step(const Json& record);
std::optional<PipelineStep> read_timeline_step(JsonView record);

// The elements of an answer's "value" array; none for any other shape.
JsonElements value_elements(const JsonDocument& answer);

// One {"id": …} object per reviewer that is a GUID; other texts are dropped.
Json reviewer_entries(const std::vector<std::string>& reviewers);

// The Azure DevOps Services REST client ("api-version=7.1"). Immutable after construction.
// The workspace is organization + "/" + project; every segment taken from it, from the slug or
// from a build id is percent-encoded.
class AzureDevOpsClient final : public ForgeClient {
  public:
    explicit AzureDevOpsClient(AzureDevOpsEndpoints endpoints = {},
                               ForgeHttpClient http = build_http_agent());

    const AzureDevOpsEndpoints& endpoints() const { return endpoints_; }
    const ForgeHttpClient& http() const { return http_; }

    static std::string with_api_version(std::string url);
    // "{api}/{organization}/{project}/_apis/" + path, with the api version; Service "dépôt Azure
    // DevOps incomplet" when the workspace has no "/".
    ForgeResult<std::string> project_api_url(std::string_view workspace,
                                             std::string_view path) const;
    ForgeResult<std::string> repository_api_url(std::string_view workspace, std::string_view slug,
                                                std::string_view suffix) const;
    std::string project_web_url(std::string_view workspace) const;
    std::string repository_web_url(std::string_view workspace, std::string_view slug) const;

    // An answer whose list is its "value" array (value_elements). One request, no paging.
    ForgeResult<JsonDocument> get_value_list(const std::string& url,
                                             const ForgeCredentials& credentials) const;

    // The signed-in user's name in the organization; a success proves the credentials reach it.
    ForgeResult<std::string> azure_connection_data(const ForgeCredentials& credentials,
                                                   std::string_view organization) const;

    // The identities of these ids in one request; none without a request when `ids` is empty.
    ForgeResult<std::vector<ForgeMember>> lookup_identities(
        const ForgeCredentials& credentials, std::string_view organization,
        const std::vector<std::string>& ids) const;

    ForgeResult<ForgeAccount> account(const ForgeCredentials& credentials) const override;
    ForgeResult<std::vector<HostedRepository>> repositories(
        const ForgeCredentials& credentials,
        const std::optional<std::string>& organization) const override;
    ForgeResult<std::vector<PullRequest>> open_pull_requests(const ForgeCredentials& credentials,
                                                             std::string_view workspace,
                                                             std::string_view slug) const override;
    ForgeResult<std::vector<StatusCheck>> pull_request_checks(
        const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug,
        std::uint64_t pull_request) const override;
    ForgeResult<std::vector<Pipeline>> recent_pipelines(const ForgeCredentials& credentials,
                                                        std::string_view workspace,
                                                        std::string_view slug) const override;
    ForgeResult<Pipeline> pipeline_detail(const ForgeCredentials& credentials,
                                          std::string_view workspace, std::string_view slug,
                                          std::string_view pipeline_id) const override;
    ForgeResult<std::vector<PipelineStep>> pipeline_steps(
        const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug,
        std::string_view pipeline_id) const override;
    ForgeResult<std::string> account_id(const ForgeCredentials& credentials,
                                        std::string_view workspace) const override;
    ForgeResult<std::vector<ForgeMember>> default_reviewers(const ForgeCredentials& credentials,
                                                            std::string_view workspace,
                                                            std::string_view slug) const override;
    ForgeResult<std::vector<ForgeMember>> workspace_members(const ForgeCredentials& credentials,
                                                            std::string_view workspace,
                                                            std::string_view slug) const override;
    ForgeResult<PullRequest> create_pull_request(
        const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug,
        const NewPullRequestDto& pull_request) const override;

  private:
    AzureDevOpsEndpoints endpoints_;
    ForgeHttpClient http_;
};

}  // namespace wrenlock
