#pragma once

// The hosted side of one repository: its pull requests, their checks and builds, its pipelines,
// its reviewers and members, and the creation of a pull request. Every operation runs one frame:
// the repository's names are checked, then the operation's own arguments, then the forge's
// client is resolved, then its requests run one after the other; a request failure becomes the
// command's error, except the few an operation tolerates. No lock is held and nothing is kept
// between calls.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "domain/forge_kind.hpp"
#include "forge/client_resolution.hpp"
#include "forge/records.hpp"

namespace wrenlock {

// The repository the command is about, as the front end names it.
struct ForgeTarget {
    ForgeKind forge = ForgeKind::Github;
    std::string workspace;
    std::string slug;
};

// Where an operation obtains the client and credentials of a forge: resolve_forge_client on the
// program's ForgeService, or a scripted client in tests.
using ForgeClientResolver =
    std::function<std::expected<ResolvedForgeClient, AppError>(ForgeKind forge)>;

ForgeClientResolver service_resolver(ForgeService& service);

// The answer of pull_request_builds.
struct PullRequestBuilds {
    std::vector<StatusCheck> statuses;
    std::optional<Pipeline> pipeline;
    std::optional<BuildState> overall;

    bool operator==(const PullRequestBuilds&) const = default;
};

template <class W>
void write_json(W& w, const PullRequestBuilds& builds);
void to_json(Json& j, const PullRequestBuilds& builds);

template <class T>
using ServiceResult = std::expected<T, AppError>;

namespace hosted {

// Open pull requests, each `build` the state of the newest received pipeline of its source
// branch (exact text), or null.
ServiceResult<std::vector<PullRequest>> pull_requests(const ForgeClientResolver& resolve,
                                                      const ForgeTarget& target);

// Checks the form (check_new_pull_request), then hands its checked form to the client.
ServiceResult<PullRequest> create_pull_request(const ForgeClientResolver& resolve,
                                               const ForgeTarget& target,
                                               const NewPullRequestDto& pull_request);

ServiceResult<std::vector<StatusCheck>> pull_request_statuses(const ForgeClientResolver& resolve,
                                                              const ForgeTarget& target,
                                                              std::uint64_t pull_request);

ServiceResult<PullRequestBuilds> pull_request_builds(const ForgeClientResolver& resolve,
                                                     const ForgeTarget& target,
                                                     std::uint64_t pull_request,
                                                     std::string_view branch);

// At most kRecentPipelineCount, in the client's order; a repository the forge does not find
// has none.
ServiceResult<std::vector<Pipeline>> recent_pipelines(const ForgeClientResolver& resolve,
                                                      const ForgeTarget& target);

// The run with its steps; the identifier is checked by is_pipeline_id first.
ServiceResult<Pipeline> pipeline_detail(const ForgeClientResolver& resolve,
                                        const ForgeTarget& target, std::string_view pipeline);

ServiceResult<std::vector<PipelineStep>> pipeline_steps(const ForgeClientResolver& resolve,
                                                        const ForgeTarget& target,
                                                        std::string_view pipeline);

// The default reviewers in the forge's order, the connected account left out.
ServiceResult<std::vector<ForgeMember>> default_reviewers(const ForgeClientResolver& resolve,
                                                          const ForgeTarget& target);

// The members, the connected account left out, then by_member_name.
ServiceResult<std::vector<ForgeMember>> workspace_members(const ForgeClientResolver& resolve,
                                                          const ForgeTarget& target);
// The same members as their answer text (json_record_text of the list), each member written as
// its page comes.
ServiceResult<std::string> workspace_members_text(const ForgeClientResolver& resolve,
                                                  const ForgeTarget& target);

}  // namespace hosted

inline constexpr std::size_t kRecentPipelineCount = 20;
inline constexpr std::size_t kTitleMaxCharacters = 255;
inline constexpr std::size_t kDescriptionMaxBytes = 32768;
inline constexpr std::size_t kMaxReviewers = 50;

// A pipeline identifier of that forge: Bitbucket's braced UUID, elsewhere is_numeric_forge_id.
bool is_pipeline_id(ForgeKind forge, std::string_view id);

// A reviewer identifier of that forge: Bitbucket's braced account UUID, a GitLab user number,
// a GitHub login, an Azure DevOps identity GUID.
bool is_reviewer_id(ForgeKind forge, std::string_view id);

// What create_pull_request hands the client: the title trimmed (Unicode white space), 1 to 255
// characters without control characters; the description at most 32768 bytes as received, then
// trimmed at its end only; two different valid branch names; at most 50 reviewers of the
// forge's form, kept in order with their duplicates. invalidReference for any rule broken.
ServiceResult<NewPullRequestDto> check_new_pull_request(ForgeKind forge,
                                                        const NewPullRequestDto& pull_request);

// The received pipeline standing for a pull request: when some status names a build in its
// address, the first pipeline (in the order received) whose buildNumber, or whose id read as
// that number in decimal, one of them names, else none; when no status names one, the first
// pipeline of exactly that branch.
std::optional<std::size_t> choose_pull_request_pipeline(const std::vector<StatusCheck>& statuses,
                                                        const std::vector<Pipeline>& pipelines,
                                                        std::string_view branch);

// One state for the pull request: the statuses' states when there are any, else the pipeline's;
// failed before in progress (pending counts as in progress) before stopped before successful;
// null with neither.
std::optional<BuildState> overall_build_state(const std::vector<StatusCheck>& statuses,
                                              const Pipeline* pipeline);

// Stably sorted by the full Unicode lower case of the name, compared by code points, then each
// entry with the same id as the entry just before it dropped.
std::vector<ForgeMember> by_member_name(std::vector<ForgeMember> members);

// by_member_name of a list that arrives page by page: each page is lowered, sorted and merged
// into the order as it comes (while the next one is being fetched), so that only the
// de-duplication is left when the last page is in. take() gives what by_member_name gives for
// the pages joined in order.
class MemberOrder {
  public:
    // Form::Text also writes each member's JSON as its page is added, so that take_text() is
    // only left joining them.
    enum class Form { Records, Text };
    explicit MemberOrder(Form form = Form::Records);

    void add(std::vector<ForgeMember>&& page);
    std::vector<ForgeMember> take() &&;
    // json_record_text(take()), of a Form::Text order.
    std::string take_text() &&;

  private:
    // A member's lowered name in names_, and the member. `prefix` holds the name's first
    // sixteen bytes, the first one highest, zeros past its end: most comparisons end there.
    struct Keyed {
        std::uint64_t prefix[2];
        std::size_t offset;
        std::size_t length;
        std::size_t index;
    };
    std::vector<ForgeMember> members_;
    std::string names_;
    std::vector<Keyed> keyed_;  // in order
    // The members' numbers in order, a repeated id after its first left out.
    std::vector<std::size_t> kept() const;

    bool written_;
    JsonPieces texts_;  // each member's text, numbered as added
};

}  // namespace wrenlock
