/*
 * Talks to the GitLab REST API and turns its JSON answers into the records of the common forge
 * interface. The parsing templates in the anonymous namespace work on both Json trees and JsonView
 * documents, and the read_gitlab_* overloads instantiate them for each. A client method builds its
 * address from the API base or project_url, fetches one answer or a run of pages, and hands the
 * items to a reader. A listing skips an item whose required fields are missing, while a request
 * for a single record reports it as an error. The methods are const and keep nothing between
 * calls, so each call fetches afresh.
 */
#include "forge/gitlab_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "domain/forge_remote.hpp"
#include "domain/forge_validators.hpp"
#include "forge/json_fields.hpp"
#include "forge/page_reader.hpp"
#include "forge/pull_request_reader.hpp"

namespace wrenlock {

namespace {

// Together with the page limits below, this bounds every paged listing: 20 project pages of 100
// give at most 2000 projects, and whatever lies beyond is left out without an error.
constexpr std::size_t kPageSize = 100;
constexpr std::size_t kProjectPages = 20;
constexpr std::size_t kMergeRequestPages = 2;
// Approvals cost one extra request per merge request, so only the first 20 of a listing get them.
// With two listing pages, open_pull_requests makes at most 22 page and approval reads.
constexpr std::size_t kApprovalReads = 20;
constexpr std::size_t kStatusPages = 1;
constexpr std::size_t kJobPages = 3;
constexpr std::size_t kMemberPages = 10;
// Start of the ref GitLab gives a merge request pipeline, as in "refs/merge-requests/42/head";
// parse_pipeline takes the number from what follows.
constexpr std::string_view kMergeRequestRefPrefix = "refs/merge-requests/";

// For an answer that arrived but lacks the fields its record cannot do without. Used where exactly
// one record is expected and skipping it is not possible.
ForgeHttpError unreadable_answer() {
    return ForgeHttpError::service("réponse illisible du service");
}

// The two overloads let seconds_field read a float the same way from either JSON representation.
double float_value(const Json& value) {
    return value.get<double>();
}
double float_value(JsonView value) {
    return value.float_value();
}

// A whole number of seconds: integers as they are, non-negative floats rounded half away from
// zero (saturating), anything else absent.
template <class Value>
std::optional<std::uint64_t> seconds_field(const Value& value, std::string_view pointer) {
    const auto found = value_at_pointer(value, pointer);
    if (!found) return std::nullopt;
    if (found->is_number_float()) {
        const double seconds = float_value(*found);
        // Written as a negated comparison so that NaN is refused along with negative values.
        if (!(seconds >= 0.0)) return std::nullopt;
        const double rounded = std::round(seconds);
        // 2^64 is the first double beyond the range.
        if (rounded >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
        // The cast is defined only because both range checks came first: 12.5 has become 13.0 and
        // gives 13, while a negative or too large double never gets here.
        return static_cast<std::uint64_t>(rounded);
    }
    return unsigned_field(*found, "");
}

// Splits the full path at its last slash, since GitLab groups can nest: "group/sub/app" gives
// workspace "group/sub" and slug "app". A missing path, a path without a slash or one that fails
// validation gives nothing.
template <class Value>
std::optional<HostedRepository> parse_project(const Value& item) {
    auto full_path = text_field(item, "/path_with_namespace");
    if (!full_path) return std::nullopt;
    const std::size_t slash = full_path->rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    std::string namespace_path = full_path->substr(0, slash);
    std::string project_path = full_path->substr(slash + 1);
    if (!validate_forge_repository(ForgeKind::Gitlab, namespace_path, project_path)) {
        return std::nullopt;
    }

    HostedRepository repository;
    // Falls back to a copy of project_path, so this must stay ahead of the move into slug.
    repository.name = text_field(item, "/name").value_or(project_path);
    repository.workspace = std::move(namespace_path);
    repository.slug = std::move(project_path);
    repository.updated_at = timestamp_at(item, "/last_activity_at");
    repository.https_url = https_field(item, "/http_url_to_repo");
    repository.ssh_url = text_field(item, "/ssh_url_to_repo");
    // An absent visibility also differs from "public", so a project counts as private unless
    // GitLab says otherwise; "internal" counts as private too.
    repository.is_private = text_field(item, "/visibility") != "public";
    return repository;
}

// Reviewers start as not approved because this list carries no approval; apply_approvals sets the
// flag later from a separate answer.
template <class Value>
std::optional<PullRequestReviewer> read_merge_request_reviewer(const Value& reviewer) {
    auto name = text_field(reviewer, "/name");
    if (!name) return std::nullopt;
    return PullRequestReviewer{std::move(*name), false};
}

// JSON pointers that drive the common pull request reader. "/iid" is the number within the
// project, the one GitLab expects in merge request addresses, unlike the global "/id".
constexpr PullRequestFields kMergeRequestFields{
    .number = "/iid",
    .source_branch = "/source_branch",
    .destination_branch = "/target_branch",
    .title = "/title",
    .author = "/author/name",
    .created_at = "/created_at",
    .url = "/web_url",
    .reviewers = "/reviewers",
};

// Approvers who were not asked for a review are listed too.
template <class Value>
void apply_approvals(PullRequest& pull_request, const Value& approvals) {
    // Approvals are matched to reviewers by display name. With reviewers A and B and approvals
    // from B and C, A stays unapproved, B is marked, and C is appended as approved. A name
    // repeated in the approvals finds the entry already added and is not appended twice.
    for (const auto& approval : array_field(approvals, "/approved_by")) {
        auto name = text_field(approval, "/user/name");
        if (!name) continue;
        bool listed = false;
        for (PullRequestReviewer& reviewer : pull_request.reviewers) {
            if (reviewer.name == *name) {
                reviewer.approved = true;
                listed = true;
            }
        }
        // The name may be moved only here, once the loop above has finished comparing against it.
        if (!listed) pull_request.reviewers.push_back({std::move(*name), true});
    }
}

// Only the id is required, and it serves as both the textual id and the build number. Other fields
// stay absent or take a default.
template <class Value>
std::optional<Pipeline> parse_pipeline(const Value& item) {
    const auto id = unsigned_field(item, "/id");
    if (!id) return std::nullopt;

    Pipeline pipeline;
    pipeline.id = std::to_string(*id);
    pipeline.build_number = *id;
    auto ref = text_field(item, "/ref");
    if (ref && ref->starts_with(kMergeRequestRefPrefix)) {
        // For "refs/merge-requests/42/head" the rest is "42/head" and the part before the slash
        // gives 42. Without a further slash, find returns npos and the whole rest is parsed. The
        // view points into ref, so ref must not be moved before this is done.
        const std::string_view rest = std::string_view(*ref).substr(kMergeRequestRefPrefix.size());
        pipeline.pull_request = parse_unsigned_decimal(rest.substr(0, rest.find('/')));
    }
    // A pipeline has either a pull request number or a branch, never both. If the number could not
    // be parsed, the full ref is kept as the branch.
    if (!pipeline.pull_request) pipeline.branch = std::move(ref);
    pipeline.state = gitlab_build_state(text_field(item, "/status"));
    pipeline.created_at = timestamp_at(item, "/created_at");
    pipeline.duration_seconds = seconds_field(item, "/duration");
    pipeline.url = text_field(item, "/web_url").value_or("");
    return pipeline;
}

// Sums up the merge request's latest pipeline as one check, under a fixed key since there is at
// most one per merge request. A pipeline with id 81 is shown as "Pipeline #81".
template <class Value>
std::optional<StatusCheck> head_pipeline_check(const Value& merge_request) {
    const auto pipeline = value_at_pointer(merge_request, "/head_pipeline");
    // GitLab sends null here when no pipeline has run, so the value being present is not enough.
    if (!pipeline || !pipeline->is_object()) return std::nullopt;
    const auto id = unsigned_field(*pipeline, "/id");
    if (!id) return std::nullopt;
    StatusCheck check;
    check.key = "gitlab-ci";
    check.name = fmt::format("Pipeline #{}", *id);
    check.state = gitlab_build_state(text_field(*pipeline, "/status"));
    check.url = https_field(*pipeline, "/web_url");
    check.updated_at = timestamp_at(*pipeline, "/updated_at");
    return check;
}

template <class Value>
std::optional<StatusCheck> commit_status_check(const Value& item) {
    // Jobs of the pipeline are already summed up by the head-pipeline check.
    if (auto target = text_field(item, "/target_url"); target && target->contains("/-/jobs/")) {
        return std::nullopt;
    }
    auto name = text_field(item, "/name");
    if (!name) return std::nullopt;
    StatusCheck check;
    // Copied rather than moved, because the next line still needs the name.
    check.key = *name;
    check.name = std::move(*name);
    check.state = gitlab_build_state(text_field(item, "/status"));
    check.description = text_field(item, "/description");
    check.url = https_field(item, "/target_url");
    check.updated_at = timestamp_at(item, "/finished_at");
    // A status that has not finished has no finish time, so its creation time stands in.
    if (!check.updated_at) check.updated_at = timestamp_at(item, "/created_at");
    return check;
}

// Accepts 7 to 64 hexadecimal digits in either case. pull_request_checks puts the sha into a
// request path without encoding it, so this test is what keeps slashes, "?" and other characters
// out of that path.
bool is_commit_sha(std::string_view sha) {
    if (sha.size() < 7 || sha.size() > 64) return false;
    return std::all_of(sha.begin(), sha.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// The id is required and kept as decimal text, the form create_pull_request parses back into a
// number. The name falls back to the username, then to an empty string.
template <class Value>
std::optional<ForgeMember> parse_member(const Value& item) {
    const auto id = unsigned_field(item, "/id");
    if (!id) return std::nullopt;
    auto name = text_field(item, "/name");
    if (!name) name = text_field(item, "/username");
    return ForgeMember{std::to_string(*id), name.value_or("")};
}

// Members no longer active are not offered.
template <class Value>
bool is_inactive(const Value& member) {
    // Only a state that is present, textual and different from "active" excludes a member; with no
    // state the member is kept.
    const auto state = value_at_pointer(member, "/state");
    std::string scratch;
    return state && state->is_string() && json_text(*state, scratch) != "active";
}

// Unlike the other readers this one always yields a record: a job without a name becomes "Job",
// and one without a status is pending. pipeline_steps therefore drops no job.
template <class Value>
PipelineStep parse_job(const Value& job) {
    return {text_field(job, "/name").value_or("Job"),
            gitlab_build_state(text_field(job, "/status")), seconds_field(job, "/duration")};
}

}  // namespace

std::optional<HostedRepository> read_gitlab_project(const Json& item) {
    return parse_project(item);
}
std::optional<HostedRepository> read_gitlab_project(JsonView item) {
    return parse_project(item);
}
std::optional<PullRequest> read_gitlab_merge_request(const Json& item) {
    // The reviewer reader has to be instantiated for the same JSON type as the item, hence the
    // explicit template argument in each overload.
    return read_pull_request(item, kMergeRequestFields, read_merge_request_reviewer<Json>);
}
std::optional<PullRequest> read_gitlab_merge_request(JsonView item) {
    return read_pull_request(item, kMergeRequestFields, read_merge_request_reviewer<JsonView>);
}
std::optional<Pipeline> read_gitlab_pipeline(const Json& item) {
    return parse_pipeline(item);
}
std::optional<Pipeline> read_gitlab_pipeline(JsonView item) {
    return parse_pipeline(item);
}
std::optional<StatusCheck> read_gitlab_status(const Json& item) {
    return commit_status_check(item);
}
std::optional<StatusCheck> read_gitlab_status(JsonView item) {
    return commit_status_check(item);
}
std::optional<StatusCheck> read_gitlab_head_pipeline(const Json& merge_request) {
    return head_pipeline_check(merge_request);
}
std::optional<StatusCheck> read_gitlab_head_pipeline(JsonView merge_request) {
    return head_pipeline_check(merge_request);
}
std::optional<ForgeMember> read_gitlab_member(const Json& item) {
    // The state is tested here and not in parse_member, so default_reviewers, which calls
    // parse_member directly, does not filter on it.
    if (is_inactive(item)) return std::nullopt;
    return parse_member(item);
}
std::optional<ForgeMember> read_gitlab_member(JsonView item) {
    if (is_inactive(item)) return std::nullopt;
    return parse_member(item);
}
PipelineStep read_gitlab_job(const Json& job) {
    return parse_job(job);
}
PipelineStep read_gitlab_job(JsonView job) {
    return parse_job(job);
}

// Words are compared exactly, case included. Waiting states such as "created" or "manual" have no
// branch of their own and reach the final Pending.
BuildState gitlab_build_state(const std::optional<std::string>& status) {
    if (!status) return BuildState::Pending;
    if (*status == "failed") return BuildState::Failed;
    if (*status == "success") return BuildState::Successful;
    if (*status == "running") return BuildState::InProgress;
    if (*status == "skipped" || *status == "canceled" || *status == "canceling") {
        return BuildState::Stopped;
    }
    return BuildState::Pending;
}

GitLabClient::GitLabClient(std::string api_base, ForgeHttpClient http)
    : api_base_(std::move(api_base)), http_(std::move(http)) {}

// The slash between workspace and slug is added before encoding, so that it is encoded like those
// inside a nested workspace. Left bare, it would split the project path into two URL segments.
std::string GitLabClient::project_url(std::string_view workspace, std::string_view slug) const {
    std::string full_path(workspace);
    full_path += '/';
    full_path += slug;
    return api_base_ + "/projects/" + percent_encode(full_path);
}

ForgeResult<void> GitLabClient::paged_items(std::string_view url,
                                            const ForgeCredentials& credentials,
                                            std::size_t max_pages,
                                            const JsonItemVisitor& take) const {
    // No member name is passed because GitLab's listings are bare arrays, not arrays held in an
    // object.
    return read_numbered_pages(http_, url, std::nullopt, credentials, kPageSize, max_pages, take);
}

// Gives a label to display: the full name, else the username, else a fixed text. Once the request
// succeeds, a sparse profile is not an error; account_id is stricter.
ForgeResult<ForgeAccount> GitLabClient::account(const ForgeCredentials& credentials) const {
    auto user = get_json(http_, api_base_ + "/user", credentials);
    if (!user) return std::unexpected(std::move(user.error()));
    if (auto name = text_field(*user, "/name")) return *name;
    if (auto username = text_field(*user, "/username")) return *username;
    return std::string("Compte GitLab");
}

// The organization argument is ignored; membership=true already limits the answer to projects the
// account belongs to. Sorting by latest activity means that the page limit cuts off the least
// recently active projects.
ForgeResult<std::vector<HostedRepository>> GitLabClient::repositories(
    const ForgeCredentials& credentials, const std::optional<std::string>&) const {
    std::vector<HostedRepository> repositories;
    auto read = paged_items(api_base_ +
                                "/projects?membership=true&archived=false&simple=true&"
                                "order_by=last_activity_at&sort=desc",
                            credentials, kProjectPages, [&](JsonView item) {
                                if (auto repository = read_gitlab_project(item))
                                    repositories.push_back(std::move(*repository));
                            });
    if (!read) return std::unexpected(std::move(read.error()));
    return repositories;
}

// Works in two passes, because the listing does not say who approved: first the merge requests,
// then one approvals request for each of the first kApprovalReads. Those further down keep their
// reviewers marked as not approved.
ForgeResult<std::vector<PullRequest>> GitLabClient::open_pull_requests(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug) const {
    const std::string project = project_url(workspace, slug);
    std::vector<PullRequest> pull_requests;
    auto read = paged_items(project + "/merge_requests?state=opened&order_by=updated_at",
                            credentials, kMergeRequestPages, [&](JsonView item) {
                                if (auto pull_request = read_gitlab_merge_request(item))
                                    pull_requests.push_back(std::move(*pull_request));
                            });
    if (!read) return std::unexpected(std::move(read.error()));
    const std::size_t reads = std::min(pull_requests.size(), kApprovalReads);
    for (std::size_t i = 0; i < reads; ++i) {
        PullRequest& pull_request = pull_requests[i];
        auto approvals = get_document(
            http_, fmt::format("{}/merge_requests/{}/approvals", project, pull_request.id),
            credentials);
        if (approvals) {
            apply_approvals(pull_request, approvals->root());
        } else if (approvals.error().kind == ForgeHttpErrorKind::Unauthorized) {
            // Rejected credentials would fail the remaining reads as well, so the whole call fails
            // and the caller learns of it.
            return std::unexpected(std::move(approvals.error()));
        }
        // Any other failure only leaves this merge request without approvals.
    }
    return pull_requests;
}

// Reads the merge request first, since it supplies both the head pipeline and the sha whose commit
// statuses are then listed. The pipeline check, when there is one, comes first in the result.
ForgeResult<std::vector<StatusCheck>> GitLabClient::pull_request_checks(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug,
    std::uint64_t pull_request) const {
    const std::string project = project_url(workspace, slug);
    auto merge_request = get_document(
        http_, fmt::format("{}/merge_requests/{}", project, pull_request), credentials);
    if (!merge_request) return std::unexpected(std::move(merge_request.error()));

    std::vector<StatusCheck> checks;
    if (auto check = read_gitlab_head_pipeline(merge_request->root()))
        checks.push_back(std::move(*check));
    const auto sha = text_field(merge_request->root(), "/sha");
    // Without a usable sha there is no commit to ask about, so the checks found so far are
    // returned as a success.
    if (!sha || !is_commit_sha(*sha)) return checks;
    auto statuses = paged_items(project + "/repository/commits/" + *sha + "/statuses?all=false",
                                credentials, kStatusPages, [&](JsonView item) {
                                    if (auto check = read_gitlab_status(item))
                                        checks.push_back(std::move(*check));
                                });
    // A failed status listing also discards the head pipeline check, so the caller never takes a
    // partial list for a complete one.
    if (!statuses) return std::unexpected(std::move(statuses.error()));
    return checks;
}

ForgeResult<std::vector<Pipeline>> GitLabClient::recent_pipelines(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug) const {
    // One request for the 50 highest ids, newest first; this listing does not go through
    // paged_items and has no further pages.
    auto answer = get_document(
        http_, project_url(workspace, slug) + "/pipelines?order_by=id&sort=desc&per_page=50",
        credentials);
    if (!answer) return std::unexpected(std::move(answer.error()));
    std::vector<Pipeline> pipelines;
    for (const JsonView item : answer->root().elements()) {
        if (auto pipeline = read_gitlab_pipeline(item)) pipelines.push_back(std::move(*pipeline));
    }
    return pipelines;
}

ForgeResult<Pipeline> GitLabClient::pipeline_detail(const ForgeCredentials& credentials,
                                                    std::string_view workspace,
                                                    std::string_view slug,
                                                    std::string_view pipeline_id) const {
    // The pipeline id arrives as text from the caller, so it is encoded to remain a single path
    // segment.
    auto answer = get_document(
        http_, project_url(workspace, slug) + "/pipelines/" + percent_encode(pipeline_id),
        credentials);
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto pipeline = read_gitlab_pipeline(answer->root());
    if (!pipeline) return std::unexpected(unreadable_answer());
    return std::move(*pipeline);
}

ForgeResult<std::vector<PipelineStep>> GitLabClient::pipeline_steps(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug,
    std::string_view pipeline_id) const {
    // PipelineStep is built without the job id, so the id travels beside it until the jobs are
    // sorted.
    struct Keyed {
        std::optional<std::uint64_t> id;
        PipelineStep step;
    };
    std::vector<Keyed> keyed;
    auto jobs = paged_items(project_url(workspace, slug) + "/pipelines/" +
                                percent_encode(pipeline_id) + "/jobs?include_retried=false",
                            credentials, kJobPages, [&](JsonView job) {
                                keyed.push_back({unsigned_field(job, "/id"), read_gitlab_job(job)});
                            });
    if (!jobs) return std::unexpected(std::move(jobs.error()));
    // Jobs without an id go last.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // The ids may be dereferenced only after this line has dealt with the absent ones. Two
        // jobs without an id compare as equal and keep their order of arrival thanks to the stable
        // sort: ids 7, none, 3 become 3, 7, none.
        if (!a.id || !b.id) return a.id.has_value() && !b.id.has_value();
        return *a.id < *b.id;
    });
    std::vector<PipelineStep> steps;
    steps.reserve(keyed.size());
    for (Keyed& entry : keyed) steps.push_back(std::move(entry.step));
    return steps;
}

// The workspace is ignored because a GitLab user id is the same everywhere on the instance. A
// missing id is an error here, as there is nothing to fall back on.
ForgeResult<std::string> GitLabClient::account_id(const ForgeCredentials& credentials,
                                                  std::string_view) const {
    auto user = get_json(http_, api_base_ + "/user", credentials);
    if (!user) return std::unexpected(std::move(user.error()));
    const auto id = unsigned_field(*user, "/id");
    if (!id) return std::unexpected(ForgeHttpError::service("compte sans identifiant"));
    return std::to_string(*id);
}

// Merges the eligible approvers of all the project's approval rules into one list, in order of
// first appearance. Rules listing ids 4, 9 and then 9, 12 give 4, 9, 12.
ForgeResult<std::vector<ForgeMember>> GitLabClient::default_reviewers(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug) const {
    auto rules = get_document(http_, project_url(workspace, slug) + "/approval_rules", credentials);
    std::vector<ForgeMember> members;
    if (!rules) {
        // Approval rules are not available on every plan.
        if (rules.error().kind == ForgeHttpErrorKind::Forbidden ||
            rules.error().kind == ForgeHttpErrorKind::NotFound) {
            // Reported as an empty list and not as an error, so the caller sees a project without
            // default reviewers. Other failures are passed on.
            return members;
        }
        return std::unexpected(std::move(rules.error()));
    }
    for (const JsonView rule : rules->root().elements()) {
        for (const JsonView approver : array_field(rule, "/eligible_approvers")) {
            auto member = parse_member(approver);
            if (!member) continue;
            // Compared by id, not by name, since two people can share a display name.
            const bool seen = std::any_of(members.begin(), members.end(),
                                          [&](const ForgeMember& m) { return m.id == member->id; });
            if (!seen) members.push_back(std::move(*member));
        }
    }
    return members;
}

ForgeResult<std::vector<ForgeMember>> GitLabClient::workspace_members(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug) const {
    std::vector<ForgeMember> members;
    // "/members/all" also covers members inherited from parent groups, which "/members" would
    // leave out. The page limit allows up to 1000 entries before inactive ones are dropped.
    auto read = paged_items(project_url(workspace, slug) + "/members/all", credentials,
                            kMemberPages, [&](JsonView item) {
                                if (auto member = read_gitlab_member(item))
                                    members.push_back(std::move(*member));
                            });
    if (!read) return std::unexpected(std::move(read.error()));
    return members;
}

ForgeResult<PullRequest> GitLabClient::create_pull_request(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug,
    const NewPullRequestDto& pull_request) const {
    // Created explicitly as an array so that a request without reviewers sends [] and not null,
    // which is what a default Json would hold.
    Json reviewer_ids = Json::array();
    for (const std::string& reviewer : pull_request.reviewers) {
        // GitLab wants numeric user ids here; a reviewer whose text is not a decimal number is
        // left out and the creation goes on.
        if (auto id = parse_unsigned_decimal(reviewer)) reviewer_ids.push_back(*id);
    }
    Json body = Json::object();
    body["title"] = pull_request.title;
    body["description"] = pull_request.description;
    body["source_branch"] = pull_request.source_branch;
    body["target_branch"] = pull_request.destination_branch;
    body["reviewer_ids"] = std::move(reviewer_ids);
    body["remove_source_branch"] = pull_request.close_source_branch;
    auto answer =
        post_json(http_, project_url(workspace, slug) + "/merge_requests", credentials, body);
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto created = read_gitlab_merge_request(*answer);
    // GitLab has already accepted the request at this point, so the merge request can exist even
    // though the caller receives an error.
    if (!created) return std::unexpected(unreadable_answer());
    return std::move(*created);
}

}  // namespace wrenlock
