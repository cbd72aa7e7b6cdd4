#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forge/forge_client.hpp"
#include "forge/json_fields.hpp"

namespace wrenlock {

inline constexpr std::string_view kBitbucketApiBase = "https://api.bitbucket.org/2.0";

// One listed repository, from a tree or from a document alike.
std::optional<HostedRepository> read_bitbucket_repository(const Json& item);
std::optional<HostedRepository> read_bitbucket_repository(JsonView item);

// The member of one element of a members or default-reviewers listing (its "user"), from a tree
// or from a document: the same record either way.
std::optional<ForgeMember> read_bitbucket_member(const Json& item);
std::optional<ForgeMember> read_bitbucket_member(JsonView item);
// The readers of a pull request, a commit status, a pipeline (its web address on the public
// service) and a step, from a tree (a POST answer) or from a document alike.
std::optional<PullRequest> read_bitbucket_pull_request(const Json& item);
std::optional<PullRequest> read_bitbucket_pull_request(JsonView item);
std::optional<StatusCheck> read_bitbucket_status(const Json& item);
std::optional<StatusCheck> read_bitbucket_status(JsonView item);
std::optional<Pipeline> read_bitbucket_pipeline(const Json& item, std::string_view workspace,
                                                std::string_view slug);
std::optional<Pipeline> read_bitbucket_pipeline(JsonView item, std::string_view workspace,
                                                std::string_view slug);
PipelineStep read_bitbucket_step(const Json& item);
PipelineStep read_bitbucket_step(JsonView item);

// The Bitbucket Cloud REST client (API 2.0). Immutable after construction.
class BitbucketClient final : public ForgeClient {
  public:
    // `api_base` has no trailing "/"; request paths are appended to it as they are.
    explicit BitbucketClient(std::string api_base = std::string(kBitbucketApiBase),
                             ForgeHttpClient http = build_http_agent());

    const std::string& api_base() const { return api_base_; }

    // API base + "/repositories/" + encoded workspace + "/" + encoded slug.
    std::string bitbucket_repository_path(std::string_view workspace, std::string_view slug) const;

    // The "values" of up to `max_pages` pages read as documents, each item given to `take` in
    // order, following "next" only while it stays under the API base so that the credentials
    // never leave it. Any failed page fails the listing.
    ForgeResult<void> fetch_bitbucket_items(std::string address,
                                            const ForgeCredentials& credentials,
                                            std::size_t max_pages,
                                            const JsonItemVisitor& take) const;
    // fetch_bitbucket_items with each page given whole to `take`.
    ForgeResult<void> fetch_bitbucket_pages(
        std::string address, const ForgeCredentials& credentials, std::size_t max_pages,
        const std::function<void(const JsonDocument& page)>& take) const;
    // The members of a listing of {"user": ...} elements, page by page or whole.
    ForgeResult<void> fetch_bitbucket_member_pages(std::string address,
                                                   const ForgeCredentials& credentials,
                                                   std::size_t max_pages,
                                                   const MemberPageVisitor& take) const;
    ForgeResult<std::vector<ForgeMember>> fetch_bitbucket_members(
        std::string address, const ForgeCredentials& credentials, std::size_t max_pages) const;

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
    ForgeResult<void> workspace_member_pages(const ForgeCredentials& credentials,
                                             std::string_view workspace, std::string_view slug,
                                             const MemberPageVisitor& take) const override;
    ForgeResult<PullRequest> create_pull_request(
        const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug,
        const NewPullRequestDto& pull_request) const override;

  private:
    std::string members_address(std::string_view workspace) const;
    // A page's "next" while it stays under the API base, else nothing.
    std::optional<std::string> next_page(const JsonDocument& page) const;
    // Where the repository listing keeps its records: `keep` builds the next one from an item
    // and gives its date, false when the item is not listed; `forget` drops those from number
    // `place` on (a workspace that failed).
    struct RepositoryKeeper {
        std::function<bool(JsonView item, std::optional<std::int64_t>& updated_at)> keep;
        std::function<void(std::uint32_t place)> forget;
    };
    // Every workspace's repositories given to `keeper` as read, and their numbers in the
    // answer's order: newest first, undated last, each in the order listed.
    ForgeResult<std::vector<std::uint32_t>> ordered_repositories(
        const ForgeCredentials& credentials, const RepositoryKeeper& keeper) const;

    std::string api_base_;
    ForgeHttpClient http_;
};

}  // namespace wrenlock
