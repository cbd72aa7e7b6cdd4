#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forge/forge_client.hpp"
#include "forge/json_fields.hpp"

namespace wrenlock {

inline constexpr std::string_view kGitlabApiBase = "https://gitlab.com/api/v4";

// A GitLab pipeline, job or commit status word; anything unknown or absent is pending.
BuildState gitlab_build_state(const std::optional<std::string>& status);

// The readers of a project, a merge request, a pipeline, a commit status, the head-pipeline
// check of a merge request, a member (nothing when no longer active) and a job, from a tree (a
// POST answer) or from a document alike.
std::optional<HostedRepository> read_gitlab_project(const Json& item);
std::optional<HostedRepository> read_gitlab_project(JsonView item);
std::optional<PullRequest> read_gitlab_merge_request(const Json& item);
std::optional<PullRequest> read_gitlab_merge_request(JsonView item);
std::optional<Pipeline> read_gitlab_pipeline(const Json& item);
std::optional<Pipeline> read_gitlab_pipeline(JsonView item);
std::optional<StatusCheck> read_gitlab_status(const Json& item);
std::optional<StatusCheck> read_gitlab_status(JsonView item);
std::optional<StatusCheck> read_gitlab_head_pipeline(const Json& merge_request);
std::optional<StatusCheck> read_gitlab_head_pipeline(JsonView merge_request);
std::optional<ForgeMember> read_gitlab_member(const Json& item);
std::optional<ForgeMember> read_gitlab_member(JsonView item);
PipelineStep read_gitlab_job(const Json& job);
PipelineStep read_gitlab_job(JsonView job);

// The GitLab REST v4 client. Immutable after construction.
class GitLabClient final : public ForgeClient {
  public:
    // `api_base` has no trailing "/".
    explicit GitLabClient(std::string api_base = std::string(kGitlabApiBase),
                          ForgeHttpClient http = build_http_agent());

    const std::string& api_base() const { return api_base_; }

    // API base + "/projects/" + the full path encoded as one segment ("group%2Fsub%2Fapp"),
    // which GitLab accepts in place of the numeric project id.
    std::string project_url(std::string_view workspace, std::string_view slug) const;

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
    // Pages of 100 ("per_page=100&page=N" appended) until a page holds fewer than 100 items or
    // `max_pages` were read, each item given to `take`; an answer that is not an array ends the
    // listing. Any failed page fails the whole listing.
    ForgeResult<void> paged_items(std::string_view url, const ForgeCredentials& credentials,
                                  std::size_t max_pages, const JsonItemVisitor& take) const;

    std::string api_base_;
    ForgeHttpClient http_;
};

}  // namespace wrenlock
