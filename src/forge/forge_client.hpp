#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "forge/http_client.hpp"
#include "forge/records.hpp"

namespace wrenlock {

template <class T>
using ForgeResult = std::expected<T, ForgeHttpError>;

// Takes one page of a member listing, its members in the forge's order.
using MemberPageVisitor = std::function<void(std::vector<ForgeMember>&& page)>;

// One code forge's REST interface, written once for the forge commands. An implementation holds
// only what never changes during the run (its API bases and its own ForgeHttpClient): no
// credentials, no cache, no mutable state, so one object is shared by every command task
// without a lock.
//
// What an implementation may assume about its arguments:
// - workspace and slug have passed validate_forge_repository for its forge kind (for Azure
//   DevOps the workspace is organization + "/" + project);
// - a pull request number came from open_pull_requests and a pipeline identifier is the `id` of
//   a Pipeline this client returned (for Bitbucket also checked by is_bitbucket_uuid);
// - the credentials are those of the stored connection of its forge.
// An implementation may ignore arguments it does not need. Every failure is the ForgeHttpError
// of the failed request; an item of a list that lacks a required field is left out.
class ForgeClient {
  public:
    virtual ~ForgeClient() = default;

    // 1. The signed-in account's display name.
    virtual ForgeResult<ForgeAccount> account(const ForgeCredentials& credentials) const = 0;

    // 2. The repositories the account can reach; `organization` is the organization chosen for
    // an Azure DevOps connection, nothing for the other forges.
    virtual ForgeResult<std::vector<HostedRepository>> repositories(
        const ForgeCredentials& credentials,
        const std::optional<std::string>& organization) const = 0;
    // The same list as its JSON text (json_record_text of it). A client whose pages come one
    // by one writes each record as its page is taken, while the next page is on its way, and
    // keeps no list to free.
    virtual ForgeResult<std::string> repositories_text(
        const ForgeCredentials& credentials, const std::optional<std::string>& organization) const;

    // 3. Open pull requests, with `build` left null.
    virtual ForgeResult<std::vector<PullRequest>> open_pull_requests(
        const ForgeCredentials& credentials, std::string_view workspace,
        std::string_view slug) const = 0;

    // 4.
    virtual ForgeResult<std::vector<StatusCheck>> pull_request_checks(
        const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug,
        std::uint64_t pull_request) const = 0;

    // 5. Most recent first.
    virtual ForgeResult<std::vector<Pipeline>> recent_pipelines(const ForgeCredentials& credentials,
                                                                std::string_view workspace,
                                                                std::string_view slug) const = 0;

    // 6.
    virtual ForgeResult<Pipeline> pipeline_detail(const ForgeCredentials& credentials,
                                                  std::string_view workspace, std::string_view slug,
                                                  std::string_view pipeline_id) const = 0;

    // 7.
    virtual ForgeResult<std::vector<PipelineStep>> pipeline_steps(
        const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug,
        std::string_view pipeline_id) const = 0;

    // 8. The identifier of the signed-in account, used to leave it out of reviewer lists.
    virtual ForgeResult<std::string> account_id(const ForgeCredentials& credentials,
                                                std::string_view workspace) const = 0;

    // 9.
    virtual ForgeResult<std::vector<ForgeMember>> default_reviewers(
        const ForgeCredentials& credentials, std::string_view workspace,
        std::string_view slug) const = 0;

    // 10.
    virtual ForgeResult<std::vector<ForgeMember>> workspace_members(
        const ForgeCredentials& credentials, std::string_view workspace,
        std::string_view slug) const = 0;
    // 10, page by page: the same requests, members and failures, each page given to `take` as
    // soon as it is read, while a forge that pages the listing is already answering the next
    // one. By default the whole list as one page.
    virtual ForgeResult<void> workspace_member_pages(const ForgeCredentials& credentials,
                                                     std::string_view workspace,
                                                     std::string_view slug,
                                                     const MemberPageVisitor& take) const {
        auto members = workspace_members(credentials, workspace, slug);
        if (!members) return std::unexpected(std::move(members.error()));
        take(std::move(*members));
        return {};
    }

    // 11.
    virtual ForgeResult<PullRequest> create_pull_request(
        const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug,
        const NewPullRequestDto& pull_request) const = 0;
};

}  // namespace wrenlock
