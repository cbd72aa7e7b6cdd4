/*
 * Talks to the Bitbucket REST service and turns its JSON into the application's forge records. The
 * parsers are templates over the value type, so one body reads both a Json tree and a JsonView
 * into a document. Paged lists go through read_pages with next_page choosing the following
 * address, while single objects, recent pipelines and steps take one request. List readers skip
 * items they cannot use, whereas a single object that cannot be read is an error. Both repository
 * listings share ordered_repositories, which sorts place numbers while its caller stores the
 * records, so the two must count alike.
 */
#include "forge/bitbucket_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "core/json_writer.hpp"
#include "domain/forge_remote.hpp"
#include "domain/forge_validators.hpp"
#include "forge/json_fields.hpp"
#include "forge/page_reader.hpp"
#include "forge/pull_request_reader.hpp"

namespace wrenlock {

namespace {

// Page limits per listing. With the page sizes asked for below they allow 500 workspaces, 2000
// repositories in each workspace, 200 pull requests, 200 default reviewers, 1000 members and 100
// statuses.
constexpr std::size_t kWorkspacePages = 5;
constexpr std::size_t kRepositoryPages = 20;
constexpr std::size_t kPullRequestPages = 4;
constexpr std::size_t kDefaultReviewerPages = 2;
constexpr std::size_t kMemberPages = 10;
constexpr std::size_t kStatusPages = 2;

// For a request that succeeded but whose single object lacks a required field; lists drop such an
// item instead.
ForgeHttpError unreadable_answer() {
    return ForgeHttpError::service("réponse illisible du service");
}

// A clone address as kept: an https address loses any user part so that no account name (or
// secret) written into the link reaches the settings or the remote.
void assign_clone_link(std::optional<std::string>& out, std::string_view href) {
    constexpr std::string_view kHttps = "https://";
    // Other addresses are kept whole: an ssh address needs its user part to work.
    if (!href.starts_with(kHttps)) {
        out.emplace(href);
        return;
    }
    const std::string_view rest = href.substr(kHttps.size());
    // Only the text before the first "/" is searched, so an "@" in the path stays. With
    // "ann@host/team/app.git" after the scheme, `at` is 3 and "host/team/app.git" is kept. The
    // last "@" counts, so a user part that itself contains one is removed whole.
    const std::size_t at = rest.substr(0, rest.find('/')).rfind('@');
    if (at == std::string_view::npos) {
        out.emplace(href);
        return;
    }
    out.emplace(kHttps);
    out->append(rest.substr(at + 1));
}

// The https and ssh clone addresses of a repository's links, in one pass over them: the first
// link of each name decides, an address that is not text leaving none.
template <class Value>
void read_clone_links(const Value& links, HostedRepository& repository) {
    static constexpr std::array<std::string_view, 2> kLink = {"name", "href"};
    // Set by the link's name alone, before its address is looked at, which is how a first link
    // with an unusable address still shuts out later ones.
    bool https_seen = false, ssh_seen = false;
    std::string scratch;
    for (const auto& link : array_field(links, "/clone")) {
        const auto [name, href] = object_members(link, kLink);
        if (!name || !name->is_string()) continue;
        const std::string_view word = json_text(*name, scratch);
        const bool https = word == "https";
        // Passes a first "https" or a first "ssh" link; repeats and other names are skipped.
        if (!(https ? !https_seen : word == "ssh" && !ssh_seen)) continue;
        (https ? https_seen : ssh_seen) = true;
        // The buffer is reused here, so `word` must not be read after this point; `https` already
        // holds the outcome.
        if (const auto text = text_view(href, scratch))
            assign_clone_link(https ? repository.https_url : repository.ssh_url, *text);
        if (https_seen && ssh_seen) return;
    }
}

// The fields of a repository taken in one pass over its members, written into `repository` in
// place; false when the item is not listed.
template <class Value>
bool fill_bitbucket_repository(const Value& item, HostedRepository& repository) {
    static constexpr std::array<std::string_view, 8> kMembers = {
        "full_name", "workspace", "slug", "name", "project", "updated_on", "links", "is_private"};
    static constexpr std::array<std::string_view, 1> kSlug = {"slug"};
    static constexpr std::array<std::string_view, 1> kName = {"name"};
    // The names are bound by position, so this list and kMembers must keep the same order.
    const auto [full_name_value, workspace, slug, name, project, updated_on, links, is_private] =
        object_members(item, kMembers);
    // full_name has a buffer of its own because it is still read after the workspace and slug have
    // used the other one. The rest share `scratch`, and each text is copied out before the next is
    // read.
    std::string full_scratch, scratch;
    const auto full_name = text_view(full_name_value, full_scratch);
    if (!full_name) return false;
    // The full name must have both halves, since it stands in for a missing workspace or slug:
    // "team/app" splits at 4 into "team" and "app".
    const std::size_t slash = full_name->find('/');
    if (slash == std::string_view::npos) return false;

    const auto workspace_slug =
        workspace ? text_view(object_members(*workspace, kSlug)[0], scratch) : std::nullopt;
    // The record is written from here on, so a refusal further down leaves it half filled and the
    // caller has to discard it.
    repository.workspace.assign(workspace_slug ? *workspace_slug : full_name->substr(0, slash));
    const auto own_slug = text_view(slug, scratch);
    repository.slug.assign(own_slug ? *own_slug : full_name->substr(slash + 1));
    // A name the forge would refuse in a remote makes no usable entry.
    if (!validate_forge_repository(ForgeKind::Bitbucket, repository.workspace, repository.slug))
        return false;
    const auto own_name = text_view(name, scratch);
    // Falls back to the slug, which was settled just above; the order of these assignments
    // matters.
    repository.name.assign(own_name ? *own_name : std::string_view(repository.slug));
    if (project) {
        if (const auto project_name = text_view(object_members(*project, kName)[0], scratch))
            repository.project.emplace(*project_name);
    }
    repository.updated_at = timestamp_value(updated_on);
    if (links) read_clone_links(*links, repository);
    // A repository that does not say whether it is private is shown as private.
    repository.is_private = boolean_value(is_private).value_or(true);
    return true;
}

// Value-returning form for single items; a half-filled record is dropped here with the local
// variable.
template <class Value>
std::optional<HostedRepository> parse_bitbucket_repository(const Value& item) {
    HostedRepository repository;
    if (!fill_bitbucket_repository(item, repository)) return std::nullopt;
    return repository;
}

// Participants who approved without being asked count as reviewers too.
template <class Value>
std::optional<PullRequestReviewer> read_participant(const Value& participant) {
    if (!participant.is_object()) return std::nullopt;
    // A missing flag compares unequal to true and so counts as not approved.
    const bool approved = boolean_field(participant, "/approved") == true;
    // A missing role also differs from "REVIEWER", so such a participant is kept only if they
    // approved.
    if (text_field(participant, "/role") != "REVIEWER" && !approved) return std::nullopt;
    return PullRequestReviewer{text_field(participant, "/user/display_name").value_or(""),
                               approved};
}

// Paths for the shared pull request reader. Reviewers come from the participants rather than a
// reviewer list because the approval flag and role are read there by read_participant.
constexpr PullRequestFields kPullRequestFields{
    .number = "/id",
    .source_branch = "/source/branch/name",
    .destination_branch = "/destination/branch/name",
    .title = "/title",
    .author = "/author/display_name",
    .created_at = "/created_on",
    .url = "/links/html/href",
    .reviewers = "/participants",
};

// Reads a person. The uuid is the one required part, as it is what create_pull_request sends back
// for a reviewer.
template <class Value>
std::optional<ForgeMember> parse_bitbucket_member(const Value& user) {
    static constexpr std::array<std::string_view, 3> kMembers = {"uuid", "display_name",
                                                                 "nickname"};
    const auto [uuid, display_name, nickname] = object_members(user, kMembers);
    std::string scratch;
    const auto id = text_view(uuid, scratch);
    if (!id || !is_bitbucket_uuid(*id)) return std::nullopt;
    // The id is copied into the member at once, since the view may point into the local buffer.
    ForgeMember member{std::string(*id), {}};
    // The display name wins over the nickname; with neither, the member is still returned, with an
    // empty name.
    auto name = text_value(display_name);
    if (!name) name = text_value(nickname);
    if (name) member.name = std::move(*name);
    return member;
}

// The member listings wrap each person in a "user" object; an entry without one gives nothing.
template <class Value>
std::optional<ForgeMember> member_of(const Value& item) {
    const auto user = member_value(item, "user");
    if (!user) return std::nullopt;
    return parse_bitbucket_member(*user);
}

// Shared by pipelines and their steps, which carry the same nested state and result. Missing words
// become empty text, match no case and end as Pending.
template <class Value>
BuildState bitbucket_build_state(const Value& value) {
    const std::string state = text_field(value, "/state/name").value_or("");
    const std::string result = text_field(value, "/state/result/name").value_or("");
    if (state == "RUNNING" || state == "IN_PROGRESS") return BuildState::InProgress;
    if (state == "PAUSED" || state == "HALTED") return BuildState::Stopped;
    if (state == "COMPLETED") {
        if (result == "SUCCESSFUL") return BuildState::Successful;
        if (result == "STOPPED" || result == "EXPIRED" || result == "NOT_RUN") {
            return BuildState::Stopped;
        }
        // A completed run with any other result, or with none, counts as failed: only "SUCCESSFUL"
        // is reported as a success.
        return BuildState::Failed;
    }
    return BuildState::Pending;
}

template <class Value>
std::optional<StatusCheck> parse_bitbucket_status(const Value& value) {
    const auto word = text_field(value, "/state");
    // The state is the only required field; every other gap has a fallback or stays empty.
    if (!word) return std::nullopt;

    StatusCheck check;
    if (*word == "SUCCESSFUL") {
        check.state = BuildState::Successful;
    } else if (*word == "INPROGRESS") {
        check.state = BuildState::InProgress;
    } else if (*word == "FAILED") {
        check.state = BuildState::Failed;
    } else if (*word == "STOPPED") {
        check.state = BuildState::Stopped;
    } else {
        // An unknown word is kept as pending, so the check still appears in the list.
        check.state = BuildState::Pending;
    }
    check.key = text_field(value, "/key").value_or("");
    // The key must be set first, because it is the name shown when the service gives none.
    check.name = text_field(value, "/name").value_or(check.key);
    check.description = text_field(value, "/description");
    check.url = https_field(value, "/url");
    check.updated_at = timestamp_at(value, "/updated_on");
    return check;
}

// The web address always names the public service: the API base may point elsewhere.
template <class Value>
std::optional<Pipeline> parse_bitbucket_pipeline(const Value& value, std::string_view workspace,
                                                 std::string_view slug) {
    if (!value.is_object()) return std::nullopt;
    const auto build_number = unsigned_field(value, "/build_number");
    auto uuid = text_field(value, "/uuid");
    // Both are needed: the uuid is the id that later detail and step requests use, and the number
    // ends the web address.
    if (!build_number || !uuid) return std::nullopt;

    Pipeline pipeline;
    pipeline.id = std::move(*uuid);
    pipeline.build_number = *build_number;
    pipeline.state = bitbucket_build_state(value);
    pipeline.branch = text_field(value, "/target/ref_name");
    // Second choice when the target has no ref_name, taking the target's own source instead.
    if (!pipeline.branch) pipeline.branch = text_field(value, "/target/source");
    pipeline.pull_request = unsigned_field(value, "/target/pullrequest/id");
    pipeline.created_at = timestamp_at(value, "/created_on");
    pipeline.duration_seconds = unsigned_field(value, "/duration_in_seconds");
    // Put together from the caller's workspace and slug, not from the answer; build 42 gives an
    // address ending in "/pipelines/results/42".
    pipeline.url = fmt::format("https://{}/{}/{}/pipelines/results/{}", kBitbucketWebHost,
                               workspace, slug, *build_number);
    return pipeline;
}

// Never refuses a value, unlike the other parsers: a step without a name gets a general label and
// one without a state is Pending, so no step vanishes from the list.
template <class Value>
PipelineStep parse_bitbucket_step(const Value& value) {
    PipelineStep step;
    step.name = text_field(value, "/name").value_or("Étape");
    step.state = bitbucket_build_state(value);
    step.duration_seconds = unsigned_field(value, "/duration_in_seconds");
    return step;
}

}  // namespace

// The public readers come in pairs that forward to one template, so a rule changed in the template
// holds for trees and documents alike.
std::optional<HostedRepository> read_bitbucket_repository(const Json& item) {
    return parse_bitbucket_repository(item);
}
std::optional<HostedRepository> read_bitbucket_repository(JsonView item) {
    return parse_bitbucket_repository(item);
}
std::optional<ForgeMember> read_bitbucket_member(const Json& item) {
    return member_of(item);
}
std::optional<ForgeMember> read_bitbucket_member(JsonView item) {
    return member_of(item);
}
std::optional<PullRequest> read_bitbucket_pull_request(const Json& item) {
    // The participant reader is instantiated for the same value type as the item; the overload
    // below does the same for views.
    return read_pull_request(item, kPullRequestFields, read_participant<Json>);
}
std::optional<PullRequest> read_bitbucket_pull_request(JsonView item) {
    return read_pull_request(item, kPullRequestFields, read_participant<JsonView>);
}
std::optional<StatusCheck> read_bitbucket_status(const Json& item) {
    return parse_bitbucket_status(item);
}
std::optional<StatusCheck> read_bitbucket_status(JsonView item) {
    return parse_bitbucket_status(item);
}
std::optional<Pipeline> read_bitbucket_pipeline(const Json& item, std::string_view workspace,
                                                std::string_view slug) {
    return parse_bitbucket_pipeline(item, workspace, slug);
}
std::optional<Pipeline> read_bitbucket_pipeline(JsonView item, std::string_view workspace,
                                                std::string_view slug) {
    return parse_bitbucket_pipeline(item, workspace, slug);
}
PipelineStep read_bitbucket_step(const Json& item) {
    return parse_bitbucket_step(item);
}
PipelineStep read_bitbucket_step(JsonView item) {
    return parse_bitbucket_step(item);
}

// The base must not end with "/": every address adds its own, and next_page expects one right
// after the base.
BitbucketClient::BitbucketClient(std::string api_base, ForgeHttpClient http)
    : api_base_(std::move(api_base)), http_(std::move(http)) {}

// Both segments are encoded, so a "/" or "?" inside a name cannot change which resource is
// addressed.
std::string BitbucketClient::bitbucket_repository_path(std::string_view workspace,
                                                       std::string_view slug) const {
    return api_base_ + "/repositories/" + percent_encode(workspace) + "/" + percent_encode(slug);
}

// One address for both member calls, so the collected and the page-by-page listing ask for the
// same thing.
std::string BitbucketClient::members_address(std::string_view workspace) const {
    return api_base_ + "/workspaces/" + percent_encode(workspace) + "/members?pagelen=100";
}

// Calls `take` once for each page read, even when the page has no "values" or no usable member, in
// which case the list is empty.
ForgeResult<void> BitbucketClient::fetch_bitbucket_member_pages(
    std::string address, const ForgeCredentials& credentials, std::size_t max_pages,
    const MemberPageVisitor& take) const {
    return fetch_bitbucket_pages(std::move(address), credentials, max_pages,
                                 [&](const JsonDocument& page) {
                                     std::vector<ForgeMember> members;
                                     if (const auto values = page.root().member("values")) {
                                         // Room for the whole page; fewer are stored when entries
                                         // are skipped.
                                         members.reserve(values->size());
                                         for (const JsonView item : values->elements())
                                             if (auto member = read_bitbucket_member(item))
                                                 members.push_back(std::move(*member));
                                     }
                                     take(std::move(members));
                                 });
}

// Collects the pages into one list. A failure on a later page discards the members already
// gathered, so callers get a full reading or an error.
ForgeResult<std::vector<ForgeMember>> BitbucketClient::fetch_bitbucket_members(
    std::string address, const ForgeCredentials& credentials, std::size_t max_pages) const {
    std::vector<ForgeMember> members;
    auto read = fetch_bitbucket_member_pages(
        std::move(address), credentials, max_pages, [&](std::vector<ForgeMember>&& page) {
            // The first page with members is taken over as it is, which spares moving its elements
            // one by one; later pages are appended.
            if (members.empty()) {
                members = std::move(page);
                return;
            }
            members.insert(members.end(), std::make_move_iterator(page.begin()),
                           std::make_move_iterator(page.end()));
        });
    if (!read) return std::unexpected(std::move(read.error()));
    return members;
}

// Hands over the items one by one, in the service's order. Each is a view into its page, so the
// visitor copies out whatever it wants to keep.
ForgeResult<void> BitbucketClient::fetch_bitbucket_items(std::string address,
                                                         const ForgeCredentials& credentials,
                                                         std::size_t max_pages,
                                                         const JsonItemVisitor& take) const {
    return fetch_bitbucket_pages(std::move(address), credentials, max_pages,
                                 [&](const JsonDocument& page) {
                                     if (const auto values = page.root().member("values"))
                                         for (const JsonView item : values->elements()) take(item);
                                 });
}

// The common way through all paged listings: next_page picks the following address, so its check
// on the link applies to each of them. The page number is ignored because the page itself carries
// the link.
ForgeResult<void> BitbucketClient::fetch_bitbucket_pages(
    std::string address, const ForgeCredentials& credentials, std::size_t max_pages,
    const std::function<void(const JsonDocument& page)>& take) const {
    return read_pages(
        http_, std::move(address), credentials, max_pages,
        {.next = [&](const JsonDocument& page, std::size_t) { return next_page(page); },
         .take = take});
}

// Returns the link to the following page if it lies under the base. The size test comes first, so
// the character after the base exists when it is read. That character must be "/": with a base
// ending in "host", a link to "host.other/x" has the same beginning but is turned down. A refused
// link gives the same answer as a page without one.
std::optional<std::string> BitbucketClient::next_page(const JsonDocument& page) const {
    auto next = text_field(page.root(), "/next");
    // Under the base and its "/": the credentials never leave it.
    if (!next || next->size() <= api_base_.size() || !next->starts_with(api_base_) ||
        (*next)[api_base_.size()] != '/')
        return std::nullopt;
    return next;
}

ForgeResult<ForgeAccount> BitbucketClient::account(const ForgeCredentials& credentials) const {
    auto user = get_json(http_, api_base_ + "/user", credentials);
    if (!user) return std::unexpected(std::move(user.error()));
    if (auto name = text_field(*user, "/display_name")) return *name;
    if (auto name = text_field(*user, "/username")) return *name;
    // Only basic credentials hold a user to show; a bearer token falls through to the fixed label.
    if (const auto* basic = std::get_if<BasicCredentials>(&credentials)) return basic->user;
    return std::string("Compte Bitbucket");
}

// The workspace is unused because the answer describes the signed-in user. Unlike a display name,
// an identifier has no substitute, so a missing uuid is an error.
ForgeResult<std::string> BitbucketClient::account_id(const ForgeCredentials& credentials,
                                                     std::string_view) const {
    auto user = get_json(http_, api_base_ + "/user", credentials);
    if (!user) return std::unexpected(std::move(user.error()));
    if (auto uuid = text_field(*user, "/uuid")) return *uuid;
    return std::unexpected(ForgeHttpError::service("compte sans identifiant"));
}

// Reads the repositories of every listed workspace and returns their places, newest first. A place
// is the running number of a kept item. The keeper's `keep` returns true only if it stored the
// item, and `forget` must drop that place and all after it. Both sides count separately, so they
// stay matched only if each obeys this.
ForgeResult<std::vector<std::uint32_t>> BitbucketClient::ordered_repositories(
    const ForgeCredentials& credentials, const RepositoryKeeper& keeper) const {
    std::vector<std::string> slugs;
    auto workspaces =
        fetch_bitbucket_items(api_base_ + "/user/workspaces?pagelen=100", credentials,
                              kWorkspacePages, [&](JsonView item) {
                                  // The slug is looked for inside a nested workspace first, then
                                  // on the item itself.
                                  auto slug = text_field(item, "/workspace/slug");
                                  if (!slug) slug = text_field(item, "/slug");
                                  if (!slug || !is_bitbucket_name(*slug)) return;
                                  // A workspace listed twice is read once; otherwise all its
                                  // repositories would appear twice.
                                  if (std::find(slugs.begin(), slugs.end(), *slug) != slugs.end())
                                      return;
                                  slugs.push_back(std::move(*slug));
                              });
    if (!workspaces) return std::unexpected(std::move(workspaces.error()));

    // Newest first, undated last, each in the order listed. Each page's keys are sorted and
    // merged into the order while the next page is on its way.
    struct Keyed {
        // Holds 0 when undated, a filler that the comparison never looks at.
        std::int64_t updated_at;
        bool dated;
        std::uint32_t place;  // in the reading: the last key, which makes the order total
    };
    // Example: place 0 dated 10, place 1 undated and place 2 dated 20 come out as 2, 0, 1. No two
    // entries tie, as places are unique, so the result does not depend on how the sort treats
    // equals.
    const auto earlier = [](const Keyed& a, const Keyed& b) {
        if (a.dated != b.dated) return a.dated;
        if (a.dated && a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
        return a.place < b.place;
    };
    // Kept outside the loops so that their storage is reused from page to page.
    std::vector<Keyed> order, page_keys, merged;
    std::uint32_t places = 0;
    // Starts the request and returns without its answer, which is what lets the next workspace
    // load in advance. Sorting by date on the service's side makes the page limit cut off the
    // oldest repositories.
    const auto first_page = [&](std::size_t workspace) {
        return http_.start(json_get_request(api_base_ + "/repositories/" +
                                                percent_encode(slugs[workspace]) +
                                                "?role=member&sort=-updated_on&pagelen=100",
                                            credentials));
    };
    // A workspace read to its end is always followed by the next one: that one's first page is
    // asked for while the last page of the one before is taken.
    std::optional<PendingAnswer> following;
    for (std::size_t workspace = 0; workspace < slugs.size(); ++workspace) {
        // A failed workspace leaves none of its repositories.
        const std::uint32_t places_before = places;
        // Uses the request started during the previous workspace if there is one; the first
        // workspace has none and starts its own.
        PendingAnswer first = following ? std::move(*following) : first_page(workspace);
        // A moved-from optional still counts as filled, so without this the next round could take
        // the spent request again.
        following.reset();
        PageSteps steps{
            .next = [&](const JsonDocument& page, std::size_t) { return next_page(page); },
            .take =
                [&](const JsonDocument& page) {
                    const auto values = page.root().member("values");
                    if (!values) return;
                    page_keys.clear();
                    // Declared outside the loop, so `keep` must assign it whenever it returns
                    // true, even with no date, or the date of the item before would carry over.
                    std::optional<std::int64_t> updated_at;
                    for (const JsonView item : values->elements()) {
                        if (!keeper.keep(item, updated_at)) continue;
                        // The number advances only for kept items, in step with the keeper's own
                        // count.
                        page_keys.push_back(
                            {updated_at.value_or(0), updated_at.has_value(), places++});
                    }
                    // The merge below needs both lists sorted by the same rule, so the service's
                    // order is not relied on.
                    std::sort(page_keys.begin(), page_keys.end(), earlier);
                    // A merge cannot write over its inputs, hence the third list: 3 entries and a
                    // page of 2 fill 5 slots, then the swap makes them the current order and
                    // leaves the old storage for the next page.
                    merged.resize(order.size() + page_keys.size());
                    std::merge(order.begin(), order.end(), page_keys.begin(), page_keys.end(),
                               merged.begin(), earlier);
                    order.swap(merged);
                },
            .ended =
                [&] {
                    // The bound matters for the last workspace, which has no successor to ask for.
                    if (workspace + 1 < slugs.size()) following.emplace(first_page(workspace + 1));
                }};
        auto read = read_pages(http_, std::move(first), credentials, kRepositoryPages, steps);
        if (!read) {
            // Undoes all pages of this workspace, including those read before the failure. If it
            // began at place 130 and reached 170, places 130 to 169 go, the count returns to 130
            // and the keeper forgets from 130, so the next workspace reuses those numbers. Removal
            // keeps the remaining entries sorted.
            std::erase_if(order, [&](const Keyed& k) { return k.place >= places_before; });
            places = places_before;
            keeper.forget(places_before);
            // A workspace the account may list but not read is left out, not fatal.
            const auto kind = read.error().kind;
            if (kind == ForgeHttpErrorKind::Forbidden || kind == ForgeHttpErrorKind::NotFound) {
                continue;
            }
            // Any other failure ends the whole listing, including what earlier workspaces gave.
            return std::unexpected(std::move(read.error()));
        }
    }
    std::vector<std::uint32_t> places_in_order;
    places_in_order.reserve(order.size());
    for (const Keyed& k : order) places_in_order.push_back(k.place);
    return places_in_order;
}

ForgeResult<std::vector<HostedRepository>> BitbucketClient::repositories(
    const ForgeCredentials& credentials, const std::optional<std::string>&) const {
    // Built in lists of a fixed room, so that no record moves as more are read.
    constexpr std::uint32_t kChunk = 128;
    std::vector<std::vector<HostedRepository>> chunks;
    std::uint32_t kept = 0;
    // Place 300 is entry 44 of list 2, as 300 = 2 × 128 + 44. This holds only while every list
    // before the last is full.
    const auto at = [&](std::uint32_t place) -> HostedRepository& {
        return chunks[place / kChunk][place % kChunk];
    };
    auto order = ordered_repositories(
        credentials, {.keep =
                          [&](JsonView item, std::optional<std::int64_t>& updated_at) {
                              // A new list is opened exactly when the count is a multiple of 128,
                              // that is, when there is none yet or the last one is full.
                              if (kept % kChunk == 0) chunks.emplace_back().reserve(kChunk);
                              HostedRepository& record = chunks.back().emplace_back();
                              if (!fill_bitbucket_repository(item, record)) {
                                  chunks.back().pop_back();
                                  // Removes a list opened just for the refused item. The count has
                                  // not moved, so the next call would open another and leave an
                                  // empty one behind, breaking the place arithmetic.
                                  if (chunks.back().empty()) chunks.pop_back();
                                  return false;
                              }
                              updated_at = record.updated_at;
                              ++kept;
                              return true;
                          },
                      .forget =
                          [&](std::uint32_t place) {
                              kept = place;
                              // Rounds up to the lists still needed: place 300 keeps 3 and cuts
                              // the last to 44 records, 256 keeps 2 full ones, and 0 keeps none.
                              // Cutting a list leaves its reserved room, so later records can be
                              // added without moving the others.
                              chunks.resize((place + kChunk - 1) / kChunk);
                              if (place % kChunk != 0) chunks.back().resize(place % kChunk);
                          }});
    if (!order) return std::unexpected(std::move(order.error()));
    std::vector<HostedRepository> repositories;
    repositories.reserve(order->size());
    // Each place occurs once in the order, so every record can be moved out rather than copied.
    for (const std::uint32_t place : *order) repositories.push_back(std::move(at(place)));
    return repositories;
}

ForgeResult<std::string> BitbucketClient::repositories_text(
    const ForgeCredentials& credentials, const std::optional<std::string>&) const {
    // Each record written as it is read; the answer joins them in the order once the last page
    // is read.
    JsonPieces pieces;
    auto order = ordered_repositories(
        credentials, {.keep =
                          [&](JsonView item, std::optional<std::int64_t>& updated_at) {
                              // The record lives only for this call; what stays in memory is its
                              // written text.
                              HostedRepository record;
                              if (!fill_bitbucket_repository(item, record)) return false;
                              // Added only after the item was accepted, so that the number of
                              // pieces matches the count of places that the order refers to.
                              pieces.add([&](JsonTextWriter& w) { write_json(w, record); });
                              updated_at = record.updated_at;
                              return true;
                          },
                      .forget = [&](std::uint32_t place) { pieces.drop_from(place); }});
    if (!order) return std::unexpected(std::move(order.error()));
    // The places returned serve directly as indexes of the pieces.
    return pieces.array(*order);
}

ForgeResult<std::vector<PullRequest>> BitbucketClient::open_pull_requests(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug) const {
    std::vector<PullRequest> pull_requests;
    // The "%2B" is an encoded plus sign, which asks for participants in addition to the usual
    // fields; a bare "+" in a query may be read as a space. Without the participants there would
    // be no reviewers to show.
    auto read = fetch_bitbucket_items(
        bitbucket_repository_path(workspace, slug) +
            "/pullrequests?state=OPEN&pagelen=50&fields=%2Bvalues.participants",
        credentials, kPullRequestPages, [&](JsonView item) {
            if (auto pull_request = read_bitbucket_pull_request(item))
                pull_requests.push_back(std::move(*pull_request));
        });
    if (!read) return std::unexpected(std::move(read.error()));
    return pull_requests;
}

// Goes through the member reader, so an entry without a valid uuid is left out here as well.
ForgeResult<std::vector<ForgeMember>> BitbucketClient::default_reviewers(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug) const {
    return fetch_bitbucket_members(
        bitbucket_repository_path(workspace, slug) + "/effective-default-reviewers?pagelen=100",
        credentials, kDefaultReviewerPages);
}

// The slug is unused: members belong to the workspace, whichever repository is open.
ForgeResult<std::vector<ForgeMember>> BitbucketClient::workspace_members(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view) const {
    return fetch_bitbucket_members(members_address(workspace), credentials, kMemberPages);
}

// Passes each page on as soon as it is read. Pages already delivered are not taken back if a later
// one fails, so the caller must look at the result.
ForgeResult<void> BitbucketClient::workspace_member_pages(const ForgeCredentials& credentials,
                                                          std::string_view workspace,
                                                          std::string_view,
                                                          const MemberPageVisitor& take) const {
    return fetch_bitbucket_member_pages(members_address(workspace), credentials, kMemberPages,
                                        take);
}

ForgeResult<PullRequest> BitbucketClient::create_pull_request(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug,
    const NewPullRequestDto& request) const {
    // Made an array explicitly, so that a request without reviewers sends an empty list and not
    // null.
    Json reviewers = Json::array();
    for (const std::string& id : request.reviewers) reviewers.push_back({{"uuid", id}});
    Json body = Json::object();
    body["title"] = request.title;
    body["description"] = request.description;
    body["source"] = {{"branch", {{"name", request.source_branch}}}};
    body["destination"] = {{"branch", {{"name", request.destination_branch}}}};
    body["reviewers"] = std::move(reviewers);
    body["close_source_branch"] = request.close_source_branch;

    auto answer = post_json(http_, bitbucket_repository_path(workspace, slug) + "/pullrequests",
                            credentials, body);
    if (!answer) return std::unexpected(std::move(answer.error()));
    // The created pull request is read by the same rules as a listed one. An error here means that
    // the answer was unusable, not that the service refused the request.
    auto pull_request = read_bitbucket_pull_request(*answer);
    if (!pull_request) return std::unexpected(unreadable_answer());
    return std::move(*pull_request);
}

// Unreadable statuses are skipped, so an empty list may also mean that none could be used.
ForgeResult<std::vector<StatusCheck>> BitbucketClient::pull_request_checks(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug,
    std::uint64_t pull_request) const {
    std::vector<StatusCheck> checks;
    auto read =
        fetch_bitbucket_items(fmt::format("{}/pullrequests/{}/statuses?pagelen=50",
                                          bitbucket_repository_path(workspace, slug), pull_request),
                              credentials, kStatusPages, [&](JsonView item) {
                                  if (auto check = read_bitbucket_status(item))
                                      checks.push_back(std::move(*check));
                              });
    if (!read) return std::unexpected(std::move(read.error()));
    return checks;
}

// A single request without paging: at most the 50 newest pipelines asked for, and a link to
// further pages is ignored.
ForgeResult<std::vector<Pipeline>> BitbucketClient::recent_pipelines(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug) const {
    auto answer = get_document(
        http_,
        bitbucket_repository_path(workspace, slug) + "/pipelines/?sort=-created_on&pagelen=50",
        credentials);
    if (!answer) return std::unexpected(std::move(answer.error()));
    std::vector<Pipeline> pipelines;
    for (const JsonView item : array_field(answer->root(), "/values")) {
        if (auto pipeline = read_bitbucket_pipeline(item, workspace, slug))
            pipelines.push_back(std::move(*pipeline));
    }
    return pipelines;
}

// Expects the uuid held in Pipeline::id, not the build number, and encodes it as one path segment.
// A pipeline that the list would skip is an error here, as there is nothing else to return.
ForgeResult<Pipeline> BitbucketClient::pipeline_detail(const ForgeCredentials& credentials,
                                                       std::string_view workspace,
                                                       std::string_view slug,
                                                       std::string_view pipeline_id) const {
    auto answer = get_document(
        http_,
        bitbucket_repository_path(workspace, slug) + "/pipelines/" + percent_encode(pipeline_id),
        credentials);
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto pipeline = read_bitbucket_pipeline(answer->root(), workspace, slug);
    if (!pipeline) return std::unexpected(unreadable_answer());
    return std::move(*pipeline);
}

ForgeResult<std::vector<PipelineStep>> BitbucketClient::pipeline_steps(
    const ForgeCredentials& credentials, std::string_view workspace, std::string_view slug,
    std::string_view pipeline_id) const {
    auto answer = get_document(http_,
                               bitbucket_repository_path(workspace, slug) + "/pipelines/" +
                                   percent_encode(pipeline_id) + "/steps/?pagelen=100",
                               credentials);
    if (!answer) return std::unexpected(std::move(answer.error()));
    std::vector<PipelineStep> steps;
    // Every element yields a step, in the order received, so positions match the service's list.
    for (const JsonView item : array_field(answer->root(), "/values"))
        steps.push_back(read_bitbucket_step(item));
    return steps;
}

}  // namespace wrenlock
