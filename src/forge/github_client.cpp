/*
 * Talks to GitHub's REST API and turns its JSON into the program's repositories, pull requests,
 * checks, pipelines and members. Small templates read one item and yield nothing when a required
 * field is missing, so a malformed list entry is dropped without failing the list. The client
 * methods build an address under the API base, fetch it whole or page by page, and hand the items
 * to those templates. Paged lists go through fetch_github_items, where a caller may pass in a
 * first page that was requested earlier. Transport errors are mostly returned unchanged, but
 * approvals, code owner lookup and review requests tolerate some failures.
 */
#include "forge/github_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "core/base64.hpp"
#include "core/json_writer.hpp"
#include "core/text.hpp"
#include "domain/forge_remote.hpp"
#include "domain/forge_validators.hpp"
#include "forge/json_fields.hpp"
#include "forge/page_reader.hpp"
#include "forge/pull_request_reader.hpp"

namespace wrenlock {

namespace {

// Shared by fetch_github_items and start_github_items, so that a first page requested ahead has
// the size the reader counts on. The page limits below multiply it: 20 pages give at most 2000
// repositories, 2 pages 200 pull requests, 3 pages 300 jobs.
constexpr std::size_t kPageSize = 100;
constexpr std::size_t kRepositoryPages = 20;
constexpr std::size_t kPullRequestPages = 2;
// Reviews cost one request per pull request, so they are read for the first 20 of the list, which
// is sorted by latest update. Later pull requests keep their requested reviewers without
// approvals.
constexpr std::size_t kReviewedPullRequests = 20;
constexpr std::size_t kJobPages = 3;
constexpr std::size_t kAssigneePages = 10;

// Tried in this order by default_reviewers; the first file that exists decides and the others are
// not read.
constexpr std::array<std::string_view, 3> kCodeOwnersLocations = {".github/CODEOWNERS",
                                                                  "CODEOWNERS", "docs/CODEOWNERS"};

// For an answer that arrived but lacks what the result cannot do without, such as the id of a run.
ForgeHttpError unreadable_answer() {
    return ForgeHttpError::service("réponse illisible du service");
}

// b - a in seconds, when both are known and b is not earlier.
std::optional<std::uint64_t> elapsed(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
    // The builtin reports overflow instead of wrapping, which timestamps far apart could cause.
    // From 100 to 160 gives 60, equal times give 0, and 160 to 100 gives nothing rather than a
    // huge unsigned number.
    std::int64_t difference = 0;
    if (!a || !b || __builtin_sub_overflow(*b, *a, &difference) || difference < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(difference);
}

// The fields of a repository taken in one pass over its members (a listed repository has
// about eighty), written into `repository` in place; false when the item is not listed.
template <class Value>
bool fill_github_repository(const Value& item, HostedRepository& repository) {
    // The structured binding below takes the values by position, so this list and the binding must
    // keep the same order and length.
    static constexpr std::array<std::string_view, 8> kMembers = {
        "owner", "name", "archived", "pushed_at", "updated_at", "clone_url", "ssh_url", "private"};
    static constexpr std::array<std::string_view, 1> kLogin = {"login"};
    const auto [owner_value, name_value, archived, pushed_at, updated_at, clone_url, ssh_url,
                is_private] = object_members(item, kMembers);
    if (!owner_value) return false;
    // Owner and name are in use together until they are copied below, so they need separate
    // scratch strings. The clone and ssh addresses are copied one after the other and can share
    // one.
    std::string owner_scratch, name_scratch, scratch;
    const auto owner = text_view(object_members(*owner_value, kLogin)[0], owner_scratch);
    const auto name = text_view(name_value, name_scratch);
    if (!owner || !name) return false;
    if (!validate_forge_repository(ForgeKind::Github, *owner, *name)) return false;
    // A missing or non-boolean flag does not equal true, so such a repository is still listed. The
    // checks up to here come before the first write: a refused item leaves the record untouched.
    if (boolean_value(archived) == true) return false;

    repository.workspace.assign(*owner);
    repository.slug.assign(*name);
    repository.name.assign(*name);
    // The last push dates the repository; the general update time stands in when there is no
    // readable push time, as for a repository never pushed to.
    repository.updated_at = timestamp_value(pushed_at);
    if (!repository.updated_at) repository.updated_at = timestamp_value(updated_at);
    // An address with another scheme is left out, while the repository itself is still listed.
    if (const auto https = text_view(clone_url, scratch); https && https->starts_with("https://"))
        repository.https_url.emplace(*https);
    if (const auto ssh = text_view(ssh_url, scratch)) repository.ssh_url.emplace(*ssh);
    // Unknown visibility counts as private, the cautious reading.
    repository.is_private = boolean_value(is_private).value_or(true);
    return true;
}

template <class Value>
std::optional<HostedRepository> parse_github_repository(const Value& item) {
    HostedRepository repository;
    if (!fill_github_repository(item, repository)) return std::nullopt;
    return repository;
}

// Requested teams have no login and are not listed.
template <class Value>
std::optional<PullRequestReviewer> read_requested_reviewer(const Value& reviewer) {
    // The reviewer starts as not approved; apply_verdicts sets the flag later from the submitted
    // reviews.
    auto login = text_field(reviewer, "/login");
    if (!login) return std::nullopt;
    return PullRequestReviewer{std::move(*login), false};
}

// JSON pointers that tell the shared pull request reader where GitHub keeps each field. The
// number, not GitHub's internal id, identifies the pull request in the later request addresses.
constexpr PullRequestFields kPullRequestFields{
    .number = "/number",
    .source_branch = "/head/ref",
    .destination_branch = "/base/ref",
    .title = "/title",
    .author = "/user/login",
    .created_at = "/created_at",
    .url = "/html_url",
    .reviewers = "/requested_reviewers",
};

// Each reviewer's latest decisive review, in order of first review.
using Verdicts = std::vector<std::pair<std::string, bool>>;

// Must be called in the order GitHub lists reviews, oldest first, because a later verdict
// overwrites an earlier one. APPROVED, COMMENTED, CHANGES_REQUESTED from one user ends as not
// approved; without the last of these the approval would stand, since a comment returns early and
// changes nothing.
template <class Value>
void add_verdict(Verdicts& verdicts, const Value& review) {
    auto login = text_field(review, "/user/login");
    const auto state = text_field(review, "/state");
    if (!login || !state) return;
    bool approved = false;
    if (*state == "APPROVED") {
        approved = true;
    } else if (*state != "CHANGES_REQUESTED" && *state != "DISMISSED") {
        return;
    }
    const auto known = std::find_if(verdicts.begin(), verdicts.end(),
                                    [&](const auto& entry) { return entry.first == *login; });
    if (known != verdicts.end()) {
        // Overwritten in place, so the reviewer keeps the position of their first verdict.
        known->second = approved;
    } else {
        verdicts.emplace_back(std::move(*login), approved);
    }
}

// The latest decisive review of each reviewer decides; approvers who were not requested are
// added.
void apply_verdicts(PullRequest& pull_request, const Verdicts& verdicts) {
    // GitHub takes a user off the requested reviewers once they submit a review, so an approver is
    // often absent from the list and is appended here. Verdicts that are not approvals are skipped
    // because a listed reviewer already starts as not approved.
    for (const auto& [login, approved] : verdicts) {
        if (!approved) continue;
        bool listed = false;
        for (PullRequestReviewer& reviewer : pull_request.reviewers) {
            if (reviewer.name == login) {
                reviewer.approved = true;
                listed = true;
            }
        }
        if (!listed) pull_request.reviewers.push_back({login, true});
    }
}

// The conclusion counts only once the status is "completed"; a missing or unfamiliar status gives
// Pending. So "completed" with "timed_out" is Failed, while "queued" is Pending whatever the
// conclusion says.
BuildState github_run_state(const std::optional<std::string>& status,
                            const std::optional<std::string>& concluded) {
    if (status == "in_progress") return BuildState::InProgress;
    if (status != "completed") return BuildState::Pending;
    const std::string_view conclusion = concluded ? std::string_view(*concluded) : "";
    if (conclusion == "success" || conclusion == "neutral") return BuildState::Successful;
    if (conclusion == "failure" || conclusion == "timed_out" || conclusion == "action_required" ||
        conclusion == "startup_failure") {
        return BuildState::Failed;
    }
    if (conclusion == "cancelled" || conclusion == "skipped" || conclusion == "stale") {
        return BuildState::Stopped;
    }
    // A completed run with a missing or unfamiliar conclusion is not guessed to have passed or
    // failed.
    return BuildState::Pending;
}

// Workflow jobs and check runs carry the same two members as workflow runs, so they share one
// mapping.
template <class Value>
BuildState github_run_state(const Value& value) {
    return github_run_state(text_field(value, "/status"), text_field(value, "/conclusion"));
}

// Commit statuses use a vocabulary of their own, with one state member and no conclusion.
// "pending", a missing state and unfamiliar words come out as Pending.
template <class Value>
BuildState commit_status_state(const Value& value) {
    const auto state = text_field(value, "/state");
    if (state == "success") return BuildState::Successful;
    if (state == "failure" || state == "error") return BuildState::Failed;
    return BuildState::Pending;
}

template <class Value>
std::optional<Pipeline> parse_workflow_run(const Value& run) {
    // Eleven members are looked up in one call and bound by position; a pointer added or moved in
    // the array needs the same change in the binding.
    const auto [id_at, number_at, name_at, branch_at, created_at, pull_requests_at, status_at,
                conclusion_at, started_at, updated_at, url_at] =
        values_at(
            run, std::array<std::string_view, 11>{
                     "/id", "/run_number", "/name", "/head_branch", "/created_at", "/pull_requests",
                     "/status", "/conclusion", "/run_started_at", "/updated_at", "/html_url"});
    // The id is the one required field, since pipeline_detail and pipeline_steps address a run by
    // it. The run number falls back to the id when absent.
    const auto id = unsigned_value(id_at);
    if (!id) return std::nullopt;

    Pipeline pipeline;
    pipeline.id = std::to_string(*id);
    pipeline.build_number = unsigned_value(number_at).value_or(*id);
    pipeline.name = text_value(name_at);
    pipeline.branch = text_value(branch_at);
    pipeline.created_at = timestamp_value(created_at);
    // Only the first linked pull request is the run's own.
    const auto& pull_requests = array_value(pull_requests_at);
    if (!pull_requests.empty() && (*pull_requests.begin()).is_object()) {
        pipeline.pull_request = unsigned_field(*pull_requests.begin(), "/number");
    }
    pipeline.state = github_run_state(text_value(status_at), text_value(conclusion_at));
    // The last update stands in for the end time, which makes sense only for a run that has ended.
    // Pending and running ones get no duration.
    if (pipeline.state == BuildState::Successful || pipeline.state == BuildState::Failed ||
        pipeline.state == BuildState::Stopped) {
        pipeline.duration_seconds =
            elapsed(timestamp_value(started_at), timestamp_value(updated_at));
    }
    // A missing or non-https address becomes an empty string, which workflow_run_check tests for
    // before it sets a link.
    pipeline.url = https_value(url_at).value_or("");
    return pipeline;
}

// Builds on parse_workflow_run, so a run shows the same state as a check and as a pipeline. A run
// called "Build" with number 42 is named "Build #42".
template <class Value>
std::optional<StatusCheck> workflow_run_check(const Value& run) {
    auto pipeline = parse_workflow_run(run);
    if (!pipeline) return std::nullopt;
    StatusCheck check;
    // The key comes from the workflow, not the run: two runs of one workflow share it. The
    // "actions:", "check:" and "status:" prefixes keep the three sources apart even when their
    // names are equal.
    check.key = fmt::format("actions:{}", unsigned_field(run, "/workflow_id").value_or(0));
    check.name = fmt::format("{} #{}", pipeline->name.value_or("Workflow"), pipeline->build_number);
    check.state = pipeline->state;
    check.description = text_field(run, "/display_title");
    if (!pipeline->url.empty()) check.url = std::move(pipeline->url);
    check.updated_at = timestamp_at(run, "/updated_at");
    return check;
}

template <class Value>
std::optional<StatusCheck> check_run_check(const Value& item) {
    // GitHub Actions also reports its jobs as check runs. pull_request_checks already lists the
    // workflow runs themselves, so without this line the same work would appear twice.
    if (text_field(item, "/app/slug") == "github-actions") return std::nullopt;
    auto name = text_field(item, "/name");
    if (!name) return std::nullopt;
    StatusCheck check;
    // The key copies the name before the next line moves it away; the two lines cannot be swapped.
    check.key = "check:" + *name;
    check.name = std::move(*name);
    check.state = github_run_state(item);
    check.description = text_field(item, "/output/title");
    // A present details address decides alone, even when it is not https.
    auto url = text_field(item, "/details_url");
    if (!url) url = text_field(item, "/html_url");
    if (url && url->starts_with("https://")) check.url = std::move(*url);
    // A check that is still running has no completion time and is dated by its start.
    check.updated_at = timestamp_at(item, "/completed_at");
    if (!check.updated_at) check.updated_at = timestamp_at(item, "/started_at");
    return check;
}

// The context serves as both key and name and is the one required field. It is copied into the key
// before being moved into the name.
template <class Value>
std::optional<StatusCheck> commit_status_check(const Value& item) {
    auto context = text_field(item, "/context");
    if (!context) return std::nullopt;
    StatusCheck check;
    check.key = "status:" + *context;
    check.name = std::move(*context);
    check.state = commit_status_state(item);
    check.description = text_field(item, "/description");
    check.url = https_field(item, "/target_url");
    check.updated_at = timestamp_at(item, "/updated_at");
    return check;
}

// Accepts 7 to 64 hexadecimal digits, which covers a 40-digit SHA-1 and a 64-digit SHA-256 commit
// id. Characters with a meaning in an address, such as '/', '?' or '&', cannot pass.
bool is_head_sha(std::string_view sha) {
    if (sha.size() < 7 || sha.size() > 64) return false;
    return std::all_of(sha.begin(), sha.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// Splits UTF-8 text at Unicode white space, so a no-break space also separates tokens. Runs of
// white space and blank ends give no empty tokens: "  a  b " yields "a" and "b".
std::vector<std::string> split_at_white_space(std::string_view line) {
    std::vector<std::string> tokens;
    std::string current;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t start = pos;
        // Moves pos past the code point it reads, so start to pos spans its original bytes, and
        // these are copied unchanged below.
        const char32_t cp = next_code_point(line, pos);
        if (is_unicode_white_space(cp)) {
            if (!current.empty()) tokens.push_back(std::move(current));
            // The string may just have been moved from; clearing it gives it a known empty state
            // before it is filled again.
            current.clear();
        } else {
            current.append(line.substr(start, pos - start));
        }
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

// Every user named as an owner anywhere in the file, in order of first appearance; teams and
// e-mail owners are not users that can be asked for a review.
std::vector<ForgeMember> code_owners(std::string_view text) {
    std::vector<ForgeMember> owners;
    while (!text.empty()) {
        // The last line may lack a line feed: substr with npos then takes the rest, and the
        // remaining text becomes empty, which ends the loop.
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Drops a comment, whether it fills the line or follows the owners. Without a '#', find
        // gives npos and the line stays whole.
        line = line.substr(0, line.find('#'));
        const auto tokens = split_at_white_space(line);
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            const std::string_view token = tokens[i];
            if (token.size() < 2 || token.front() != '@') continue;
            const std::string_view login = token.substr(1);
            if (!is_github_login(login)) continue;
            // GitHub logins ignore case, so "@Alice" after "@alice" is the same user and the first
            // spelling is kept.
            const bool seen = std::any_of(owners.begin(), owners.end(), [&](const auto& owner) {
                return equals_ascii_nocase(owner.id, login);
            });
            if (!seen) owners.push_back({std::string(login), std::string(login)});
        }
    }
    return owners;
}

// Encodes the parts between slashes and puts the slashes back; encoding the path in one go would
// turn them into data. ".github/CODEOWNERS" keeps its two segments.
std::string encode_path_segments(std::string_view path) {
    std::string encoded;
    for (;;) {
        const std::size_t slash = path.find('/');
        encoded += percent_encode(path.substr(0, slash));
        if (slash == std::string_view::npos) return encoded;
        encoded += '/';
        path.remove_prefix(slash + 1);
    }
}

}  // namespace

std::optional<HostedRepository> read_github_repository(const Json& item) {
    return parse_github_repository(item);
}
std::optional<HostedRepository> read_github_repository(JsonView item) {
    return parse_github_repository(item);
}
std::optional<PullRequest> read_github_pull_request(const Json& item) {
    return read_pull_request(item, kPullRequestFields, read_requested_reviewer<Json>);
}
std::optional<PullRequest> read_github_pull_request(JsonView item) {
    return read_pull_request(item, kPullRequestFields, read_requested_reviewer<JsonView>);
}
std::optional<Pipeline> read_github_workflow_run(const Json& run) {
    return parse_workflow_run(run);
}
std::optional<Pipeline> read_github_workflow_run(JsonView run) {
    return parse_workflow_run(run);
}

// The other methods append paths that begin with '/', so the base is expected without a trailing
// slash.
GitHubClient::GitHubClient(std::string api_base, ForgeHttpClient http)
    : api_base_(std::move(api_base)), http_(std::move(http)) {}

// Owner and name are encoded separately, so a slash inside either cannot add a path segment.
std::string GitHubClient::github_repository_path(std::string_view owner,
                                                 std::string_view name) const {
    return api_base_ + "/repos/" + percent_encode(owner) + "/" + percent_encode(name);
}

// The member names the array inside an answer that is an object, such as "jobs"; without it the
// answer itself is the array. The last argument may point to a request already started for page 1,
// which must come from start_github_items with the same address and credentials.
ForgeResult<void> GitHubClient::fetch_github_items(
    std::string_view address, const std::optional<std::string>& member,
    const ForgeCredentials& credentials, std::size_t max_pages, const JsonItemVisitor& take,
    const std::function<void()>& ended, PendingAnswer* first) const {
    return read_numbered_pages(http_, address, member, credentials, kPageSize, max_pages, take,
                               ended, first);
}

// Sends the request for page 1 without reading the answer. It uses the page size of
// fetch_github_items, which later receives the pending answer.
PendingAnswer GitHubClient::start_github_items(std::string_view address,
                                               const ForgeCredentials& credentials) const {
    return http_.start(json_get_request(numbered_page_address(address, kPageSize, 1), credentials));
}

// Gives a name to display, so there is a fallback at each step: login, then full name, then a
// fixed text. An account without either is not an error here.
ForgeResult<ForgeAccount> GitHubClient::account(const ForgeCredentials& credentials) const {
    auto user = get_json(http_, api_base_ + "/user", credentials);
    if (!user) return std::unexpected(std::move(user.error()));
    if (auto login = text_field(*user, "/login")) return *login;
    if (auto name = text_field(*user, "/name")) return *name;
    return std::string("Compte GitHub");
}

// Unlike account, this fails without a login, because a display name cannot identify the user.
ForgeResult<std::string> GitHubClient::account_id(const ForgeCredentials& credentials,
                                                  std::string_view) const {
    auto user = get_json(http_, api_base_ + "/user", credentials);
    if (!user) return std::unexpected(std::move(user.error()));
    if (auto login = text_field(*user, "/login")) return *login;
    return std::unexpected(ForgeHttpError::service("compte sans identifiant"));
}

// Sorted by latest push, so when the page limit cuts the list, the repositories left out are those
// pushed to longest ago.
ForgeResult<void> GitHubClient::fetch_repository_items(const ForgeCredentials& credentials,
                                                       const JsonItemVisitor& take) const {
    return fetch_github_items(
        api_base_ +
            "/user/repos?affiliation=owner,collaborator,organization_member&sort=pushed&"
            "direction=desc",
        std::nullopt, credentials, kRepositoryPages, take);
}

ForgeResult<std::vector<HostedRepository>> GitHubClient::repositories(
    const ForgeCredentials& credentials, const std::optional<std::string>&) const {
    std::vector<HostedRepository> repositories;
    auto read = fetch_repository_items(credentials, [&](JsonView item) {
        // Built where it stays: a record is never moved out of a temporary.
        if (!fill_github_repository(item, repositories.emplace_back())) repositories.pop_back();
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return repositories;
}

// Writes the accepted repositories as JSON while the pages are read, without holding the list in
// memory. When a page fails, the partly written text is dropped and the error returned.
ForgeResult<std::string> GitHubClient::repositories_text(const ForgeCredentials& credentials,
                                                         const std::optional<std::string>&) const {
    JsonTextWriter w;
    w.begin_array();
    auto read = fetch_repository_items(credentials, [&](JsonView item) {
        // Freed at once, its strings' room serves the next record.
        HostedRepository repository;
        if (fill_github_repository(item, repository)) write_json(w, repository);
    });
    if (!read) return std::unexpected(std::move(read.error()));
    w.end_array();
    return w.take();
}

ForgeResult<std::vector<PullRequest>> GitHubClient::open_pull_requests(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug) const {
    const std::string repository = github_repository_path(workspace, slug);
    std::vector<PullRequest> pull_requests;
    // The next reviews to read, asked for as soon as the answer before them is read (the last
    // page of the list, or the reviews before), while that answer is taken: one request at a
    // time still, in the same order.
    std::optional<PendingAnswer> asked;
    // Used both for asking ahead and for the read itself, so the two addresses cannot differ.
    const auto reviews_address = [&](std::size_t i) {
        return fmt::format("{}/pulls/{}/reviews", repository, pull_requests[i].id);
    };
    const auto ask = [&](std::size_t i) {
        asked = start_github_items(reviews_address(i), credentials);
    };
    auto read = fetch_github_items(
        repository + "/pulls?state=open&sort=updated&direction=desc", std::nullopt, credentials,
        kPullRequestPages,
        [&](JsonView item) {
            if (auto pull_request = read_github_pull_request(item)) {
                pull_requests.push_back(std::move(*pull_request));
            }
        },
        // Only a page before the last can have given the first pull request.
        [&] {
            // With a single page the list is still empty here, so nothing is asked ahead and the
            // first review read sends its own request. Otherwise the first element is settled, as
            // later items are appended behind it.
            if (!pull_requests.empty()) ask(0);
        });
    if (!read) return std::unexpected(std::move(read.error()));

    const std::size_t reviewed = std::min(pull_requests.size(), kReviewedPullRequests);
    for (std::size_t i = 0; i < reviewed; ++i) {
        PullRequest& pull_request = pull_requests[i];
        // Empties the slot before the read, because the callback below refills it with the request
        // for the next pull request during that same read. The local variable keeps the current
        // answer alive until the read is over.
        std::optional<PendingAnswer> first = std::exchange(asked, std::nullopt);
        Verdicts verdicts;
        auto reviews = fetch_github_items(
            reviews_address(i), std::nullopt, credentials, 1,
            [&](JsonView review) { add_verdict(verdicts, review); },
            [&] {
                // With three pull requests, reading 0 asks for 1, reading 1 asks for 2, and
                // reading 2 asks for nothing, so no request is left unused at the end.
                if (i + 1 < reviewed) ask(i + 1);
            },
            first ? &*first : nullptr);
        // After another kind of failure the pull request stays in the list with its reviewers as
        // first read. If the next request was not asked for by then, the next round passes a null
        // pointer and starts its own.
        if (!reviews) {
            // Approvals are extras, except that refused credentials concern every request.
            if (reviews.error().kind == ForgeHttpErrorKind::Unauthorized) {
                return std::unexpected(std::move(reviews.error()));
            }
            continue;
        }
        apply_verdicts(pull_request, verdicts);
    }
    return pull_requests;
}

// Finds the head commit first, then gathers what is reported on it from workflow runs, check runs
// and commit statuses, in that order. A failed request fails the whole call, so a partial list
// cannot be taken for the complete one.
ForgeResult<std::vector<StatusCheck>> GitHubClient::pull_request_checks(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug,
    std::uint64_t pull_request) const {
    const std::string repository = github_repository_path(workspace, slug);
    auto pull =
        get_document(http_, fmt::format("{}/pulls/{}", repository, pull_request), credentials);
    if (!pull) return std::unexpected(std::move(pull.error()));
    const auto sha = text_field(pull->root(), "/head/sha");
    // The sha goes into request addresses unencoded, so only a plain commit id is used.
    if (!sha || !is_head_sha(*sha)) return std::vector<StatusCheck>{};

    std::vector<StatusCheck> checks;
    auto runs = get_document(
        http_, fmt::format("{}/actions/runs?head_sha={}&per_page=20", repository, *sha),
        credentials);
    if (!runs) return std::unexpected(std::move(runs.error()));
    for (const JsonView run : array_field(runs->root(), "/workflow_runs")) {
        if (auto check = workflow_run_check(run)) checks.push_back(std::move(*check));
    }

    auto check_runs =
        fetch_github_items(fmt::format("{}/commits/{}/check-runs", repository, *sha),
                           std::string("check_runs"), credentials, 1, [&](JsonView item) {
                               if (auto check = check_run_check(item))
                                   checks.push_back(std::move(*check));
                           });
    if (!check_runs) return std::unexpected(std::move(check_runs.error()));

    // The combined status endpoint gives the latest status of each context, so superseded ones
    // need no filtering here.
    auto statuses =
        get_document(http_, fmt::format("{}/commits/{}/status", repository, *sha), credentials);
    if (!statuses) return std::unexpected(std::move(statuses.error()));
    for (const JsonView item : array_field(statuses->root(), "/statuses")) {
        if (auto check = commit_status_check(item)) checks.push_back(std::move(*check));
    }
    return checks;
}

ForgeResult<std::vector<Pipeline>> GitHubClient::recent_pipelines(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug) const {
    auto answer = get_document(
        http_, github_repository_path(workspace, slug) + "/actions/runs?per_page=50", credentials);
    if (!answer) return std::unexpected(std::move(answer.error()));
    std::vector<Pipeline> pipelines;
    for (const JsonView run : array_field(answer->root(), "/workflow_runs")) {
        if (auto pipeline = read_github_workflow_run(run))
            pipelines.push_back(std::move(*pipeline));
    }
    return pipelines;
}

// Reads one run by id. In a list an unreadable run can be skipped, but here it is the whole result
// and becomes an error.
ForgeResult<Pipeline> GitHubClient::pipeline_detail(const ForgeCredentials& credentials,
                                                    std::string_view workspace,
                                                    std::string_view slug,
                                                    std::string_view pipeline_id) const {
    auto answer = get_document(
        http_,
        github_repository_path(workspace, slug) + "/actions/runs/" + percent_encode(pipeline_id),
        credentials);
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto pipeline = read_github_workflow_run(answer->root());
    if (!pipeline) return std::unexpected(unreadable_answer());
    return std::move(*pipeline);
}

ForgeResult<std::vector<PipelineStep>> GitHubClient::pipeline_steps(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug,
    std::string_view pipeline_id) const {
    // The job id is kept beside the step just for sorting and is dropped afterwards.
    std::vector<std::pair<std::optional<std::uint64_t>, PipelineStep>> keyed;
    auto jobs =
        fetch_github_items(github_repository_path(workspace, slug) + "/actions/runs/" +
                               percent_encode(pipeline_id) + "/jobs?filter=latest",
                           std::string("jobs"), credentials, kJobPages, [&](JsonView job) {
                               PipelineStep step;
                               step.name = text_field(job, "/name").value_or("Job");
                               step.state = github_run_state(job);
                               // A job that has not finished has no completion time, so it gets no
                               // duration.
                               step.duration_seconds = elapsed(timestamp_at(job, "/started_at"),
                                                               timestamp_at(job, "/completed_at"));
                               keyed.emplace_back(unsigned_field(job, "/id"), std::move(step));
                           });
    if (!jobs) return std::unexpected(std::move(jobs.error()));

    // Orders jobs by id, with those lacking one at the end: 7, none, 3 becomes 3, 7, none. Two
    // jobs without an id compare as equal both ways, which sorting requires, and the stable sort
    // keeps them as received.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (!a.first) return false;
        return !b.first || *a.first < *b.first;
    });
    std::vector<PipelineStep> steps;
    steps.reserve(keyed.size());
    for (auto& entry : keyed) steps.push_back(std::move(entry.second));
    return steps;
}

ForgeResult<std::vector<ForgeMember>> GitHubClient::default_reviewers(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug) const {
    const std::string repository = github_repository_path(workspace, slug);
    for (std::string_view location : kCodeOwnersLocations) {
        auto file = get_json(http_, repository + "/contents/" + encode_path_segments(location),
                             credentials);
        if (!file) {
            // A missing file leads to the next location. Forbidden access ends the search with an
            // empty list, since suggested reviewers are optional, while other failures are
            // returned to the caller.
            if (file.error().kind == ForgeHttpErrorKind::NotFound) continue;
            if (file.error().kind == ForgeHttpErrorKind::Forbidden) break;
            return std::unexpected(std::move(file.error()));
        }
        const auto content = text_field(*file, "/content");
        if (!content) break;
        // The contents endpoint sends the file as base64 broken into lines, hence the decoder that
        // accepts wrapping. Content that does not decode or is not UTF-8 gives an empty list,
        // without trying the next location.
        const auto text = decode_wrapped_base64(*content);
        if (!text || !is_valid_utf8(*text)) break;
        // A file that was read ends the search even when it names no users.
        return code_owners(*text);
    }
    return std::vector<ForgeMember>{};
}

// Lists the users who can be assigned in the repository. The login serves as both id and name, as
// in code_owners, so either list can supply reviewers to create_pull_request.
ForgeResult<std::vector<ForgeMember>> GitHubClient::workspace_members(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug) const {
    std::vector<ForgeMember> members;
    auto read = fetch_github_items(github_repository_path(workspace, slug) + "/assignees",
                                   std::nullopt, credentials, kAssigneePages, [&](JsonView item) {
                                       auto login = text_field(item, "/login");
                                       if (!login || !is_github_login(*login)) return;
                                       members.push_back({*login, *login});
                                   });
    if (!read) return std::unexpected(std::move(read.error()));
    return members;
}

// Takes two requests, because GitHub's call that creates a pull request accepts no reviewers. The
// second needs the number from the first answer, so an unreadable first answer is returned as an
// error even though the pull request may exist.
ForgeResult<PullRequest> GitHubClient::create_pull_request(const ForgeCredentials& credentials,
                                                           std::string_view workspace,
                                                           std::string_view slug,
                                                           const NewPullRequestDto& request) const {
    const std::string repository = github_repository_path(workspace, slug);
    Json body = Json::object();
    body["title"] = request.title;
    body["body"] = request.description;
    body["head"] = request.source_branch;
    body["base"] = request.destination_branch;
    body["draft"] = request.draft;
    auto answer = post_json(http_, repository + "/pulls", credentials, body);
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto created = read_github_pull_request(*answer);
    if (!created) return std::unexpected(unreadable_answer());

    Json logins = Json::array();
    for (const std::string& reviewer : request.reviewers) {
        // Entries that are not logins are left out, so one of them cannot make GitHub refuse the
        // whole review request. When none remain, the second request is not sent.
        if (is_github_login(reviewer)) logins.push_back(reviewer);
    }
    if (logins.empty()) return std::move(*created);

    // The pull request exists now: a refused review request must not hide that.
    auto requested =
        post_json(http_, fmt::format("{}/pulls/{}/requested_reviewers", repository, created->id),
                  credentials, Json{{"reviewers", std::move(logins)}});
    if (requested) {
        // Takes just the reviewers from the second answer. If that request fails or its answer is
        // unreadable, the pull request is returned as first created.
        if (auto updated = read_github_pull_request(*requested)) {
            created->reviewers = std::move(updated->reviewers);
        }
    }
    return std::move(*created);
}

}  // namespace wrenlock
