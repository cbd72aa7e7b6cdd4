/*
 * Carries out the hosted forge operations: pull requests, checks, pipelines and members. Each
 * function in `hosted` passes its own checks and a lambda of requests to `in_frame`, which
 * validates the names, resolves the client and credentials, runs the lambda and turns a request
 * failure into the application's error. Inside the lambdas, small helpers decide which failed
 * lists count as empty and which end the operation. The pure decisions, such as which pipeline
 * belongs to a pull request or what its overall state is, stand apart from the requests and work
 * on their arguments alone. `MemberOrder` collects members page by page and keeps them sorted by
 * lowered name, to be taken once at the end as records or as JSON text.
 */
#include "forge/service_commands.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "core/text.hpp"
#include "domain/forge_validators.hpp"
#include "domain/ref_name.hpp"
#include "forge/azure_client.hpp"

namespace wrenlock {

namespace {

using Kind = ForgeHttpErrorKind;

// What one call's requests need: the resolved client and credentials, and the repository's
// names exactly as received.
struct Session {
    // References and views into the frame of `in_frame` and the caller's target: a Session must
    // not be kept beyond the `run` call it was made for.
    const ForgeClient& client;
    const ForgeCredentials& auth;
    std::string_view workspace;
    std::string_view slug;
};

// Takes T out of ForgeResult<T>, so that `in_frame` can name its ServiceResult<T>. Only the
// ForgeResult case is defined: a `run` that returns anything else does not compile.
template <class T>
struct ForgeValueOf;
template <class T>
struct ForgeValueOf<ForgeResult<T>> {
    using type = T;
};

AppError invalid_reference() {
    return AppError(ErrorCode::InvalidReference);
}

// The one frame of every operation: names, own checks, resolution, then the requests of `run`
// (a ForgeResult); a request failure that `run` did not tolerate is mapped once, here. The
// credentials live on this frame only.
template <class Check, class Run>
auto in_frame(const ForgeClientResolver& resolve, const ForgeTarget& target, Check&& own_checks,
              Run&& run)
    -> ServiceResult<typename ForgeValueOf<std::invoke_result_t<Run&, const Session&>>::type> {
    // The names and the operation's own arguments are checked before the resolver is called, so a
    // malformed request costs neither a credential lookup nor a network call.
    if (!validate_forge_repository(target.forge, target.workspace, target.slug))
        return std::unexpected(invalid_reference());
    if (!own_checks()) return std::unexpected(invalid_reference());
    auto resolved = resolve(target.forge);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    // Borrows from `resolved`, which therefore has to stay alive in this frame until `run` has
    // returned.
    const Session session{*resolved->client, resolved->auth, target.workspace, target.slug};
    auto value = run(session);
    if (!value) return std::unexpected(map_forge_http_error(value.error()));
    return std::move(*value);
}

constexpr auto no_checks = [] { return true; };

// A failed list request counted as an empty list, except the kinds that still fail.
template <class T>
ForgeResult<std::vector<T>> empty_unless_unauthorized(ForgeResult<std::vector<T>> answer) {
    // Unauthorized still fails, so that rejected credentials are reported and not shown as an
    // empty list; a NotFound or any other kind gives an empty list here.
    if (answer || answer.error().kind == Kind::Unauthorized) return answer;
    return std::vector<T>{};
}
template <class T>
ForgeResult<std::vector<T>> empty_if_not_found(ForgeResult<std::vector<T>> answer) {
    // The stricter of the two: NotFound alone becomes an empty list, and every other failure is
    // passed on.
    if (answer || answer.error().kind != Kind::NotFound) return answer;
    return std::vector<T>{};
}

// The list without the connected account, asked for first.
template <class List>
ForgeResult<std::vector<ForgeMember>> without_own_account(const Session& s, List&& list) {
    // If the account cannot be identified, the whole call fails and `list` is never called, as the
    // result could not be filtered.
    auto own = s.client.account_id(s.auth, s.workspace);
    if (!own) return std::unexpected(std::move(own.error()));
    auto members = list();
    if (!members) return members;
    std::erase_if(*members, [&](const ForgeMember& m) { return m.id == *own; });
    return members;
}

// The workspace's members into `order`, the connected account (asked for first) left out; each
// page ordered while the next one is on its way.
ForgeResult<void> read_workspace_members(const Session& s, MemberOrder& order) {
    auto own = s.client.account_id(s.auth, s.workspace);
    if (!own) return std::unexpected(std::move(own.error()));
    return s.client.workspace_member_pages(
        s.auth, s.workspace, s.slug, [&](std::vector<ForgeMember>&& page) {
            // The account is removed before the page is added, because MemberOrder has no way to
            // drop a member later. The lambda uses `own` and `order` by reference, so pages may be
            // delivered only while this call is running.
            std::erase_if(page, [&](const ForgeMember& m) { return m.id == *own; });
            order.add(std::move(page));
        });
}

// True for 1 to kTitleMaxCharacters code points with no control character among them. Code points
// are counted, not bytes: "é" takes two bytes in UTF-8 but counts once. Counting stops at the
// first one over the limit, so a huge title is not read to its end.
bool is_clean_title(std::string_view title) {
    std::size_t pos = 0, count = 0;
    while (pos < title.size()) {
        if (is_control_character(next_code_point(title, pos))) return false;
        if (++count > kTitleMaxCharacters) return false;
    }
    return count > 0;
}

}  // namespace

// The resolver keeps a reference to `service`, which must outlive it and every copy of it.
ForgeClientResolver service_resolver(ForgeService& service) {
    return [&service](ForgeKind forge) { return resolve_forge_client(service, forge); };
}

// Writes the three keys in every case; a missing pipeline or overall state becomes null, so a
// reader can rely on the keys being there.
template <class W>
void write_json(W& w, const PullRequestBuilds& builds) {
    w.begin_object();
    w.key("statuses");
    write_json(w, builds.statuses);
    w.key("pipeline");
    if (builds.pipeline)
        write_json(w, *builds.pipeline);
    else
        w.null();
    w.key("overall");
    if (builds.overall)
        w.string(build_state_text(*builds.overall));
    else
        w.null();
    w.end_object();
}
// The template's body is in this source file, so both writers are instantiated here for callers
// elsewhere to link against.
template void write_json(JsonTextWriter&, const PullRequestBuilds&);
template void write_json(JsonTreeWriter&, const PullRequestBuilds&);

// Built through the same `write_json`, which keeps the tree and the text form identical when a key
// is added.
void to_json(Json& j, const PullRequestBuilds& builds) {
    j = json_value_of([&](auto& w) { write_json(w, builds); });
}

// Bitbucket names pipelines by UUID, the other forges by number. The id later goes into client
// requests, so its form is checked first.
bool is_pipeline_id(ForgeKind forge, std::string_view id) {
    return forge == ForgeKind::Bitbucket ? is_bitbucket_uuid(id) : is_numeric_forge_id(id);
}

bool is_reviewer_id(ForgeKind forge, std::string_view id) {
    switch (forge) {
        case ForgeKind::Bitbucket:
            return is_bitbucket_uuid(id);
        case ForgeKind::Gitlab:
            return is_numeric_forge_id(id);
        case ForgeKind::Github:
            return is_github_login(id);
        case ForgeKind::Azure:
            return is_guid_text(id);
    }
    // Reached only by a value outside the enumerators, which is refused.
    return false;
}

// Returns a cleaned copy and leaves the argument untouched; the first rule broken gives
// InvalidReference, with nothing to tell which one it was. Callers must send the returned copy,
// since the original still has its untrimmed title.
ServiceResult<NewPullRequestDto> check_new_pull_request(ForgeKind forge,
                                                        const NewPullRequestDto& pull_request) {
    // Trimmed before the check, so a title of blanks alone counts as empty and is refused, and
    // surrounding blanks do not use up the limit.
    const auto title = trim_unicode(pull_request.title);
    if (!is_clean_title(title)) return std::unexpected(invalid_reference());
    // Measured before trimming: what the user typed is what the limit is about.
    if (pull_request.description.size() > kDescriptionMaxBytes)
        return std::unexpected(invalid_reference());
    // A pull request from a branch onto itself is refused; the comparison is of exact text, so
    // names that differ in case count as different branches.
    if (!validate_ref_name(pull_request.source_branch) ||
        !validate_ref_name(pull_request.destination_branch) ||
        pull_request.source_branch == pull_request.destination_branch)
        return std::unexpected(invalid_reference());
    if (pull_request.reviewers.size() > kMaxReviewers) return std::unexpected(invalid_reference());
    for (const auto& reviewer : pull_request.reviewers)
        if (!is_reviewer_id(forge, reviewer)) return std::unexpected(invalid_reference());
    NewPullRequestDto checked = pull_request;
    checked.title = std::string(title);
    // Only the end is trimmed: leading blanks can carry meaning in a description, such as an
    // indented first line.
    checked.description = std::string(trim_unicode_end(pull_request.description));
    return checked;
}

// Returns an index into `pipelines`, or nothing. Numbers found in the status URLs decide alone:
// when there are some but no pipeline matches, the branch is not tried, as that could show a run
// the statuses do not refer to.
std::optional<std::size_t> choose_pull_request_pipeline(const std::vector<StatusCheck>& statuses,
                                                        const std::vector<Pipeline>& pipelines,
                                                        std::string_view branch) {
    std::vector<std::uint64_t> numbers;
    for (const auto& status : statuses)
        if (auto number = pipeline_number_from_url(status.url)) numbers.push_back(*number);
    if (!numbers.empty()) {
        // A pipeline may carry the number as its build number or as its textual id, so each number
        // is also kept in decimal, converted once and not again for every pipeline.
        std::vector<std::string> decimal;
        decimal.reserve(numbers.size());
        for (auto number : numbers) decimal.push_back(std::to_string(number));
        // Pipelines form the outer loop, so their order decides and not that of the statuses: with
        // numbers 41 and 42 and build numbers 43, 42, 41 in the list, index 1 is returned.
        for (std::size_t i = 0; i < pipelines.size(); ++i)
            for (std::size_t n = 0; n < numbers.size(); ++n)
                if (numbers[n] == pipelines[i].build_number || decimal[n] == pipelines[i].id)
                    return i;
        return std::nullopt;
    }
    // Without any number the first pipeline of the branch is taken; one that has no branch never
    // matches, not even an empty `branch`.
    for (std::size_t i = 0; i < pipelines.size(); ++i)
        if (pipelines[i].branch == branch) return i;
    return std::nullopt;
}

std::optional<BuildState> overall_build_state(const std::vector<StatusCheck>& statuses,
                                              const Pipeline* pipeline) {
    std::vector<BuildState> states;
    for (const auto& status : statuses) states.push_back(status.state);
    // The pipeline counts only when there are no statuses: a failed pipeline does not change the
    // result of statuses that all succeeded.
    if (states.empty() && pipeline) states.push_back(pipeline->state);
    if (states.empty()) return std::nullopt;
    const auto any = [&](auto... wanted) {
        return std::ranges::any_of(states, [&](BuildState s) { return ((s == wanted) || ...); });
    };
    // The tests run from the strongest state to the weakest. Successful, Stopped and Pending
    // together give InProgress, as something is still to finish; without the Pending they give
    // Stopped. Pending itself is never returned, because it is reported as InProgress.
    if (any(BuildState::Failed)) return BuildState::Failed;
    if (any(BuildState::InProgress, BuildState::Pending)) return BuildState::InProgress;
    if (any(BuildState::Stopped)) return BuildState::Stopped;
    return BuildState::Successful;
}

namespace {

// Reads eight bytes so that comparing the integers gives the same order as comparing the bytes
// from the first on. "ab" followed by zeros becomes 0x6162000000000000 on either byte order;
// without the swap a little-endian machine would let the last byte weigh most. `memcpy` is used
// because the pointer need not be aligned for a 64-bit read.
std::uint64_t big_endian_word(const unsigned char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
    return word;
}

}  // namespace

// Form::Text makes `add` also write each member's JSON, which `take_text` depends on; in any other
// form no text is stored.
MemberOrder::MemberOrder(Form form) : written_(form == Form::Text) {}

// Between calls, `members_` stays in order of arrival while `keyed_` is sorted by name and points
// into it by index, so members never move during sorting.
void MemberOrder::add(std::vector<ForgeMember>&& page) {
    // The lowered names side by side in one text, ordered through small keys into it: no text
    // is made or moved per member.
    const std::size_t first = members_.size();
    if (members_.empty()) {
        members_ = std::move(page);
    } else {
        members_.insert(members_.end(), std::make_move_iterator(page.begin()),
                        std::make_move_iterator(page.end()));
    }
    std::size_t bytes = names_.size();
    for (std::size_t i = first; i < members_.size(); ++i) bytes += members_[i].name.size();
    // Lowering can lengthen a name, hence the spare eighth; at least doubling keeps many small
    // pages from each forcing a copy of all names so far. With a capacity of 1000 and 1200 bytes
    // needed, max(1350, 2000) reserves 2000.
    if (names_.capacity() < bytes)
        names_.reserve(std::max(bytes + bytes / 8, 2 * names_.capacity()));
    const std::size_t sorted = keyed_.size();
    for (std::size_t i = first; i < members_.size(); ++i) {
        const std::size_t offset = names_.size();
        append_lower_unicode(names_, members_[i].name);
        const std::size_t length = names_.size() - offset;
        unsigned char head[16] = {};
        // A shorter name leaves zeros behind it: "anna" is compared as `anna` and twelve zeros,
        // and so comes before "annabel". Longer names put just their first 16 bytes here, and the
        // comparison falls back to the full text when those are equal.
        std::memcpy(head, names_.data() + offset, std::min<std::size_t>(length, sizeof head));
        // The name is kept as offset and length, not as a view, because a later append may move
        // the buffer of `names_`.
        keyed_.push_back({{big_endian_word(head), big_endian_word(head + 8)}, offset, length, i});
        // Texts are added in the order of `members_`, one for each, so an index into the members
        // is also the number of its text.
        if (written_) texts_.add([&](JsonTextWriter& w) { write_json(w, members_[i]); });
    }
    // Byte order of UTF-8 is code-point order; prefixes that differ order their names alike (a
    // name that ends first is before the longer one, as its zero is below any byte but zero).
    const auto before = [this](const Keyed& a, const Keyed& b) {
        if (a.prefix[0] != b.prefix[0]) return a.prefix[0] < b.prefix[0];
        if (a.prefix[1] != b.prefix[1]) return a.prefix[1] < b.prefix[1];
        const std::string_view names(names_);
        return names.substr(a.offset, a.length) < names.substr(b.offset, b.length);
    };
    // Equal names of different pages keep the order of their pages, as in one stable sort of
    // the pages joined.
    std::stable_sort(keyed_.begin() + static_cast<std::ptrdiff_t>(sorted), keyed_.end(), before);
    // The part before `sorted` is in order from earlier calls, so only the new tail needed
    // sorting. With "bob" and "dave" already held and a page of "carl" and "anna", the tail
    // becomes anna, carl and the merge gives anna, bob, carl, dave.
    std::inplace_merge(keyed_.begin(), keyed_.begin() + static_cast<std::ptrdiff_t>(sorted),
                       keyed_.end(), before);
}

// Indices into `members_` in name order, with a member left out when its id equals that of the one
// kept just before it. A member delivered twice under the same name is thus listed once; different
// people who share a name have different ids and both stay.
std::vector<std::size_t> MemberOrder::kept() const {
    std::vector<std::size_t> kept;
    kept.reserve(keyed_.size());
    for (const auto& k : keyed_)
        if (kept.empty() || members_[kept.back()].id != members_[k.index].id)
            kept.push_back(k.index);
    return kept;
}

std::vector<ForgeMember> MemberOrder::take() && {
    std::vector<ForgeMember> ordered;
    // Computed before any member is moved out, because `kept` compares ids that the moves below
    // would empty.
    const auto numbers = kept();
    ordered.reserve(numbers.size());
    for (const std::size_t i : numbers) ordered.push_back(std::move(members_[i]));
    return ordered;
}

std::string MemberOrder::take_text() && {
    // Relies on the object having been made with Form::Text, so that each index has its text.
    return texts_.array(kept());
}

// The same order and removal of repeats as for paged members, with the whole list treated as one
// page.
std::vector<ForgeMember> by_member_name(std::vector<ForgeMember> members) {
    MemberOrder order;
    order.add(std::move(members));
    return std::move(order).take();
}

namespace hosted {

ServiceResult<std::vector<PullRequest>> pull_requests(const ForgeClientResolver& resolve,
                                                      const ForgeTarget& target) {
    return in_frame(
        resolve, target, no_checks, [](const Session& s) -> ForgeResult<std::vector<PullRequest>> {
            // The pull requests are the answer itself, so their failure ends the call before the
            // pipelines are asked for.
            auto pulls = s.client.open_pull_requests(s.auth, s.workspace, s.slug);
            if (!pulls) return pulls;
            // Build states are an extra: if the pipelines cannot be read, the pull requests are
            // still returned, with `build` absent, unless the credentials were rejected.
            auto pipelines =
                empty_unless_unauthorized(s.client.recent_pipelines(s.auth, s.workspace, s.slug));
            if (!pipelines) return std::unexpected(std::move(pipelines.error()));
            const auto builds = latest_build_by_branch(*pipelines);
            for (auto& pull : *pulls) {
                // Matched by source branch name alone, so two pull requests from the same branch
                // show the same state.
                const auto found = builds.find(pull.source_branch);
                pull.build =
                    found == builds.end() ? std::nullopt : std::optional<BuildState>(found->second);
            }
            return pulls;
        });
}

ServiceResult<PullRequest> create_pull_request(const ForgeClientResolver& resolve,
                                               const ForgeTarget& target,
                                               const NewPullRequestDto& pull_request) {
    // Starts as an error and is filled by the check below. `in_frame` calls the check first and
    // goes on only if it passed, so `*checked` holds a value by the time the request is made, and
    // the cleaned copy is what gets sent.
    ServiceResult<NewPullRequestDto> checked = std::unexpected(invalid_reference());
    return in_frame(
        resolve, target,
        [&] {
            checked = check_new_pull_request(target.forge, pull_request);
            return checked.has_value();
        },
        [&](const Session& s) {
            return s.client.create_pull_request(s.auth, s.workspace, s.slug, *checked);
        });
}

ServiceResult<std::vector<StatusCheck>> pull_request_statuses(const ForgeClientResolver& resolve,
                                                              const ForgeTarget& target,
                                                              std::uint64_t pull_request) {
    return in_frame(resolve, target, no_checks, [&](const Session& s) {
        // No failure is tolerated here, not even NotFound, unlike in `pull_request_builds`, where
        // the checks are one part of a larger answer.
        return s.client.pull_request_checks(s.auth, s.workspace, s.slug, pull_request);
    });
}

ServiceResult<PullRequestBuilds> pull_request_builds(const ForgeClientResolver& resolve,
                                                     const ForgeTarget& target,
                                                     std::uint64_t pull_request,
                                                     std::string_view branch) {
    return in_frame(
        resolve, target, no_checks, [&](const Session& s) -> ForgeResult<PullRequestBuilds> {
            // NotFound is read as a pull request without checks, and the choice then falls to the
            // branch; any other failure ends the call, since missing checks could make a failed
            // build look fine.
            auto statuses = empty_if_not_found(
                s.client.pull_request_checks(s.auth, s.workspace, s.slug, pull_request));
            if (!statuses) return std::unexpected(std::move(statuses.error()));
            auto pipelines =
                empty_unless_unauthorized(s.client.recent_pipelines(s.auth, s.workspace, s.slug));
            if (!pipelines) return std::unexpected(std::move(pipelines.error()));
            PullRequestBuilds builds;
            builds.statuses = std::move(*statuses);
            // Chosen from the statuses already moved into `builds`; the pipeline is moved out of
            // the list only afterwards, as the choice reads the whole list.
            if (auto chosen = choose_pull_request_pipeline(builds.statuses, *pipelines, branch)) {
                auto& pipeline = builds.pipeline.emplace(std::move((*pipelines)[*chosen]));
                // Steps are only detail of the chosen pipeline: if they cannot be read it is shown
                // with an empty list, save for rejected credentials.
                auto steps = empty_unless_unauthorized(
                    s.client.pipeline_steps(s.auth, s.workspace, s.slug, pipeline.id));
                if (!steps) return std::unexpected(std::move(steps.error()));
                pipeline.steps = std::move(*steps);
            }
            // Comes last because it needs the final statuses and, where there are none, the chosen
            // pipeline's state; a null pointer stands for no pipeline.
            builds.overall =
                overall_build_state(builds.statuses, builds.pipeline ? &*builds.pipeline : nullptr);
            return builds;
        });
}

ServiceResult<std::vector<Pipeline>> recent_pipelines(const ForgeClientResolver& resolve,
                                                      const ForgeTarget& target) {
    return in_frame(resolve, target, no_checks, [](const Session& s) {
        auto pipelines = empty_if_not_found(s.client.recent_pipelines(s.auth, s.workspace, s.slug));
        // A client may return more than the limit; the first ones are kept, in the client's order.
        if (pipelines && pipelines->size() > kRecentPipelineCount)
            pipelines->resize(kRecentPipelineCount);
        return pipelines;
    });
}

ServiceResult<Pipeline> pipeline_detail(const ForgeClientResolver& resolve,
                                        const ForgeTarget& target, std::string_view pipeline) {
    return in_frame(
        resolve, target, [&] { return is_pipeline_id(target.forge, pipeline); },
        [&](const Session& s) -> ForgeResult<Pipeline> {
            auto run = s.client.pipeline_detail(s.auth, s.workspace, s.slug, pipeline);
            if (!run) return run;
            // Here a failure to read the steps fails the whole call, whereas `pull_request_builds`
            // would go on without them.
            auto steps = s.client.pipeline_steps(s.auth, s.workspace, s.slug, pipeline);
            if (!steps) return std::unexpected(std::move(steps.error()));
            run->steps = std::move(*steps);
            return run;
        });
}

ServiceResult<std::vector<PipelineStep>> pipeline_steps(const ForgeClientResolver& resolve,
                                                        const ForgeTarget& target,
                                                        std::string_view pipeline) {
    return in_frame(
        resolve, target, [&] { return is_pipeline_id(target.forge, pipeline); },
        [&](const Session& s) {
            return s.client.pipeline_steps(s.auth, s.workspace, s.slug, pipeline);
        });
}

ServiceResult<std::vector<ForgeMember>> default_reviewers(const ForgeClientResolver& resolve,
                                                          const ForgeTarget& target) {
    // The reviewers keep the order in which the client gave them; they are not sorted by name as
    // the workspace members are.
    return in_frame(resolve, target, no_checks, [](const Session& s) {
        return without_own_account(
            s, [&] { return s.client.default_reviewers(s.auth, s.workspace, s.slug); });
    });
}

ServiceResult<std::vector<ForgeMember>> workspace_members(const ForgeClientResolver& resolve,
                                                          const ForgeTarget& target) {
    return in_frame(resolve, target, no_checks,
                    [](const Session& s) -> ForgeResult<std::vector<ForgeMember>> {
                        MemberOrder order;
                        auto read = read_workspace_members(s, order);
                        // A failure on a later page discards the members already read, so a
                        // partial list is never passed off as complete.
                        if (!read) return std::unexpected(std::move(read.error()));
                        return std::move(order).take();
                    });
}

// The same members in the same order as `workspace_members`, but returned as a finished JSON array
// built from texts written as the pages arrived, without a second pass over the records.
ServiceResult<std::string> workspace_members_text(const ForgeClientResolver& resolve,
                                                  const ForgeTarget& target) {
    return in_frame(resolve, target, no_checks, [](const Session& s) -> ForgeResult<std::string> {
        MemberOrder order(MemberOrder::Form::Text);
        auto read = read_workspace_members(s, order);
        if (!read) return std::unexpected(std::move(read.error()));
        return std::move(order).take_text();
    });
}

}  // namespace hosted

}  // namespace wrenlock
