/*
 * Exposes the forge operations as commands: connecting and disconnecting accounts, browser-style
 * authorization steps, and queries on hosted repositories. Each command takes the ForgeService
 * from the call and hands it to one operation. The result then leaves by one of a few routes:
 * summary_or_error for values converted to Json, null_or_error where success has no data, and
 * written text for answers that are already text. Commands about one repository share hosted_call,
 * which adds the target and picks the way the answer is written.
 */
#include <string>
#include <type_traits>

#include "commands/command_bodies.hpp"
#include "forge/azure_account.hpp"
#include "forge/bitbucket_account.hpp"
#include "forge/github_account.hpp"
#include "forge/hosted_repositories.hpp"
#include "forge/jira_account.hpp"
#include "forge/jira_sign_in.hpp"
#include "forge/service_commands.hpp"
#include "forge/settings_summary.hpp"
#include "forge/sign_in.hpp"

namespace wrenlock {

namespace {

// A result written as its JSON form.
template <class Result>
CommandOutcome summary_or_error(std::expected<Result, AppError> outcome) {
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    // Relies on a conversion from Result to Json, so a new result type needs one before it can be
    // returned through this helper.
    return Json(*outcome);
}

// Runs one operation of the hosted side on the connected account of `forge`; its records are
// written as text, the lists being the largest answers of the forges (an operation that gives
// its answer text gives it as it stands).
template <class Operation, class... Rest>
CommandOutcome hosted_call(const Call& call, Operation operation, ForgeKind forge,
                           const std::string& workspace, const std::string& slug,
                           const Rest&... rest) {
    // An operation must accept the resolver, then the target, then its own arguments in the order
    // the command lists them. The function is passed by name and its type deduced, so that name
    // must not be overloaded.
    auto outcome = operation(service_resolver(call.service<ForgeService>()),
                             ForgeTarget{forge, workspace, slug}, rest...);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    // This has to be `if constexpr`: only the matching branch is compiled for a given answer type.
    // A record never has to convert to a string, and a string answer is not encoded a second time
    // by json_record_text.
    if constexpr (std::is_same_v<std::decay_t<decltype(*outcome)>, std::string>)
        return CommandValue::written(std::move(*outcome));
    else
        return CommandValue::written(json_record_text(*outcome));
}

}  // namespace

CommandOutcome atlassian_settings_command(const Call& call) {
    // Returned directly, without summary_or_error, because the summary is itself usable as a
    // command outcome.
    return forge_settings_summary(call.service<ForgeService>());
}

CommandOutcome connect_jira_command(const Call& call, const std::string& site,
                                    const std::string& email, const std::string& token) {
    return summary_or_error(connect_jira(call.service<ForgeService>(), site, email, token));
}

CommandOutcome disconnect_jira_command(const Call& call) {
    // Disconnecting has no value to report, so success is sent as null and only a failure carries
    // content.
    return null_or_error(disconnect_jira(call.service<ForgeService>()));
}

CommandOutcome set_link_issues_command(const Call& call, bool enabled) {
    return null_or_error(set_link_issues(call.service<ForgeService>(), enabled));
}

CommandOutcome jira_projects_command(const Call& call) {
    // The operation already produces text, so it is moved into the outcome as written. Putting it
    // through Json would turn the whole answer into one quoted string.
    auto text = jira_projects_text(call.service<ForgeService>());
    if (!text) return std::unexpected(std::move(text.error()));
    return CommandValue::written(std::move(*text));
}

CommandOutcome jira_issue_command(const Call& call, const std::string& key) {
    return summary_or_error(jira_issue(call.service<ForgeService>(), key));
}

CommandOutcome connect_bitbucket_command(const Call& call, const std::string& email,
                                         const std::string& token) {
    return summary_or_error(connect_bitbucket(call.service<ForgeService>(), email, token));
}

CommandOutcome complete_bitbucket_authorization_command(const Call& call) {
    // Only the service is passed on: the caller supplies no code or token at this step, unlike
    // connect_bitbucket_command, which receives both an email and a token.
    return summary_or_error(complete_bitbucket_authorization(call.service<ForgeService>()));
}

CommandOutcome disconnect_bitbucket_command(const Call& call) {
    return null_or_error(disconnect_bitbucket(call.service<ForgeService>()));
}

CommandOutcome connect_gitlab_command(const Call& call, const std::string& token) {
    return summary_or_error(connect_gitlab(call.service<ForgeService>(), token));
}

CommandOutcome complete_gitlab_authorization_command(const Call& call) {
    return summary_or_error(complete_gitlab_authorization(call.service<ForgeService>()));
}

CommandOutcome disconnect_gitlab_command(const Call& call) {
    return null_or_error(disconnect_gitlab(call.service<ForgeService>()));
}

CommandOutcome hosted_repositories_command(const Call& call, ForgeKind forge) {
    // Does not use hosted_call, since this list is asked for by forge alone and there is no
    // workspace or slug to build a target from.
    auto text = hosted_repositories_text(call.service<ForgeService>(), forge);
    if (!text) return std::unexpected(std::move(text.error()));
    return CommandValue::written(std::move(*text));
}

CommandOutcome connect_github_command(const Call& call, const std::string& token) {
    return summary_or_error(connect_github(call.service<ForgeService>(), token));
}

CommandOutcome complete_github_authorization_command(const Call& call) {
    return summary_or_error(complete_github_authorization(call.service<ForgeService>()));
}

CommandOutcome disconnect_github_command(const Call& call) {
    return null_or_error(disconnect_github(call.service<ForgeService>()));
}

CommandOutcome connect_azure_command(const Call& call, const std::string& organization,
                                     const std::string& token) {
    return summary_or_error(connect_azure(call.service<ForgeService>(), organization, token));
}

CommandOutcome disconnect_azure_command(const Call& call) {
    return null_or_error(disconnect_azure(call.service<ForgeService>()));
}

CommandOutcome choose_azure_organization_command(const Call& call, const std::string& name) {
    // Returns a value on success, as the connect commands do, so the caller gets the outcome of
    // the choice without a second request.
    return summary_or_error(choose_azure_organization(call.service<ForgeService>(), name));
}

CommandOutcome complete_azure_authorization_command(const Call& call) {
    return summary_or_error(complete_azure_authorization(call.service<ForgeService>()));
}

CommandOutcome begin_atlassian_authorization_command(const Call& call, AtlassianProduct product) {
    // The product received from the script is first turned into the provider that the
    // authorization takes. The accepted names are those of kAtlassianProductNames, which has no
    // GitHub entry; that forge has its own begin command further down.
    return summary_or_error(
        begin_atlassian_authorization(call.service<ForgeService>(), product_provider(product)));
}

CommandOutcome cancel_atlassian_authorization_command(const Call& call) {
    // Nothing returned by this call is examined, so the command has no error outcome of its own
    // and answers with an empty Json value.
    cancel_pending_authorization(call.service<ForgeService>());
    return Json();
}

CommandOutcome complete_jira_authorization_command(const Call& call) {
    auto outcome = complete_jira_authorization(call.service<ForgeService>());
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    // The value goes through jira_sites_dto and not the plain conversion of summary_or_error, so
    // the error has to be handled here by hand. Moving is fine because outcome is not used again.
    return jira_sites_dto(std::move(*outcome));
}

CommandOutcome choose_jira_site_command(const Call& call, const std::string& id) {
    return summary_or_error(choose_jira_site(call.service<ForgeService>(), id));
}

CommandOutcome begin_github_authorization_command(const Call& call) {
    // Takes no product argument, so a script starts this sign-in by the command's name alone.
    return summary_or_error(begin_github_authorization(call.service<ForgeService>()));
}

CommandOutcome pull_requests_command(const Call& call, ForgeKind forge,
                                     const std::string& workspace, const std::string& slug) {
    return hosted_call(call, hosted::pull_requests, forge, workspace, slug);
}

CommandOutcome pull_request_builds_command(const Call& call, ForgeKind forge,
                                           const std::string& workspace, const std::string& slug,
                                           std::uint64_t pull_request, const std::string& branch) {
    // The number and the branch travel as the trailing arguments, so their order must match the
    // parameters of the hosted operation.
    return hosted_call(call, hosted::pull_request_builds, forge, workspace, slug, pull_request,
                       branch);
}

CommandOutcome pull_request_statuses_command(const Call& call, ForgeKind forge,
                                             const std::string& workspace, const std::string& slug,
                                             std::uint64_t pull_request) {
    return hosted_call(call, hosted::pull_request_statuses, forge, workspace, slug, pull_request);
}

CommandOutcome pipeline_steps_command(const Call& call, ForgeKind forge,
                                      const std::string& workspace, const std::string& slug,
                                      const std::string& pipeline) {
    // The pipeline is identified by a string, unlike pull requests, which use an unsigned number;
    // it is forwarded without being parsed.
    return hosted_call(call, hosted::pipeline_steps, forge, workspace, slug, pipeline);
}

CommandOutcome recent_pipelines_command(const Call& call, ForgeKind forge,
                                        const std::string& workspace, const std::string& slug) {
    return hosted_call(call, hosted::recent_pipelines, forge, workspace, slug);
}

CommandOutcome pipeline_detail_command(const Call& call, ForgeKind forge,
                                       const std::string& workspace, const std::string& slug,
                                       const std::string& pipeline) {
    return hosted_call(call, hosted::pipeline_detail, forge, workspace, slug, pipeline);
}

CommandOutcome default_reviewers_command(const Call& call, ForgeKind forge,
                                         const std::string& workspace, const std::string& slug) {
    return hosted_call(call, hosted::default_reviewers, forge, workspace, slug);
}

CommandOutcome workspace_members_command(const Call& call, ForgeKind forge,
                                         const std::string& workspace, const std::string& slug) {
    // Goes through the same helper as the record queries; if the operation yields a std::string,
    // hosted_call sends it as it stands.
    return hosted_call(call, hosted::workspace_members_text, forge, workspace, slug);
}

CommandOutcome create_pull_request_command(const Call& call, ForgeKind forge,
                                           const std::string& workspace, const std::string& slug,
                                           const NewPullRequestDto& pull_request) {
    // The record has the form built by ArgDecoder<NewPullRequestDto>, which checks types and
    // required keys but not content: an empty title or an empty reviewers list is not refused
    // there.
    return hosted_call(call, hosted::create_pull_request, forge, workspace, slug, pull_request);
}

}  // namespace wrenlock
