#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forge/forge_client.hpp"
#include "forge/json_fields.hpp"

namespace wrenlock {

inline constexpr std::string_view kGithubApiBase = "https://api.github.com";

// The readers of one listed repository, one pull request and one workflow run, from a tree (a
// POST answer) or from a document: the same record either way.
std::optional<HostedRepository> read_github_repository(const Json& item);
std::optional<HostedRepository> read_github_repository(JsonView item);
std::optional<PullRequest> read_github_pull_request(const Json& item);
std::optional<PullRequest> read_github_pull_request(JsonView item);
std::optional<Pipeline> read_github_workflow_run(const Json& run);
std::optional<Pipeline> read_github_workflow_run(JsonView run);

// The GitHub REST client. Immutable after construction.
class GitHubClient final : public ForgeClient {
  public:
    // `api_base` has no trailing "/"; request paths are appended to it as they are.
    explicit GitHubClient(std::string api_base = std::string(kGithubApiBase),
                          ForgeHttpClient http = build_http_agent());

    const std::string& api_base() const { return api_base_; }

    // API base + "/repos/" + encoded owner + "/" + encoded name.
    std::string github_repository_path(std::string_view owner, std::string_view name) const;

    // Pages of 100 ("per_page=100&page=N" appended) until a page holds fewer than 100 items or
    // `max_pages` were read, read as documents. The items are the answer itself when it is an
    // array, or the array under `member`; each is given to `take` in order. Any failed page
    // fails the listing. `ended` and `first` as in read_numbered_pages (start_github_items).
    ForgeResult<void> fetch_github_items(std::string_view address,
                                         const std::optional<std::string>& member,
                                         const ForgeCredentials& credentials, std::size_t max_pages,
                                         const JsonItemVisitor& take,
                                         const std::function<void()>& ended = {},
                                         PendingAnswer* first = nullptr) const;
    // The first page of fetch_github_items asked for.
    PendingAnswer start_github_items(std::string_view address,
                                     const ForgeCredentials& credentials) const;

    // The account's repositories, each item of their pages in turn.
    ForgeResult<void> fetch_repository_items(const ForgeCredentials& credentials,
                                             const JsonItemVisitor& take) const;

    ForgeResult<ForgeAccount> account(const ForgeCredentials& credentials) const override;
    ForgeResult<std::vector<HostedRepository>> repositories(
        const ForgeCredentials& credentials,
        const std::optional<std::string>& organization) const override;
    ForgeResult<std::string> repositories_text(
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
    std::string api_base_;
    ForgeHttpClient http_;
};

}  // namespace wrenlock
