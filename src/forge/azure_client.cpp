/*
 * Turns Azure DevOps REST answers into the program's own repository, pull request, check, pipeline
 * and member types, and creates pull requests. A request method builds its URL from endpoints_
 * and, in most cases, a workspace written as "organization/project", sends it through http_, and
 * hands the JSON to the readers in the unnamed namespace. Those readers are templates because an
 * answer arrives either as an owned Json or as a JsonView into a JsonDocument. A list entry that
 * can't be read is dropped, while a failed request normally ends the whole method with its error.
 * The methods are const and keep nothing between calls, so they can be called in any order once
 * the client is built.
 */
#include "forge/azure_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "core/text.hpp"
#include "domain/forge_remote.hpp"
#include "domain/forge_validators.hpp"
#include "domain/local_address.hpp"
#include "forge/json_fields.hpp"
#include "forge/pull_request_reader.hpp"

namespace wrenlock {

namespace {

// The service speaks in full reference names while the rest of the program uses short branch
// names. The prefix is removed when an answer is read and put back in create_pull_request.
constexpr std::string_view kHeadsPrefix = "refs/heads/";
constexpr std::string_view kPullPrefix = "refs/pull/";
// Upper limit on the teams workspace_members looks at. Each usable team costs one more request, so
// this also bounds how long that call can take.
constexpr std::size_t kMemberTeams = 5;

// The answer for a workspace without a slash. It is returned before anything is sent.
ForgeHttpError incomplete_repository() {
    return ForgeHttpError::service("dépôt Azure DevOps incomplet");
}

// For a single-object answer that was received but lacks the fields its reader insists on. Lists
// don't use it: they leave the bad entry out instead.
ForgeHttpError unreadable_answer() {
    return ForgeHttpError::service("réponse illisible du service");
}

// Both views point into the workspace text passed to split_workspace, so that text must outlive
// this value.
struct ProjectPath {
    std::string_view organization;
    std::string_view project;
};

// Cuts at the first slash: "acme/Web Shop" gives "acme" and "Web Shop". Either part may come out
// empty, since only the presence of the slash is checked.
std::optional<ProjectPath> split_workspace(std::string_view workspace) {
    const std::size_t slash = workspace.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return ProjectPath{workspace.substr(0, slash), workspace.substr(slash + 1)};
}

// These overloads hide the different number accessors of Json and JsonView from the templates
// below. The caller must have checked the number's kind first, because nothing is checked or
// converted here.
std::uint64_t unsigned_number(const Json& value) {
    return value.get<std::uint64_t>();
}
std::uint64_t unsigned_number(JsonView value) {
    return value.unsigned_value();
}
std::int64_t signed_number(const Json& value) {
    return value.get<std::int64_t>();
}
std::int64_t signed_number(JsonView value) {
    return value.signed_value();
}

// Web links must be https; the plain-http loopback form serves local test servers.
template <class Value>
std::optional<std::string> web_link(const Value& item, std::string_view pointer) {
    auto text = text_field(item, pointer);
    if (!text || !(text->starts_with("https://") || is_local_http_address(*text))) {
        return std::nullopt;
    }
    return text;
}

// "refs/heads/main" becomes "main". Text without the prefix, such as "refs/pull/42/merge", comes
// back unchanged.
std::string without_heads_prefix(std::string text) {
    if (text.starts_with(kHeadsPrefix)) text.erase(0, kHeadsPrefix.size());
    return text;
}

// finish - start in seconds, when both are known and the finish is not earlier.
std::optional<std::uint64_t> elapsed(std::optional<std::int64_t> start,
                                     std::optional<std::int64_t> finish) {
    // The builtin reports overflow instead of letting signed subtraction run into undefined
    // behaviour on extreme timestamps. A start of 100 and a finish of 160 give 60; a finish of 90
    // gives -10 and so no value. The cast below depends on the negative case being gone.
    std::int64_t difference = 0;
    if (!start || !finish || __builtin_sub_overflow(*finish, *start, &difference) ||
        difference < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(difference);
}

// States of posted commit statuses, which use other words than builds do (see azure_build_state).
// A missing or unknown state counts as Pending, so a new word from the service never shows up as a
// success or a failure.
BuildState commit_status_state(const std::optional<std::string>& state) {
    if (state == "succeeded") return BuildState::Successful;
    if (state == "failed" || state == "error") return BuildState::Failed;
    if (state == "notApplicable") return BuildState::Stopped;
    return BuildState::Pending;
}

// Decides whether build_of may report a duration. A completed build with an unknown result maps to
// Pending and so counts as unfinished here.
bool is_finished(BuildState state) {
    return state == BuildState::Successful || state == BuildState::Failed ||
           state == BuildState::Stopped;
}

std::string build_results_page(std::string_view project_web_url, std::uint64_t id) {
    return fmt::format("{}/_build/results?buildId={}", project_web_url, id);
}

// Makes a build look like a posted status, so that pull_request_checks can return both in one
// list. The "build:" prefix keeps its key apart from the "status:" keys. A definition named "CI"
// with build id 812 and no display number gives the key "build:CI" and the name "CI #812".
template <class Value>
StatusCheck build_check(const Value& build, const Pipeline& pipeline,
                        std::string_view project_web_url) {
    const std::string label = pipeline.name.value_or("Build");
    StatusCheck check;
    check.key = "build:" + label;
    check.name =
        label + " " + pipeline.display_number.value_or(fmt::format("#{}", pipeline.build_number));
    check.state = pipeline.state;
    check.url = build_results_page(project_web_url, pipeline.build_number);
    check.updated_at = timestamp_at(build, "/finishTime");
    // A build without a finish time is dated by the moment it was queued, which build_of put into
    // created_at.
    if (!check.updated_at) check.updated_at = pipeline.created_at;
    return check;
}

// Reads one posted status. Only the context name is required. The genre becomes part of the key,
// so "lint" posted under genres "a" and "b" gives "status:a/lint" and "status:b/lint", two
// separate checks that both show the name "lint".
template <class Value>
std::optional<StatusCheck> status_check(const Value& status) {
    auto context = text_field(status, "/context/name");
    if (!context) return std::nullopt;
    StatusCheck check;
    if (auto genre = text_field(status, "/context/genre")) {
        check.key = "status:" + *genre + "/" + *context;
    } else {
        check.key = "status:" + *context;
    }
    // The name is moved out here, so the key has to be built before this step.
    check.name = std::move(*context);
    check.state = commit_status_state(text_field(status, "/state"));
    check.description = text_field(status, "/description");
    check.url = web_link(status, "/targetUrl");
    check.updated_at = timestamp_at(status, "/updatedDate");
    if (!check.updated_at) check.updated_at = timestamp_at(status, "/creationDate");
    return check;
}

// A step together with its two sort keys. The keys are needed only while pipeline_steps puts the
// jobs in order and are not part of the result.
struct TimelineJob {
    std::int64_t start;
    std::int64_t order;
    PipelineStep step;
};

// Keeps only timeline records of type "Job"; every other type gives no value. A missing start or
// order becomes the largest signed 64-bit number, which places such jobs behind the ones that have
// it.
template <class Value>
std::optional<TimelineJob> read_timeline_job(const Value& record) {
    if (text_field(record, "/type") != "Job") return std::nullopt;
    constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max();
    const auto start = timestamp_at(record, "/startTime");
    std::int64_t order = kLast;
    if (const auto value = value_at_pointer(record, "/order")) {
        // The unsigned case comes first so that a number too large for a signed 64-bit value is
        // noticed rather than wrapped to a negative one. Such a number leaves the order at kLast.
        // Negative orders go through the signed case, and a value that is not an integer is
        // ignored.
        if (value->is_number_unsigned()) {
            const auto number = unsigned_number(*value);
            if (number <= static_cast<std::uint64_t>(kLast)) {
                order = static_cast<std::int64_t>(number);
            }
        } else if (value->is_number_integer()) {
            order = signed_number(*value);
        }
    }
    TimelineJob job{start.value_or(kLast), order, {}};
    job.step.name = text_field(record, "/name").value_or("Job");
    job.step.state = azure_build_state(text_field(record, "/state"), text_field(record, "/result"));
    // A job still running gets the time it has taken so far.
    job.step.duration_seconds = elapsed(start, timestamp_at(record, "/finishTime"));
    return job;
}

// Builds a repository entry whose workspace is "organization/project" and whose slug is the
// repository name. An entry is dropped if a name is missing, if the names fail the Azure
// validation, or if the repository is disabled.
template <class Value>
std::optional<HostedRepository> hosted_repository_of(const Value& item,
                                                     std::string_view organization) {
    auto name = text_field(item, "/name");
    if (!name) return std::nullopt;
    const auto project = text_field(item, "/project/name");
    if (!project) return std::nullopt;
    std::string workspace = fmt::format("{}/{}", organization, *project);
    if (!validate_forge_repository(ForgeKind::Azure, workspace, *name)) return std::nullopt;
    if (boolean_field(item, "/isDisabled") == true) return std::nullopt;

    HostedRepository repository;
    repository.workspace = std::move(workspace);
    // The name serves as slug and as display name, so it is copied first and moved second.
    repository.slug = *name;
    repository.name = std::move(*name);
    repository.project = *project;
    // The date belongs to the project, not to the repository, so repositories of one project share
    // it.
    repository.updated_at = timestamp_at(item, "/project/lastUpdateTime");
    repository.https_url = web_link(item, "/remoteUrl");
    repository.ssh_url = text_field(item, "/sshUrl");
    // Anything but an explicit "public" counts as private, including a missing visibility.
    repository.is_private = text_field(item, "/project/visibility") != "public";
    return repository;
}

// Containers, meaning groups rather than persons, are left out, and so is a reviewer without a
// display name.
template <class Value>
std::optional<PullRequestReviewer> reviewer_of(const Value& item) {
    if (boolean_field(item, "/isContainer") == true) return std::nullopt;
    auto name = text_field(item, "/displayName");
    if (!name) return std::nullopt;
    // A vote of 5 or more counts as approval. Zero, negative votes and a missing or non-integer
    // vote all leave the reviewer as not approved.
    bool approved = false;
    if (const auto vote = value_at_pointer(item, "/vote")) {
        if (vote->is_number_unsigned()) {
            approved = unsigned_number(*vote) >= 5;
        } else if (vote->is_number_integer()) {
            approved = signed_number(*vote) >= 5;
        }
    }
    return PullRequestReviewer{std::move(*name), approved};
}

// JSON pointers that tell the shared read_pull_request where Azure DevOps puts each field. What
// this table can't express, the short branch names and the web address, is completed by
// pull_request_of.
constexpr PullRequestFields kPullRequestFields{
    .number = "/pullRequestId",
    .source_branch = "/sourceRefName",
    .destination_branch = "/targetRefName",
    .title = "/title",
    .author = "/createdBy/displayName",
    .created_at = "/creationDate",
    .url = "",
    .reviewers = "/reviewers",
};

// Branches come as full reference names and the answer holds no web address of the request.
template <class Value>
std::optional<PullRequest> pull_request_of(const Value& item, std::string_view web_base) {
    auto pull_request = read_pull_request(item, kPullRequestFields, read_reviewer);
    if (!pull_request) return std::nullopt;
    pull_request->source_branch = without_heads_prefix(std::move(pull_request->source_branch));
    pull_request->destination_branch =
        without_heads_prefix(std::move(pull_request->destination_branch));
    // The page address is put together from the repository's web address, so web_base must come
    // from repository_web_url and not from an API address. Request 42 gives a link ending in
    // "/pullrequest/42".
    pull_request->url = fmt::format("{}/pullrequest/{}", web_base, pull_request->id);
    return pull_request;
}

// Reads one build as a pipeline. Only the numeric id is required, and it is used as both the text
// id and the build number; the service's own "buildNumber" is a label and goes to display_number.
template <class Value>
std::optional<Pipeline> build_of(const Value& item, std::string_view project_web_url) {
    if (!item.is_object()) return std::nullopt;
    const auto id = unsigned_field(item, "/id");
    if (!id) return std::nullopt;

    Pipeline pipeline;
    pipeline.id = std::to_string(*id);
    pipeline.build_number = *id;
    pipeline.name = text_field(item, "/definition/name");
    pipeline.display_number = text_field(item, "/buildNumber");
    auto source = text_field(item, "/sourceBranch");
    // Builds of a pull request run on a reference such as "refs/pull/42/merge". Without the prefix
    // "42/merge" remains, the text before the slash is "42", and the pipeline belongs to request
    // 42. With no further slash the whole rest is parsed.
    if (source && source->starts_with(kPullPrefix)) {
        const std::string_view rest = std::string_view(*source).substr(kPullPrefix.size());
        pipeline.pull_request = parse_unsigned_decimal(rest.substr(0, rest.find('/')));
    }
    // For a pull request the real source branch comes from the trigger information, and the branch
    // stays unset if that is missing. If no request number could be parsed, the other case keeps
    // the reference as it was given.
    if (pipeline.pull_request) {
        // The key holds a dot: one member, not a path.
        if (auto branch = text_field(item, "/triggerInfo/pr.sourceBranch")) {
            pipeline.branch = without_heads_prefix(std::move(*branch));
        }
    } else if (source) {
        pipeline.branch = without_heads_prefix(std::move(*source));
    }
    pipeline.state = azure_build_state(text_field(item, "/status"), text_field(item, "/result"));
    pipeline.created_at = timestamp_at(item, "/queueTime");
    // Only a finished build gets a duration, and only when both times are known and in order.
    if (is_finished(pipeline.state)) {
        pipeline.duration_seconds =
            elapsed(timestamp_at(item, "/startTime"), timestamp_at(item, "/finishTime"));
    }
    // The link the service gives is preferred. If it is missing or web_link refuses it, the
    // results page built from the id takes its place, so a pipeline has an address in either case.
    pipeline.url =
        web_link(item, "/_links/web/href").value_or(build_results_page(project_web_url, *id));
    return pipeline;
}

// Requires an id in GUID form and then takes the first name present: the custom one, the
// provider's, or the id itself. A member therefore has a name even if the service sends none.
template <class Value>
std::optional<ForgeMember> identity_of(const Value& item) {
    auto id = text_field(item, "/id");
    if (!id || !is_guid_text(*id)) return std::nullopt;
    auto name = text_field(item, "/customDisplayName");
    if (!name) name = text_field(item, "/providerDisplayName");
    if (!name) name = *id;
    return ForgeMember{std::move(*id), std::move(*name)};
}

}  // namespace

// Accepts exactly the 8-4-4-4-12 form with hyphens, in upper or lower case and without braces. Ids
// are put into URLs without percent encoding by lookup_identities and workspace_members, so what
// passes here must stay limited to hex digits and hyphens.
bool is_guid_text(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// Used for builds and for timeline jobs, which name the first field "status" and "state" but share
// the words tested here. The result is looked at only once the status is "completed": a completed
// build with "partiallySucceeded" is Successful, while the same result beside "inProgress" is
// still InProgress. Missing values equal none of the words, so they end as Pending, as do unknown
// ones.
BuildState azure_build_state(const std::optional<std::string>& status,
                             const std::optional<std::string>& result) {
    if (status == "inProgress" || status == "cancelling") return BuildState::InProgress;
    if (status != "completed") return BuildState::Pending;
    if (result == "succeeded" || result == "partiallySucceeded" ||
        result == "succeededWithIssues") {
        return BuildState::Successful;
    }
    if (result == "failed") return BuildState::Failed;
    if (result == "canceled" || result == "skipped" || result == "abandoned") {
        return BuildState::Stopped;
    }
    return BuildState::Pending;
}

// The public readers come in pairs, one for each JSON form. Both forward to the same template, so
// a change to a reading rule belongs in the template and reaches both.
std::optional<HostedRepository> read_hosted_repository(const Json& item,
                                                       std::string_view organization) {
    return hosted_repository_of(item, organization);
}
std::optional<HostedRepository> read_hosted_repository(JsonView item,
                                                       std::string_view organization) {
    return hosted_repository_of(item, organization);
}
std::optional<PullRequestReviewer> read_reviewer(const Json& item) {
    return reviewer_of(item);
}
std::optional<PullRequestReviewer> read_reviewer(const JsonView& item) {
    return reviewer_of(item);
}
std::optional<PullRequest> read_azure_pull_request(const Json& item, std::string_view web_base) {
    return pull_request_of(item, web_base);
}
std::optional<PullRequest> read_azure_pull_request(JsonView item, std::string_view web_base) {
    return pull_request_of(item, web_base);
}
std::optional<Pipeline> read_build(const Json& item, std::string_view project_web_url) {
    return build_of(item, project_web_url);
}
std::optional<Pipeline> read_build(JsonView item, std::string_view project_web_url) {
    return build_of(item, project_web_url);
}
std::optional<ForgeMember> read_identity(const Json& item) {
    return identity_of(item);
}
std::optional<ForgeMember> read_identity(JsonView item) {
    return identity_of(item);
}
std::optional<StatusCheck> read_azure_status(const Json& item) {
    return status_check(item);
}
std::optional<StatusCheck> read_azure_status(JsonView item) {
    return status_check(item);
}
// Gives a single job without its sort keys; a record that is not a job gives no value. Code that
// needs the jobs in order has to go through pipeline_steps.
std::optional<PipelineStep> read_timeline_step(const Json& record) {
    auto job = read_timeline_job(record);
    if (!job) return std::nullopt;
    return std::move(job->step);
}
std::optional<PipelineStep> read_timeline_step(JsonView record) {
    auto job = read_timeline_job(record);
    if (!job) return std::nullopt;
    return std::move(job->step);
}

// List answers wrap their entries in a "value" member. An answer without it reads as an empty list
// and not as an error. Callers keep the document in a local variable while they walk the entries.
JsonElements value_elements(const JsonDocument& answer) {
    const auto found = answer.root().member("value");
    return found ? found->elements() : JsonElements{};
}

// Reviewers that are not GUIDs are left out without an error, so the request may be created with
// fewer reviewers than were asked for. With none left the result is an empty array, not null.
Json reviewer_entries(const std::vector<std::string>& reviewers) {
    Json entries = Json::array();
    for (const std::string& reviewer : reviewers) {
        if (is_guid_text(reviewer)) entries.push_back(Json{{"id", reviewer}});
    }
    return entries;
}

AzureDevOpsClient::AzureDevOpsClient(AzureDevOpsEndpoints endpoints, ForgeHttpClient http)
    : endpoints_(std::move(endpoints)), http_(std::move(http)) {}

// Picks the separator by looking for an existing query: "builds" gets "?api-version=7.1" and
// "builds?$top=50" gets "&api-version=7.1". The query must therefore be complete before this is
// called.
std::string AzureDevOpsClient::with_api_version(std::string url) {
    url += url.find('?') == std::string::npos ? '?' : '&';
    url += "api-version=7.1";
    return url;
}

// Percent-encodes the organization and the project but inserts path as it is, since it may hold
// slashes and a query. Callers encode the variable parts of path themselves. The api version is
// already added, so the result must not go through with_api_version again.
ForgeResult<std::string> AzureDevOpsClient::project_api_url(std::string_view workspace,
                                                            std::string_view path) const {
    const auto parts = split_workspace(workspace);
    if (!parts) return std::unexpected(incomplete_repository());
    return with_api_version(fmt::format("{}/{}/{}/_apis/{}", endpoints_.api_base,
                                        percent_encode(parts->organization),
                                        percent_encode(parts->project), path));
}

// The slug is encoded here, while suffix is appended as given and may carry a query. An empty
// suffix addresses the repository itself, without a trailing slash.
ForgeResult<std::string> AzureDevOpsClient::repository_api_url(std::string_view workspace,
                                                               std::string_view slug,
                                                               std::string_view suffix) const {
    std::string path = "git/repositories/" + percent_encode(slug);
    if (!suffix.empty()) {
        path += '/';
        path += suffix;
    }
    return project_api_url(workspace, path);
}

// Cannot fail, unlike project_api_url: a workspace without a slash gives an address with an empty
// project. The request methods here build their API address first and have returned by then if the
// slash is missing.
std::string AzureDevOpsClient::project_web_url(std::string_view workspace) const {
    const std::size_t slash = workspace.find('/');
    const std::string_view organization = workspace.substr(0, slash);
    const std::string_view project =
        slash == std::string_view::npos ? std::string_view{} : workspace.substr(slash + 1);
    return fmt::format("{}/{}/{}", endpoints_.api_base, percent_encode(organization),
                       percent_encode(project));
}

std::string AzureDevOpsClient::repository_web_url(std::string_view workspace,
                                                  std::string_view slug) const {
    return project_web_url(workspace) + "/_git/" + percent_encode(slug);
}

// Returns the whole document and not its entries; callers pass it to value_elements.
ForgeResult<JsonDocument> AzureDevOpsClient::get_value_list(
    const std::string& url, const ForgeCredentials& credentials) const {
    return get_document(http_, url, credentials);
}

// Checks that the credentials work for one organization and gives a name to show for the account.
// The custom name goes before the provider's, and a fixed text stands in when both are missing, so
// a successful answer without a name is still a success.
ForgeResult<std::string> AzureDevOpsClient::azure_connection_data(
    const ForgeCredentials& credentials, std::string_view organization) const {
    // The only request sent without an api version.
    auto answer = get_json(http_,
                           fmt::format("{}/{}/_apis/connectionData", endpoints_.api_base,
                                       percent_encode(organization)),
                           credentials);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (auto name = text_field(*answer, "/authenticatedUser/customDisplayName")) return *name;
    if (auto name = text_field(*answer, "/authenticatedUser/providerDisplayName")) return *name;
    return std::string("Compte Azure DevOps");
}

// Turns ids into members with names. No ids means no request. The ids must have passed
// is_guid_text beforehand, as default_reviewers sees to. Identities that can't be read are
// dropped, so the result can be shorter than the list of ids.
ForgeResult<std::vector<ForgeMember>> AzureDevOpsClient::lookup_identities(
    const ForgeCredentials& credentials, std::string_view organization,
    const std::vector<std::string>& ids) const {
    std::vector<ForgeMember> members;
    if (ids.empty()) return members;
    // The ids are GUIDs and go into the query as they are.
    auto items =
        get_value_list(with_api_version(fmt::format(
                           "{}/{}/_apis/identities?identityIds={}", endpoints_.identities_base,
                           percent_encode(organization), fmt::join(ids, ","))),
                       credentials);
    if (!items) return std::unexpected(std::move(items.error()));
    for (const JsonView item : value_elements(*items)) {
        if (auto member = read_identity(item)) members.push_back(std::move(*member));
    }
    return members;
}

// Asks the profile service, which needs no organization, so this works before one is known. A
// profile without a display name gives a fixed text instead of an error.
ForgeResult<ForgeAccount> AzureDevOpsClient::account(const ForgeCredentials& credentials) const {
    auto profile =
        get_json(http_, with_api_version(endpoints_.profile_base + "/_apis/profile/profiles/me"),
                 credentials);
    if (!profile) return std::unexpected(std::move(profile.error()));
    if (auto name = text_field(*profile, "/displayName")) return *name;
    return std::string("Compte Azure DevOps");
}

// Finds the user's id as the workspace's organization knows it; the project part is not used in
// the request. A missing id is an error here, because no substitute text could identify the
// account.
ForgeResult<std::string> AzureDevOpsClient::account_id(const ForgeCredentials& credentials,
                                                       std::string_view workspace) const {
    const auto parts = split_workspace(workspace);
    if (!parts) return std::unexpected(incomplete_repository());
    auto answer = get_json(http_,
                           fmt::format("{}/{}/_apis/connectionData", endpoints_.api_base,
                                       percent_encode(parts->organization)),
                           credentials);
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto id = text_field(*answer, "/authenticatedUser/id");
    if (!id) return std::unexpected(ForgeHttpError::service("compte sans identifiant"));
    return std::move(*id);
}

// Lists the repositories of all projects in the organization with one request. Without an
// organization there is nothing to ask, and the result is empty rather than an error.
ForgeResult<std::vector<HostedRepository>> AzureDevOpsClient::repositories(
    const ForgeCredentials& credentials, const std::optional<std::string>& organization) const {
    std::vector<HostedRepository> repositories;
    if (!organization) return repositories;
    auto items = get_value_list(
        with_api_version(fmt::format("{}/{}/_apis/git/repositories", endpoints_.api_base,
                                     percent_encode(*organization))),
        credentials);
    if (!items) return std::unexpected(std::move(items.error()));
    for (const JsonView item : value_elements(*items)) {
        if (auto repository = read_hosted_repository(item, *organization)) {
            repositories.push_back(std::move(*repository));
        }
    }
    // Newest first; repositories without a date last.
    std::stable_sort(repositories.begin(), repositories.end(),
                     [](const HostedRepository& a, const HostedRepository& b) {
                         // A dated entry goes before an undated one, and two undated entries count
                         // as equal, which keeps the comparison a valid ordering. The stable sort
                         // then leaves equal entries in the service's order, and that is common
                         // here because the date is the project's.
                         if (!a.updated_at || !b.updated_at) {
                             return a.updated_at.has_value() && !b.updated_at.has_value();
                         }
                         return *a.updated_at > *b.updated_at;
                     });
    return repositories;
}

// Asks for at most 100 active requests and follows no further pages. The web address is worked out
// once and shared by all entries, since the answer gives none.
ForgeResult<std::vector<PullRequest>> AzureDevOpsClient::open_pull_requests(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug) const {
    auto url =
        repository_api_url(workspace, slug, "pullrequests?searchCriteria.status=active&$top=100");
    if (!url) return std::unexpected(std::move(url.error()));
    auto items = get_value_list(*url, credentials);
    if (!items) return std::unexpected(std::move(items.error()));
    const std::string web_base = repository_web_url(workspace, slug);
    std::vector<PullRequest> pull_requests;
    for (const JsonView item : value_elements(*items)) {
        if (auto pull_request = read_azure_pull_request(item, web_base)) {
            pull_requests.push_back(std::move(*pull_request));
        }
    }
    return pull_requests;
}

// Joins two sources into one list: first the builds that ran on the request's merge reference,
// then the statuses posted on the request. If either request fails there is no partial list.
// Builds come from the project and statuses from the repository, hence the two kinds of URL.
ForgeResult<std::vector<StatusCheck>> AzureDevOpsClient::pull_request_checks(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug,
    std::uint64_t pull_request) const {
    auto builds_url = project_api_url(
        workspace,
        fmt::format(
            "build/builds?branchName=refs/pull/{}/merge&queryOrder=queueTimeDescending&$top=20",
            pull_request));
    if (!builds_url) return std::unexpected(std::move(builds_url.error()));
    auto builds = get_value_list(*builds_url, credentials);
    if (!builds) return std::unexpected(std::move(builds.error()));

    const std::string web_url = project_web_url(workspace);
    std::vector<StatusCheck> checks;
    // Each definition is shown once, by its newest build (the answer is newest first).
    std::vector<std::string> definitions;
    for (const JsonView build : value_elements(*builds)) {
        const auto definition = value_at_pointer(build, "/definition/id");
        // The id is compared as JSON text, so its type doesn't matter. Builds without a definition
        // id share the empty key and count as one definition.
        std::string key = definition ? dump_json(definition->to_json()) : std::string();
        if (std::find(definitions.begin(), definitions.end(), key) != definitions.end()) continue;
        auto pipeline = read_build(build, web_url);
        // Skipping before the key is recorded lets an older readable build of the same definition
        // stand in for an unreadable newer one.
        if (!pipeline) continue;
        checks.push_back(build_check(build, *pipeline, web_url));
        definitions.push_back(std::move(key));
    }

    auto statuses_url =
        repository_api_url(workspace, slug, fmt::format("pullRequests/{}/statuses", pull_request));
    if (!statuses_url) return std::unexpected(std::move(statuses_url.error()));
    auto statuses = get_value_list(*statuses_url, credentials);
    if (!statuses) return std::unexpected(std::move(statuses.error()));
    // Statuses come oldest first: walking from the end keeps the latest post of each context.
    std::vector<JsonView> posts;
    for (const JsonView post : value_elements(*statuses)) posts.push_back(post);
    for (auto it = posts.rbegin(); it != posts.rend(); ++it) {
        auto check = read_azure_status(*it);
        if (!check) continue;
        // A linear search is enough for lists this short. Build entries are searched too but can't
        // match, because their keys start with "build:". The first hit from the end wins: for
        // posts A1, B1, A2 the list gains A2 and then B1.
        const bool seen = std::any_of(checks.begin(), checks.end(),
                                      [&](const StatusCheck& c) { return c.key == check->key; });
        if (!seen) checks.push_back(std::move(*check));
    }
    return checks;
}

// Takes the project's 50 newest builds and then keeps those of the repository, so the result can
// hold far fewer than 50, or none in a project where other repositories build more often.
ForgeResult<std::vector<Pipeline>> AzureDevOpsClient::recent_pipelines(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug) const {
    auto url = project_api_url(workspace, "build/builds?queryOrder=queueTimeDescending&$top=50");
    if (!url) return std::unexpected(std::move(url.error()));
    auto builds = get_value_list(*url, credentials);
    if (!builds) return std::unexpected(std::move(builds.error()));
    const std::string web_url = project_web_url(workspace);
    std::vector<Pipeline> pipelines;
    for (const JsonView build : value_elements(*builds)) {
        // The listing covers the whole project.
        const auto repository = text_field(build, "/repository/name");
        // Names are compared without regard to ASCII case. A build that names no repository is
        // kept, since nothing shows that it belongs elsewhere.
        if (repository && !equals_ascii_nocase(*repository, slug)) continue;
        if (auto pipeline = read_build(build, web_url)) pipelines.push_back(std::move(*pipeline));
    }
    return pipelines;
}

// The repository name is not needed, because the project and the build id are enough to address a
// build. With just one object expected, an unreadable one is an error and not an empty result.
ForgeResult<Pipeline> AzureDevOpsClient::pipeline_detail(const ForgeCredentials& credentials,
                                                         std::string_view workspace,
                                                         std::string_view,
                                                         std::string_view pipeline_id) const {
    auto url = project_api_url(workspace, "build/builds/" + percent_encode(pipeline_id));
    if (!url) return std::unexpected(std::move(url.error()));
    auto answer = get_document(http_, *url, credentials);
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto pipeline = read_build(answer->root(), project_web_url(workspace));
    if (!pipeline) return std::unexpected(unreadable_answer());
    return std::move(*pipeline);
}

// Gives the jobs of a build in the order they ran. The timeline also holds records of other types,
// which read_timeline_job filters out.
ForgeResult<std::vector<PipelineStep>> AzureDevOpsClient::pipeline_steps(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view,
    std::string_view pipeline_id) const {
    auto url =
        project_api_url(workspace, "build/builds/" + percent_encode(pipeline_id) + "/timeline");
    if (!url) return std::unexpected(std::move(url.error()));
    auto answer = get_document(http_, *url, credentials);
    if (!answer) return std::unexpected(std::move(answer.error()));
    std::vector<TimelineJob> jobs;
    for (const JsonView record : array_field(answer->root(), "/records")) {
        if (auto job = read_timeline_job(record)) jobs.push_back(std::move(*job));
    }
    // Sorts by start and then by order. Jobs starting at 100 with orders 2 and 1, and one not
    // started, come out as order 1, order 2 and the unstarted one, whose start is kLast. Jobs
    // equal in both keep the order of the records.
    std::stable_sort(jobs.begin(), jobs.end(), [](const TimelineJob& a, const TimelineJob& b) {
        if (a.start != b.start) return a.start < b.start;
        return a.order < b.order;
    });
    std::vector<PipelineStep> steps;
    steps.reserve(jobs.size());
    for (TimelineJob& job : jobs) steps.push_back(std::move(job.step));
    return steps;
}

// Collects the required reviewers that apply to this repository. It takes up to three requests:
// the repository for its id, because policies name repositories by id; the project's policies; and
// the names of the ids found. With no ids found the third is skipped.
ForgeResult<std::vector<ForgeMember>> AzureDevOpsClient::default_reviewers(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug) const {
    auto repository_url = repository_api_url(workspace, slug, "");
    if (!repository_url) return std::unexpected(std::move(repository_url.error()));
    auto repository = get_json(http_, *repository_url, credentials);
    if (!repository) return std::unexpected(std::move(repository.error()));
    const std::string repository_id = text_field(*repository, "/id").value_or("");

    auto policies_url = project_api_url(workspace, "policy/configurations");
    if (!policies_url) return std::unexpected(std::move(policies_url.error()));
    auto policies = get_value_list(*policies_url, credentials);
    if (!policies) {
        // An account may be allowed to use a repository but not to read its policies. That is
        // treated as having no default reviewers, so only other failures are passed on.
        if (policies.error().kind == ForgeHttpErrorKind::Forbidden ||
            policies.error().kind == ForgeHttpErrorKind::NotFound) {
            return std::vector<ForgeMember>{};
        }
        return std::unexpected(std::move(policies.error()));
    }

    std::vector<std::string> ids;
    std::string scratch;
    for (const JsonView policy : value_elements(*policies)) {
        if (text_field(policy, "/type/displayName") != "Required reviewers") continue;
        if (boolean_field(policy, "/isEnabled") != true) continue;
        // A missing scope covers every repository; an empty one covers none.
        if (const auto scope = value_at_pointer(policy, "/settings/scope");
            scope && scope->is_array()) {
            bool covered = false;
            for (const JsonView entry : scope->elements()) {
                const auto id = text_field(entry, "/repositoryId");
                // An entry without a repository id applies to the whole project. One matching
                // entry is enough for the policy to count.
                if (!id || equals_ascii_nocase(*id, repository_id)) covered = true;
            }
            if (!covered) continue;
        }
        for (const JsonView id : array_field(policy, "/settings/requiredReviewerIds")) {
            if (!id.is_string()) continue;
            const std::string text(id.text(scratch));
            if (!is_guid_text(text)) continue;
            // Several policies can require the same reviewer, and the case of a GUID carries no
            // meaning, so the comparison ignores it. The first spelling found is kept and the
            // order of the policies is preserved.
            const bool seen = std::any_of(ids.begin(), ids.end(), [&](const std::string& known) {
                return equals_ascii_nocase(known, text);
            });
            if (!seen) ids.push_back(text);
        }
    }
    // The slash is certain to be there, since repository_api_url has already refused a workspace
    // without one.
    const std::string_view organization = workspace.substr(0, workspace.find('/'));
    return lookup_identities(credentials, organization, ids);
}

// Gathers members by way of the project's teams, with one request for the team list and one for
// each usable team. A failed member list ends the call with its error, even if earlier teams were
// read.
ForgeResult<std::vector<ForgeMember>> AzureDevOpsClient::workspace_members(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view) const {
    const auto parts = split_workspace(workspace);
    if (!parts) return std::unexpected(incomplete_repository());
    const std::string project_base =
        fmt::format("{}/{}/_apis/projects/{}", endpoints_.api_base,
                    percent_encode(parts->organization), percent_encode(parts->project));
    auto teams = get_value_list(with_api_version(project_base + "/teams?$top=50"), credentials);
    if (!teams) return std::unexpected(std::move(teams.error()));

    std::vector<ForgeMember> members;
    std::size_t asked = 0;
    for (const JsonView listed_team : value_elements(*teams)) {
        // The counter also rises for teams skipped below, so only the first five listed teams are
        // looked at: if two of them have no usable id, three are asked.
        if (asked++ == kMemberTeams) break;
        const auto team = text_field(listed_team, "/id");
        if (!team || !is_guid_text(*team)) continue;
        auto listed = get_value_list(
            with_api_version(project_base + "/teams/" + *team + "/members?$top=200"), credentials);
        if (!listed) return std::unexpected(std::move(listed.error()));
        for (const JsonView member : value_elements(*listed)) {
            // The person may sit under "identity" or be the entry itself; both forms are read the
            // same way from here on.
            const JsonView identity = member.member("identity").value_or(member);
            if (boolean_field(identity, "/isContainer") == true) continue;
            auto id = text_field(identity, "/id");
            if (!id || !is_guid_text(*id)) continue;
            const bool seen = std::any_of(members.begin(), members.end(),
                                          [&](const ForgeMember& m) { return m.id == *id; });
            // Someone who belongs to several teams appears once, with the name given by the first
            // team. The ids are compared exactly, including case.
            if (seen) continue;
            auto name = text_field(identity, "/displayName");
            if (!name) name = *id;
            members.push_back({std::move(*id), std::move(*name)});
        }
    }
    return members;
}

// Creates the request and reads the answer with the reader used for listings, so a new request has
// the same form as a listed one.
ForgeResult<PullRequest> AzureDevOpsClient::create_pull_request(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug,
    const NewPullRequestDto& pull_request) const {
    auto url = repository_api_url(workspace, slug, "pullrequests");
    if (!url) return std::unexpected(std::move(url.error()));
    // closeSourceBranch has no member here: the service applies it when completing.
    Json body = Json::object();
    // The branches must be given as short names: "main" is sent as "refs/heads/main", and a name
    // already carrying the prefix would get it twice.
    body["sourceRefName"] = std::string(kHeadsPrefix) + pull_request.source_branch;
    body["targetRefName"] = std::string(kHeadsPrefix) + pull_request.destination_branch;
    body["title"] = pull_request.title;
    body["description"] = pull_request.description;
    body["isDraft"] = pull_request.draft;
    body["reviewers"] = reviewer_entries(pull_request.reviewers);
    auto answer = post_json(http_, *url, credentials, body);
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto created = read_azure_pull_request(*answer, repository_web_url(workspace, slug));
    // The request may already exist on the service at this point. The error says only that the
    // answer couldn't be read, so repeating the call is not the same as trying for the first time.
    if (!created) return std::unexpected(unreadable_answer());
    return std::move(*created);
}

}  // namespace wrenlock
