/*
 * Checks the hosted:: commands without a network or an account. ScriptedClient gives preset
 * answers and logs its calls, and Forge wraps it in a resolver that can also refuse, as for an
 * account that is not connected. A command is expected to check its arguments, then resolve the
 * account, then call the client, so the resolver's record and the client's log show how far it
 * got. A table of operations runs through the shared cases, and the later tests take the commands
 * singly. For member lists, PagedClient replays pages and plain_member_order provides the
 * reference order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "forge/service_commands.hpp"

namespace wrenlock {
namespace {

using Kind = ForgeHttpErrorKind;

// A ForgeClient answering from per-operation scripts and logging every call with its arguments.
class ScriptedClient : public ForgeClient {
  public:
    // Arguments are kept as text and the records compare member by member, so a test can match a
    // whole log at once: the calls, their order and the absence of further ones.
    struct Logged {
        std::string operation;
        std::string workspace;
        std::string slug;
        std::string argument;  // pull request number, pipeline id
        bool operator==(const Logged&) const = default;
    };

    // The defaults are successes with empty content, so a test sets just the answers it is about.
    // Assigning std::unexpected to one of them makes that operation fail.
    ForgeResult<std::vector<PullRequest>> pulls = std::vector<PullRequest>{};
    ForgeResult<std::vector<StatusCheck>> checks = std::vector<StatusCheck>{};
    ForgeResult<std::vector<Pipeline>> pipelines = std::vector<Pipeline>{};
    ForgeResult<Pipeline> detail = Pipeline{};
    ForgeResult<std::vector<PipelineStep>> steps = std::vector<PipelineStep>{};
    ForgeResult<std::string> own_id = std::string("me");
    ForgeResult<std::vector<ForgeMember>> reviewers = std::vector<ForgeMember>{};
    ForgeResult<std::vector<ForgeMember>> members = std::vector<ForgeMember>{};
    ForgeResult<PullRequest> created = PullRequest{};

    // Mutable because the client interface is const, while the calls still have to be recorded.
    mutable std::vector<Logged> log;
    mutable std::vector<NewPullRequestDto> sent;

    // The log reduced to operation names, for tests that care about the order of calls and not
    // about their arguments.
    std::vector<std::string> operations() const {
        std::vector<std::string> names;
        for (const auto& l : log) names.push_back(l.operation);
        return names;
    }

    ForgeResult<ForgeAccount> account(const ForgeCredentials&) const override {
        // The comma operator runs note first and then yields the result, which keeps the logging
        // and the answer in one statement. The other overrides do the same.
        return note("account", {}, {}), ForgeAccount("Ada");
    }
    ForgeResult<std::vector<HostedRepository>> repositories(
        const ForgeCredentials&, const std::optional<std::string>&) const override {
        return note("repositories", {}, {}), std::vector<HostedRepository>{};
    }
    ForgeResult<std::vector<PullRequest>> open_pull_requests(const ForgeCredentials&,
                                                             std::string_view w,
                                                             std::string_view s) const override {
        return note("open_pull_requests", w, s), pulls;
    }
    ForgeResult<std::vector<StatusCheck>> pull_request_checks(const ForgeCredentials&,
                                                              std::string_view w,
                                                              std::string_view s,
                                                              std::uint64_t n) const override {
        // The number goes into the log as decimal text, sharing one column with the pipeline ids.
        return note("pull_request_checks", w, s, std::to_string(n)), checks;
    }
    ForgeResult<std::vector<Pipeline>> recent_pipelines(const ForgeCredentials&, std::string_view w,
                                                        std::string_view s) const override {
        return note("recent_pipelines", w, s), pipelines;
    }
    ForgeResult<Pipeline> pipeline_detail(const ForgeCredentials&, std::string_view w,
                                          std::string_view s, std::string_view id) const override {
        return note("pipeline_detail", w, s, id), detail;
    }
    ForgeResult<std::vector<PipelineStep>> pipeline_steps(const ForgeCredentials&,
                                                          std::string_view w, std::string_view s,
                                                          std::string_view id) const override {
        return note("pipeline_steps", w, s, id), steps;
    }
    ForgeResult<std::string> account_id(const ForgeCredentials&,
                                        std::string_view w) const override {
        return note("account_id", w, {}), own_id;
    }
    ForgeResult<std::vector<ForgeMember>> default_reviewers(const ForgeCredentials&,
                                                            std::string_view w,
                                                            std::string_view s) const override {
        return note("default_reviewers", w, s), reviewers;
    }
    ForgeResult<std::vector<ForgeMember>> workspace_members(const ForgeCredentials&,
                                                            std::string_view w,
                                                            std::string_view s) const override {
        return note("workspace_members", w, s), members;
    }
    ForgeResult<PullRequest> create_pull_request(const ForgeCredentials&, std::string_view w,
                                                 std::string_view s,
                                                 const NewPullRequestDto& p) const override {
        // The form is kept whole beside the log, which has no column for it, so that a test can
        // see what was left after the command checked and trimmed it.
        sent.push_back(p);
        return note("create_pull_request", w, s), created;
    }

  protected:
    // Copies the views into strings, since what they point to may be gone by the time a test reads
    // the log. It is const because the const overrides call it.
    void note(std::string op, std::string_view w, std::string_view s,
              std::string_view argument = {}) const {
        log.push_back({std::move(op), std::string(w), std::string(s), std::string(argument)});
    }
};

// The client of a connected account, or the failure of an account that is not.
struct Forge {
    ScriptedClient client;
    bool connected = true;
    // The kinds asked for, in order. An empty list proves that a command gave up before it looked
    // for the account.
    mutable std::vector<ForgeKind> resolved;

    // The resolver captures this Forge and hands out a pointer to its client, so the Forge must
    // outlive both the resolver and whatever it returned.
    ForgeClientResolver resolver() const {
        return [this](ForgeKind kind) -> std::expected<ResolvedForgeClient, AppError> {
            // Recorded before the connection is tested, so that a refused resolution is counted
            // too.
            resolved.push_back(kind);
            if (!connected) return std::unexpected(AppError(ErrorCode::NotConnected));
            return ResolvedForgeClient{&client, BearerCredentials{"token"}};
        };
    }
};

const ForgeTarget kGithub{ForgeKind::Github, "octo", "app"};

// A valid repository of that forge.
ForgeTarget repository_at(ForgeKind forge) {
    // The workspace differs in shape: Azure needs an organisation and a project, GitLab gets a
    // nested group, and the others take a single name. A wrong shape would be refused as
    // InvalidReference and hide what the test is after.
    switch (forge) {
        case ForgeKind::Azure:
            return {forge, "org/proj", "app"};
        case ForgeKind::Gitlab:
            return {forge, "grp/sub", "app"};
        default:
            return {forge, "team", "app"};
    }
}

// Builds a run with the members that matter for matching: id, build number, branch and state. The
// branch may be absent, and such a run must not match a branch name.
Pipeline pipeline(std::string id, std::uint64_t number, std::optional<std::string> branch,
                  BuildState state) {
    Pipeline p;
    p.id = std::move(id);
    p.build_number = number;
    p.branch = std::move(branch);
    p.state = state;
    // Reads p.id and not the parameter, which was moved from above.
    p.url = "https://ci.example/" + p.id;
    return p;
}

// The title is derived from the number and the destination is fixed to "main"; the build is left
// for the command to fill in.
PullRequest pull(std::uint64_t id, std::string source) {
    PullRequest p;
    p.id = id;
    p.title = "PR " + std::to_string(id);
    p.source_branch = std::move(source);
    p.destination_branch = "main";
    return p;
}

// The address matters to pull_request_builds, which looks for a run number in it. Without one the
// status gives no number, and the pipeline is chosen by branch.
StatusCheck status(BuildState state, std::optional<std::string> url = std::nullopt) {
    StatusCheck s;
    s.key = "k";
    s.name = "check";
    s.state = state;
    s.url = std::move(url);
    return s;
}

ErrorCode code_of(const AppError& e) {
    return e.code;
}

// Every operation, called with the same target and valid own arguments.
using Operation = std::function<std::expected<void, AppError>(const Forge&, const ForgeTarget&)>;

// Gives commands with different result types one signature, by dropping the value and keeping the
// error. The resolver is made anew at each call, so it belongs to the Forge passed in.
template <class F>
Operation op(F f) {
    return [f](const Forge& forge, const ForgeTarget& target) -> std::expected<void, AppError> {
        auto r = f(forge.resolver(), target);
        if (!r) return std::unexpected(r.error());
        return {};
    };
}

// Passes the form checks, so a refusal in the shared cases comes from the target or the account
// and not from the form.
const NewPullRequestDto kForm{"Titre", "", "feature", "main", {}, false, false};

// Built once, on first use, and shared by the tests that loop over it. Adding a command here puts
// it through the shared cases for bad names, missing accounts and failed first requests.
const std::vector<std::pair<std::string, Operation>>& all_operations() {
    using R = const ForgeClientResolver&;
    using T = const ForgeTarget&;
    static const std::vector<std::pair<std::string, Operation>> ops = {
        {"pull_requests", op([](R r, T t) { return hosted::pull_requests(r, t); })},
        {"create_pull_request",
         op([](R r, T t) { return hosted::create_pull_request(r, t, kForm); })},
        {"pull_request_statuses",
         op([](R r, T t) { return hosted::pull_request_statuses(r, t, 1); })},
        {"pull_request_builds",
         op([](R r, T t) { return hosted::pull_request_builds(r, t, 1, "main"); })},
        {"recent_pipelines", op([](R r, T t) { return hosted::recent_pipelines(r, t); })},
        {"pipeline_detail", op([](R r, T t) {
             // The id must have the form its forge accepts, a GUID in braces for Bitbucket and a
             // decimal number otherwise; a wrong one would be refused before the account is looked
             // for.
             return hosted::pipeline_detail(
                 r, t,
                 t.forge == ForgeKind::Bitbucket ? "{0a0b0c0d-0000-1111-2222-333344445555}" : "7");
         })},
        {"pipeline_steps", op([](R r, T t) {
             return hosted::pipeline_steps(
                 r, t,
                 t.forge == ForgeKind::Bitbucket ? "{0a0b0c0d-0000-1111-2222-333344445555}" : "7");
         })},
        {"default_reviewers", op([](R r, T t) { return hosted::default_reviewers(r, t); })},
        {"workspace_members", op([](R r, T t) { return hosted::workspace_members(r, t); })},
    };
    return ops;
}

// Runs nine operations over seven bad targets, once connected and once not, and expects the same
// refusal in all 126 combinations.
TEST(ForgeServiceFrame, NamesAreCheckedBeforeTheAccountAndNothingIsAsked) {
    // Covers empty names, spaces at either end, a space inside a repository name, a trailing slash
    // and an Azure workspace without its project.
    const ForgeTarget bad_targets[] = {
        {ForgeKind::Github, "", "app"},        {ForgeKind::Github, "octo", ""},
        {ForgeKind::Github, " octo", "app"},   {ForgeKind::Github, "octo", "app "},
        {ForgeKind::Bitbucket, "team", "a b"}, {ForgeKind::Gitlab, "grp/", "app"},
        {ForgeKind::Azure, "org", "repo"},  // no project
    };
    for (const auto& [name, operation] : all_operations()) {
        for (const auto& target : bad_targets) {
            SCOPED_TRACE(name + " " + target.workspace + "|" + target.slug);
            // The unconnected run fixes the order: if the account were looked for first, the error
            // would be NotConnected.
            for (bool connected : {true, false}) {
                Forge forge;
                forge.connected = connected;
                auto r = operation(forge, target);
                ASSERT_FALSE(r);
                EXPECT_EQ(r.error().code, ErrorCode::InvalidReference);
                EXPECT_TRUE(forge.resolved.empty());
                EXPECT_TRUE(forge.client.log.empty());
            }
        }
    }
}

// The names are valid here, so the commands get as far as the resolver and must pass its error on.
TEST(ForgeServiceFrame, WithoutAccountTheResolutionErrorAndNoRequest) {
    const ForgeTarget targets[] = {
        kGithub,
        {ForgeKind::Bitbucket, "team", "app"},
        {ForgeKind::Gitlab, "grp/sub", "app"},
        {ForgeKind::Azure, "org/Web Site", "repo"},
    };
    for (const auto& [name, operation] : all_operations()) {
        for (const auto& target : targets) {
            SCOPED_TRACE(name + " " + std::string(forge_kind_text(target.forge)));
            Forge forge;
            forge.connected = false;
            auto r = operation(forge, target);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().code, ErrorCode::NotConnected);
            // Exactly one resolution, for the forge of the target, even in commands that go on to
            // make several requests.
            EXPECT_EQ(forge.resolved, std::vector<ForgeKind>{target.forge});
            EXPECT_TRUE(forge.client.log.empty());
        }
    }
}

// The space in the project name must reach the client as it is, which leaves any escaping to the
// client.
TEST(ForgeServiceFrame, NamesReachTheClientUnchanged) {
    Forge forge;
    ASSERT_TRUE(
        hosted::recent_pipelines(forge.resolver(), {ForgeKind::Azure, "org/Web Site", "r"}));
    EXPECT_EQ(forge.client.log,
              (std::vector<ScriptedClient::Logged>{{"recent_pipelines", "org/Web Site", "r", ""}}));
}

// The first request failing: the table's mapping, whatever the operation.
TEST(ForgeServiceFrame, FirstRequestFailuresAreMapped) {
    // Pairs each failure with the error a caller sees. Several entries name just a code, which
    // converts to an AppError; the unreachable and service failures must also keep their message.
    const std::pair<ForgeHttpError, AppError> mapping[] = {
        {ForgeHttpError::unauthorized(), ErrorCode::Unauthorized},
        {ForgeHttpError::forbidden(), ErrorCode::Forbidden},
        {ForgeHttpError::rate_limited(), ErrorCode::RateLimited},
        {ForgeHttpError::unreachable("connexion refusée"),
         AppError(ErrorCode::ServiceUnreachable, "connexion refusée")},
        {ForgeHttpError::service("le service a répondu 500 : down"),
         AppError::service("le service a répondu 500 : down")},
        {ForgeHttpError::not_found(), ErrorCode::NotFound},
    };
    for (const auto& [failure, expected] : mapping) {
        for (const auto& [name, operation] : all_operations()) {
            SCOPED_TRACE(name + " " + app_error_message(expected));
            Forge forge;
            // The scripts fail together, so whichever request a command makes first is the one
            // that fails. The reviewer and member lists can stay successful, because account_id is
            // asked before them and already fails.
            auto& c = forge.client;
            c.pulls = std::unexpected(failure);
            c.checks = std::unexpected(failure);
            c.own_id = std::unexpected(failure);
            c.detail = std::unexpected(failure);
            c.steps = std::unexpected(failure);
            c.created = std::unexpected(failure);
            c.pipelines = std::unexpected(failure);
            auto r = operation(forge, kGithub);
            // A missing pipeline list counts as an empty one for recent_pipelines, so this pair
            // succeeds.
            const bool tolerated_not_found =
                failure.kind == Kind::NotFound && name == "recent_pipelines";
            // pull_request_builds tolerates NotFound on its checks, then fails on the pipelines
            // only for Unauthorized; its steps are never asked for without a pipeline.
            const bool builds_survive =
                name == "pull_request_builds" && failure.kind == Kind::NotFound;
            // The tolerated pairs leave here, because the check on a single logged request below
            // does not hold for them: pull_request_builds goes on to ask for the pipelines.
            if (tolerated_not_found || builds_survive) {
                EXPECT_TRUE(r.has_value());
                continue;
            }
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), expected);
            // Nothing after the failed request.
            EXPECT_EQ(c.log.size(), 1u) << c.log.back().operation;
        }
    }
}

// The pipelines are asked for even when there is no pull request to give a build to.
TEST(PullRequestsCommand, PipelinesAskedOnceAlsoWithoutPullRequest) {
    Forge forge;
    auto r = hosted::pull_requests(forge.resolver(), kGithub);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(forge.client.operations(),
              (std::vector<std::string>{"open_pull_requests", "recent_pipelines"}));

    forge.client.log.clear();
    // An Unauthorized answer from the second request fails the command, though the pull requests
    // themselves were received.
    forge.client.pipelines = std::unexpected(ForgeHttpError::unauthorized());
    auto refused = hosted::pull_requests(forge.resolver(), kGithub);
    ASSERT_FALSE(refused);
    EXPECT_EQ(code_of(refused.error()), ErrorCode::Unauthorized);
}

// Matches pull requests to runs by exact branch name, taking the first run in the order received.
TEST(PullRequestsCommand, BuildOfTheNewestReceivedPipelineOfTheExactBranch) {
    Forge forge;
    auto& c = forge.client;
    auto with_client_build = pull(4, "orphan");
    with_client_build.build = BuildState::Failed;  // whatever the client said is replaced
    c.pulls = std::vector<PullRequest>{pull(1, "feature"), pull(2, "Feature"), pull(3, "late"),
                                       with_client_build, pull(5, "twice")};
    // The first run has no branch and must match nothing. "twice" has two runs, the one in
    // progress listed before the failed one, so the earlier entry has to win.
    std::vector<Pipeline> runs;
    runs.push_back(pipeline("1", 1, std::nullopt, BuildState::Failed));
    runs.push_back(pipeline("2", 2, "twice", BuildState::InProgress));
    runs.push_back(pipeline("3", 3, "twice", BuildState::Failed));
    runs.push_back(pipeline("4", 4, "feature", BuildState::Successful));
    while (runs.size() < 29) runs.push_back(pipeline("x", 9, "other", BuildState::Stopped));
    // Lies beyond the twenty runs that recent_pipelines returns, so the search may not stop there.
    runs.push_back(pipeline("30", 30, "late", BuildState::Pending));  // 30th of 50
    while (runs.size() < 50) runs.push_back(pipeline("y", 9, "other", BuildState::Stopped));
    c.pipelines = runs;

    auto r = hosted::pull_requests(forge.resolver(), kGithub);
    ASSERT_TRUE(r);
    std::vector<std::optional<BuildState>> builds;
    std::vector<std::uint64_t> ids;
    for (const auto& p : *r) {
        builds.push_back(p.build);
        ids.push_back(p.id);
    }
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
    // Pull 1 takes the run of "feature". Pull 2 differs from it by case and gets none. Pull 3
    // finds run 30. Pull 4 loses the Failed it came with, as "orphan" has no run. Pull 5 takes run
    // 2 and not run 3.
    EXPECT_EQ(builds, (std::vector<std::optional<BuildState>>{BuildState::Successful, std::nullopt,
                                                              BuildState::Pending, std::nullopt,
                                                              BuildState::InProgress}));
}

// The builds are treated as an extra: the list is still returned when the pipelines cannot be
// read, with the builds empty.
TEST(PullRequestsCommand, PipelineFailuresButUnauthorizedLeaveEveryBuildNull) {
    for (const auto& failure :
         {ForgeHttpError::forbidden(), ForgeHttpError::not_found(), ForgeHttpError::rate_limited(),
          ForgeHttpError::service("le service a répondu 500"),
          ForgeHttpError::unreachable("délai dépassé")}) {
        Forge forge;
        auto built = pull(1, "feature");
        // Set by the client beforehand, to show that a failed look-up clears the value instead of
        // leaving it.
        built.build = BuildState::Successful;
        forge.client.pulls = std::vector<PullRequest>{built, pull(2, "main")};
        forge.client.pipelines = std::unexpected(failure);
        auto r = hosted::pull_requests(forge.resolver(), kGithub);
        ASSERT_TRUE(r) << static_cast<int>(failure.kind);
        ASSERT_EQ(r->size(), 2u);
        EXPECT_EQ(r->at(0).build, std::nullopt);
        EXPECT_EQ(r->at(1).build, std::nullopt);
    }
}

// A form from "feature" to "main" with both flags off. Tests that need other branches change the
// copy they get.
NewPullRequestDto form(std::string title, std::string description = "",
                       std::vector<std::string> reviewers = {}) {
    return {std::move(title),
            std::move(description),
            "feature",
            "main",
            std::move(reviewers),
            false,
            false};
}

// Counts pieces and not bytes: 255 times "é" is 510 bytes in UTF-8, which is what the title cases
// rely on.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Each case departs from a valid form in one respect, and the refusal must come before the account
// is even resolved.
TEST(CreatePullRequestCommand, EveryRefusalIsInvalidReferenceBeforeAnyRequest) {
    auto same_branches = form("T");
    same_branches.destination_branch = "feature";
    auto bad_source = form("T");
    // Two dots in a row, and the ".lock" ending used below, are not allowed in git reference
    // names.
    bad_source.source_branch = "feature..x";
    auto bad_destination = form("T");
    bad_destination.destination_branch = "main.lock";
    // The logins are valid by themselves, so the number of 51 is what gets refused.
    const std::vector<std::string> fifty_one(51, "octo");
    // The long description is one "x" and 32768 spaces, 32769 bytes: it is refused although
    // trimming would leave one character, so the size is measured before the trim. The DEL literal
    // is split in two because a "b" right after \x7f would be read as another hex digit. The last
    // case puts the bad login second, so checking the first reviewer alone is not enough.
    const struct {
        const char* what;
        ForgeKind forge;
        NewPullRequestDto dto;
    } cases[] = {
        {"empty title", ForgeKind::Github, form("")},
        {"blank title", ForgeKind::Github, form(" \t\u3000 ")},
        {"256 characters", ForgeKind::Github, form(repeated("a", 256))},
        {"256 multi-byte", ForgeKind::Github, form(repeated("é", 256))},
        {"tab", ForgeKind::Github, form("a\tb")},
        {"line feed", ForgeKind::Github, form("a\nb")},
        {"DEL", ForgeKind::Github,
         form("a\x7f"
              "b")},
        {"U+0085", ForgeKind::Github, form("a\u0085b")},
        {"U+009F", ForgeKind::Github, form("a\u009fb")},
        {"description 32769 bytes of trailing space", ForgeKind::Github,
         form("T", "x" + repeated(" ", 32768))},
        {"bad source", ForgeKind::Github, bad_source},
        {"bad destination", ForgeKind::Github, bad_destination},
        {"same branches", ForgeKind::Github, same_branches},
        {"51 reviewers", ForgeKind::Github, form("T", "", fifty_one)},
        {"GitHub 40 characters", ForgeKind::Github, form("T", "", {repeated("a", 40)})},
        {"GitHub double hyphen", ForgeKind::Github, form("T", "", {"a--b"})},
        {"GitHub leading hyphen", ForgeKind::Github, form("T", "", {"-a"})},
        {"GitHub trailing hyphen", ForgeKind::Github, form("T", "", {"a-"})},
        {"GitLab leading zero", ForgeKind::Gitlab, form("T", "", {"012"})},
        {"GitLab 21 digits", ForgeKind::Gitlab, form("T", "", {repeated("1", 21)})},
        {"GitLab login", ForgeKind::Gitlab, form("T", "", {"octo"})},
        {"Bitbucket without braces", ForgeKind::Bitbucket,
         form("T", "", {"0a0b0c0d-0000-1111-2222-333344445555"})},
        {"Azure not a GUID", ForgeKind::Azure,
         form("T", "", {"{0a0b0c0d-0000-1111-2222-33334444}"})},
        {"one bad among good", ForgeKind::Github, form("T", "", {"octo", "bad--login"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Forge forge;
        const ForgeTarget target = repository_at(c.forge);
        auto r = hosted::create_pull_request(forge.resolver(), target, c.dto);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, ErrorCode::InvalidReference);
        // Neither the resolver nor the client has been reached.
        EXPECT_TRUE(forge.resolved.empty());
        EXPECT_TRUE(forge.client.log.empty());
    }
}

// The counterpart of the refusals above: values on the permitted side of each limit must be sent.
TEST(CreatePullRequestCommand, LimitsAndFormsThatPass) {
    auto case_apart = form("T");
    // Branch names are compared with their case, so "feature" into "Feature" is not a merge of a
    // branch into itself.
    case_apart.destination_branch = "Feature";
    // 255 "é" take 510 bytes, so titles are measured in characters, and the spaces around a title
    // do not count. Twenty nines exceed the largest 64-bit number, so a GitLab id is judged by its
    // digits and not by its value. The fifty reviewers are the same login, so repeats are
    // accepted.
    const struct {
        const char* what;
        ForgeKind forge;
        NewPullRequestDto dto;
    } cases[] = {
        {"255 é", ForgeKind::Github, form(repeated("é", 255))},
        {"255 with spaces around", ForgeKind::Github, form("  " + repeated("a", 255) + " \u00a0")},
        {"description 32768 bytes", ForgeKind::Github, form("T", repeated("d", 32768))},
        {"branches apart by case", ForgeKind::Github, case_apart},
        {"50 reviewers", ForgeKind::Github, form("T", "", std::vector<std::string>(50, "octo"))},
        {"GitHub 39 characters", ForgeKind::Github, form("T", "", {repeated("a", 39), "a-b-c"})},
        {"GitLab 20 digits", ForgeKind::Gitlab, form("T", "", {repeated("9", 20), "1"})},
        {"Bitbucket braces either case", ForgeKind::Bitbucket,
         form(
             "T", "",
             {"{0A0B0C0D-0000-1111-2222-333344445555}", "{abcdef01-2345-6789-abcd-ef0123456789}"})},
        {"Azure GUID", ForgeKind::Azure, form("T", "", {"ABCDEF01-2345-6789-abcd-ef0123456789"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Forge forge;
        const ForgeTarget target = repository_at(c.forge);
        auto r = hosted::create_pull_request(forge.resolver(), target, c.dto);
        EXPECT_TRUE(r.has_value()) << (r ? "" : app_error_message(r.error()));
        // One form sent means that the request really went out, beyond merely not being refused.
        EXPECT_EQ(forge.client.sent.size(), 1u);
    }
}

// Compares what was typed, what was sent and what came back.
TEST(CreatePullRequestCommand, SendsTheCheckedFormAndReturnsTheClientsPullRequest) {
    Forge forge;
    PullRequest created = pull(12, "feature");
    created.build = BuildState::Pending;  // no pipeline look-up here: kept as the client says
    created.reviewers = {{"octo", false}};
    forge.client.created = created;
    // The title is trimmed at both ends, wide space included. The description loses only its end:
    // the two leading spaces and the inner tab stay, while the last line break and the line of
    // blanks after it go. The reviewers keep their order and the repeated "b".
    NewPullRequestDto dto{"\u2003 Mon titre \t",
                          "  Première ligne\n\tseconde\n \u3000\n",
                          "feature",
                          "main",
                          {"b", "a", "b"},
                          true,
                          true};
    auto r = hosted::create_pull_request(forge.resolver(), kGithub, dto);
    ASSERT_TRUE(r);
    // The command hands the client's pull request back as it is.
    EXPECT_EQ(*r, created);
    ASSERT_EQ(forge.client.sent.size(), 1u);
    EXPECT_EQ(forge.client.sent[0], (NewPullRequestDto{"Mon titre",
                                                       "  Première ligne\n\tseconde",
                                                       "feature",
                                                       "main",
                                                       {"b", "a", "b"},
                                                       true,
                                                       true}));
    EXPECT_EQ(forge.client.log.at(0).workspace, "octo");
}

// The list passes through unchanged, and a missing pull request is an error here, although
// pull_request_builds tolerates the same answer.
TEST(PullRequestStatusesCommand, TheClientsListAndNotFound) {
    Forge forge;
    const std::vector<StatusCheck> list{status(BuildState::Failed, "https://x/1"),
                                        status(BuildState::Successful)};
    forge.client.checks = list;
    // The largest number shows that the id keeps its 64 unsigned bits all the way; a detour
    // through a signed or floating type would change the digits in the log.
    const auto max = std::numeric_limits<std::uint64_t>::max();
    auto r = hosted::pull_request_statuses(forge.resolver(), kGithub, max);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, list);
    EXPECT_EQ(forge.client.log.at(0).argument, "18446744073709551615");

    // Zero is passed on to the client too; the command sets no lower limit.
    ASSERT_TRUE(hosted::pull_request_statuses(forge.resolver(), kGithub, 0));
    EXPECT_EQ(forge.client.log.at(1).argument, "0");

    forge.client.checks = std::unexpected(ForgeHttpError::not_found());
    auto missing = hosted::pull_request_statuses(forge.resolver(), kGithub, 3);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
}

// Ends in run number 42, which can match a pipeline either by its id or by its build number.
const std::string kRunUrl = "https://github.com/octo/app/actions/runs/42";

// A number found in a status address decides first, and the branch is used when no status gives
// one. In both ways the first matching pipeline in the order received is taken.
TEST(PullRequestBuildsCommand, PipelineChoice) {
    const auto by_branch = pipeline("100", 100, "feature", BuildState::Successful);
    const auto newer_of_branch = pipeline("101", 101, "feature", BuildState::Failed);
    const auto other_case = pipeline("102", 102, "Feature", BuildState::Failed);
    // These two both answer to 42, one through its id and the other through its build number, and
    // neither is on the branch "feature".
    const auto id_42 = pipeline("42", 7, "other", BuildState::InProgress);
    const auto number_42 = pipeline("9000", 42, "other", BuildState::Stopped);
    const auto no_branch = pipeline("103", 103, std::nullopt, BuildState::Failed);
    // In the case of run 5, a pipeline of the right branch is present but the result is empty:
    // once a status gives a number, the branch no longer counts. With 5 and 42 both given, 5
    // matches nothing and 42 still finds its pipeline.
    const struct {
        const char* what;
        std::vector<StatusCheck> statuses;
        std::vector<Pipeline> pipelines;
        std::optional<std::string> chosen;  // its id
    } cases[] = {
        {"by branch, newest first", {}, {other_case, no_branch, newer_of_branch, by_branch}, "101"},
        {"no pipeline of the branch", {}, {other_case, no_branch}, std::nullopt},
        {"nothing at all", {}, {}, std::nullopt},
        {"a status without number: by branch",
         {status(BuildState::Successful, "https://ci.example/x")},
         {by_branch},
         "100"},
        {"id reads the number",
         {status(BuildState::Successful, kRunUrl)},
         {by_branch, id_42},
         "42"},
        {"buildNumber matches",
         {status(BuildState::Successful, kRunUrl)},
         {by_branch, number_42},
         "9000"},
        {"first received pipeline wins",
         {status(BuildState::Successful, kRunUrl)},
         {number_42, id_42},
         "9000"},
        {"number matching none: branch not consulted",
         {status(BuildState::Successful, "https://github.com/octo/app/actions/runs/5")},
         {by_branch},
         std::nullopt},
        {"any status may match",
         {status(BuildState::Successful, "https://github.com/octo/app/actions/runs/5"),
          status(BuildState::Successful, kRunUrl)},
         {by_branch, id_42},
         "42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Forge forge;
        forge.client.checks = c.statuses;
        forge.client.pipelines = c.pipelines;
        forge.client.steps = std::vector<PipelineStep>{{"build", BuildState::Successful, 3}};
        auto r = hosted::pull_request_builds(forge.resolver(), kGithub, 8, "feature");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->statuses, c.statuses);
        // Without a pipeline there is nothing to ask steps for, so the calls end after two.
        if (!c.chosen) {
            EXPECT_FALSE(r->pipeline);
            EXPECT_EQ(forge.client.operations(),
                      (std::vector<std::string>{"pull_request_checks", "recent_pipelines"}));
            continue;
        }
        ASSERT_TRUE(r->pipeline);
        EXPECT_EQ(r->pipeline->id, *c.chosen);
        EXPECT_EQ(r->pipeline->steps,
                  (std::vector<PipelineStep>{{"build", BuildState::Successful, 3}}));
        ASSERT_EQ(forge.client.log.size(), 3u);
        // The steps are asked by the pipeline's id: for the run matched through build number 42
        // that is "9000".
        EXPECT_EQ(forge.client.log[2],
                  (ScriptedClient::Logged{"pipeline_steps", "octo", "app", *c.chosen}));
    }
}

// Sorts the failures of the three requests into those that cost part of the answer and those that
// fail the command.
TEST(PullRequestBuildsCommand, Tolerances) {
    auto run = pipeline("100", 100, "feature", BuildState::Pending);
    // The step already in the listed run must never show up in an answer, whether or not the steps
    // can be fetched.
    run.steps = {{"stale", BuildState::Failed, std::nullopt}};
    {
        SCOPED_TRACE("checks not found: by branch, overall of the pipeline");
        Forge forge;
        forge.client.checks = std::unexpected(ForgeHttpError::not_found());
        forge.client.pipelines = std::vector<Pipeline>{run};
        auto r = hosted::pull_request_builds(forge.resolver(), kGithub, 8, "feature");
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->statuses.empty());
        ASSERT_TRUE(r->pipeline);
        // With no status left, the state comes from the pipeline, and its Pending is reported as
        // InProgress.
        EXPECT_EQ(r->overall, BuildState::InProgress);
    }
    // The same five failures are tried on the steps and then on the pipelines. The first costs the
    // steps alone, the second the pipeline and, as there are no statuses either, the overall
    // state.
    for (const auto& failure :
         {ForgeHttpError::forbidden(), ForgeHttpError::not_found(), ForgeHttpError::service("x"),
          ForgeHttpError::unreachable("y"), ForgeHttpError::rate_limited()}) {
        SCOPED_TRACE(static_cast<int>(failure.kind));
        Forge forge;
        forge.client.pipelines = std::vector<Pipeline>{run};
        forge.client.steps = std::unexpected(failure);
        auto r = hosted::pull_request_builds(forge.resolver(), kGithub, 8, "feature");
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->pipeline);
        EXPECT_TRUE(r->pipeline->steps.empty());  // the client's steps are not kept either

        Forge without_pipelines;
        without_pipelines.client.pipelines = std::unexpected(failure);
        auto none = hosted::pull_request_builds(without_pipelines.resolver(), kGithub, 8, "f");
        ASSERT_TRUE(none);
        EXPECT_FALSE(none->pipeline);
        EXPECT_FALSE(none->overall);
    }
    // Unauthorized is fatal at any of the three places: 0 the checks, 1 the pipelines, 2 the
    // steps. The run is on the branch asked for, so the third request is really reached.
    for (int where = 0; where < 3; ++where) {
        SCOPED_TRACE(where);
        Forge forge;
        forge.client.pipelines = std::vector<Pipeline>{run};
        // One std::unexpected converts to the result type of each script, though the three hold
        // different values.
        const auto no = std::unexpected(ForgeHttpError::unauthorized());
        if (where == 0) forge.client.checks = no;
        if (where == 1) forge.client.pipelines = no;
        if (where == 2) forge.client.steps = no;
        auto r = hosted::pull_request_builds(forge.resolver(), kGithub, 8, "feature");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, ErrorCode::Unauthorized);
    }
    {
        SCOPED_TRACE("checks forbidden: fails");
        Forge forge;
        // Of the failures of the checks, NotFound is the one tolerated above; Forbidden ends the
        // command after its first request.
        forge.client.checks = std::unexpected(ForgeHttpError::forbidden());
        auto r = hosted::pull_request_builds(forge.resolver(), kGithub, 8, "feature");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, ErrorCode::Forbidden);
        EXPECT_EQ(forge.client.log.size(), 1u);
    }
}

// Reads as a ranking: Failed outweighs a running build, a running build outweighs Stopped, and
// Stopped outweighs Successful. Pending and InProgress both come out as InProgress.
TEST(PullRequestBuildsCommand, OverallState) {
    using S = BuildState;
    const struct {
        std::vector<S> statuses;
        // Consulted only when there are no statuses. In the fifth case a failed pipeline stands
        // beside an unfinished status, and the result is InProgress.
        std::optional<S> pipeline;
        std::optional<S> overall;
    } cases[] = {
        {{S::Successful, S::Successful, S::Stopped}, std::nullopt, S::Stopped},
        {{S::Pending, S::Failed}, std::nullopt, S::Failed},
        {{S::Pending, S::Stopped}, std::nullopt, S::InProgress},
        {{S::Successful, S::Successful}, std::nullopt, S::Successful},
        {{S::InProgress, S::Successful}, S::Failed, S::InProgress},  // the pipeline does not count
        {{}, S::Pending, S::InProgress},
        {{}, S::Stopped, S::Stopped},
        {{}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<StatusCheck> statuses;
        for (auto s : c.statuses) statuses.push_back(status(s));
        std::optional<Pipeline> p;
        if (c.pipeline) p = pipeline("1", 1, "b", *c.pipeline);
        // Passes a pointer into the local optional, or null when the case has no pipeline.
        EXPECT_EQ(overall_build_state(statuses, p ? &*p : nullptr), c.overall);
    }
}

// Fixes the names and order of the keys, and that absent parts are written as null instead of
// being left out.
TEST(PullRequestBuildsCommand, JsonKeysInOrder) {
    PullRequestBuilds empty;
    EXPECT_EQ(dump_json(Json(empty)), R"({"statuses":[],"pipeline":null,"overall":null})");
    PullRequestBuilds full{{status(BuildState::Failed)},
                           pipeline("1", 2, "b", BuildState::Failed),
                           BuildState::Failed};
    const Json j = full;
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"statuses", "pipeline", "overall"}));
    EXPECT_EQ(j["overall"], "failed");
    EXPECT_EQ(j["pipeline"]["id"], "1");
    // Two ways of writing the same record must give identical text, for the full and for the empty
    // one.
    EXPECT_EQ(json_record_text(full), dump_json(j));
    EXPECT_EQ(json_record_text(empty), dump_json(Json(empty)));
}

// Cuts the list after twenty entries without reordering it.
TEST(PipelineCommands, RecentAreTheFirstTwentyAndNotFoundIsEmpty) {
    Forge forge;
    std::vector<Pipeline> runs;
    // Ids run from 100 down to 66, so the twenty kept are 100 to 81, and a sort in the other
    // direction would show.
    for (int i = 0; i < 35; ++i)
        runs.push_back(pipeline(std::to_string(100 - i), 100 - i, "main", BuildState::Successful));
    forge.client.pipelines = runs;
    auto r = hosted::recent_pipelines(forge.resolver(), kGithub);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, std::vector<Pipeline>(runs.begin(), runs.begin() + 20));

    // A forge that reports no pipelines this way gives an empty list, where pipeline_detail and
    // pipeline_steps report the error.
    forge.client.pipelines = std::unexpected(ForgeHttpError::not_found());
    auto none = hosted::recent_pipelines(forge.resolver(), kGithub);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// Decimal ids need a first digit other than zero, no sign and at most twenty digits. Bitbucket
// takes a GUID in braces with letters of either case.
TEST(PipelineCommands, IdentifierFormPerForgeBeforeResolution) {
    const std::string twenty = repeated("9", 20);
    const struct {
        ForgeKind forge;
        std::string id;
        bool accepted;
    } cases[] = {
        {ForgeKind::Github, "0", false},
        {ForgeKind::Github, "01", false},
        {ForgeKind::Gitlab, repeated("1", 21), false},
        {ForgeKind::Azure, twenty, true},
        {ForgeKind::Github, "1", true},
        {ForgeKind::Gitlab, "", false},
        {ForgeKind::Azure, "+1", false},
        {ForgeKind::Github, "{0a0b0c0d-0000-1111-2222-333344445555}", false},
        {ForgeKind::Bitbucket, "{0a0b0c0d-0000-1111-2222-333344445555}", true},
        {ForgeKind::Bitbucket, "{0A0B0C0D-0000-1111-2222-33334444AAAA}", true},
        {ForgeKind::Bitbucket, "0a0b0c0d-0000-1111-2222-333344445555", false},
        {ForgeKind::Bitbucket, "42", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(forge_kind_text(c.forge)) + " " + c.id);
        const ForgeTarget target = repository_at(c.forge);
        // Both commands that take an id must apply the same rule.
        for (bool detail : {true, false}) {
            Forge forge;
            forge.connected = false;  // a refusal comes before the account is looked for
            const auto code =
                detail ? hosted::pipeline_detail(forge.resolver(), target, c.id).error().code
                       : hosted::pipeline_steps(forge.resolver(), target, c.id).error().code;
            // NotConnected is the sign of acceptance here: the id passed, and the command went on
            // to the resolver. Either way there is an error to read, so calling error() directly
            // is sound.
            EXPECT_EQ(code, c.accepted ? ErrorCode::NotConnected : ErrorCode::InvalidReference);
            EXPECT_EQ(forge.resolved.size(), c.accepted ? 1u : 0u);
        }
    }
}

// The detail is put together from two requests, and unlike in pull_request_builds a failure of the
// second one fails the whole.
TEST(PipelineCommands, DetailCarriesItsStepsAndFailsWithThem) {
    Forge forge;
    auto run = pipeline("7", 7, "main", BuildState::Successful);
    // A step supplied with the detail itself. It must give way to the answer of pipeline_steps,
    // even though that answer is empty.
    run.steps = {{"from the client", BuildState::Failed, std::nullopt}};
    forge.client.detail = run;
    forge.client.steps = std::vector<PipelineStep>{};
    auto r = hosted::pipeline_detail(forge.resolver(), kGithub, "7");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->steps.empty());
    EXPECT_EQ(forge.client.log,
              (std::vector<ScriptedClient::Logged>{{"pipeline_detail", "octo", "app", "7"},
                                                   {"pipeline_steps", "octo", "app", "7"}}));

    forge.client.steps = std::unexpected(ForgeHttpError::forbidden());
    auto refused = hosted::pipeline_detail(forge.resolver(), kGithub, "7");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ErrorCode::Forbidden);

    // Asked for on their own, missing steps are an error and not an empty list.
    forge.client.steps = std::unexpected(ForgeHttpError::not_found());
    EXPECT_EQ(hosted::pipeline_steps(forge.resolver(), kGithub, "7").error().code,
              ErrorCode::NotFound);
    const std::vector<PipelineStep> steps{{"a", BuildState::Pending, std::nullopt},
                                          {"b", BuildState::Stopped, 4}};
    forge.client.steps = steps;
    EXPECT_EQ(*hosted::pipeline_steps(forge.resolver(), kGithub, "7"), steps);
}

// Removes the signed-in account from both lists by its id. To know that id, each command asks
// account_id before the list.
TEST(ReviewerCommands, OwnAccountLeftOutWhereverItStands) {
    Forge forge;
    forge.client.own_id = std::string("me");
    // The own id stands first and last, so both must go. "Me" differs by case and stays, and so
    // does the repeated "b": default reviewers are neither sorted nor deduplicated.
    forge.client.reviewers = std::vector<ForgeMember>{
        {"me", "Moi"}, {"b", "Bea"}, {"a", "Al"}, {"b", "Bea"}, {"Me", "Autre"}, {"me", "Moi"}};
    auto r = hosted::default_reviewers(forge.resolver(), kGithub);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r,
              (std::vector<ForgeMember>{{"b", "Bea"}, {"a", "Al"}, {"b", "Bea"}, {"Me", "Autre"}}));
    EXPECT_EQ(forge.client.operations(),
              (std::vector<std::string>{"account_id", "default_reviewers"}));

    forge.client.members = std::vector<ForgeMember>{{"x", "Zoé"}, {"me", "Moi"}, {"y", "Ana"}};
    auto m = hosted::workspace_members(forge.resolver(), kGithub);
    ASSERT_TRUE(m);
    // Unlike the reviewers, members come sorted by name: "y" is moved ahead of "x" because Ana
    // comes before Zoé.
    EXPECT_EQ(*m, (std::vector<ForgeMember>{{"y", "Ana"}, {"x", "Zoé"}}));

    // Without the own id the list cannot be filtered, so the command fails before asking for it.
    for (bool members : {false, true}) {
        Forge failing;
        failing.client.own_id = std::unexpected(ForgeHttpError::unauthorized());
        auto f = members ? hosted::workspace_members(failing.resolver(), kGithub)
                         : hosted::default_reviewers(failing.resolver(), kGithub);
        ASSERT_FALSE(f);
        EXPECT_EQ(f.error().code, ErrorCode::Unauthorized);
        EXPECT_EQ(failing.client.operations(), std::vector<std::string>{"account_id"});
    }
    Forge list_fails;
    list_fails.client.reviewers = std::unexpected(ForgeHttpError::not_found());
    EXPECT_EQ(hosted::default_reviewers(list_fails.resolver(), kGithub).error().code,
              ErrorCode::NotFound);
}

// Joins id and name into one string, so a failed comparison prints something readable and two
// members with equal names can still be told apart.
std::vector<std::string> names(const std::vector<ForgeMember>& members) {
    std::vector<std::string> out;
    for (const auto& m : members) out.push_back(m.id + ":" + m.name);
    return out;
}

// Names are compared by their lower-case form in code point order, without the collation of a
// language, and then repeated ids are dropped where they stand next to each other.
TEST(ReviewerCommands, MembersSortedByFullLowerCaseThenNeighboursDeduplicated) {
    // "é" sorts after "z" because its code point is higher. The repeated id 7 is dropped when both
    // entries are called Eve and so end up adjacent; named Eve and Zoe, they have Kim between them
    // and both remain. In the Greek case "σαρ" comes before "ΣΑΣ", as rho precedes either form of
    // the small sigma.
    const struct {
        const char* what;
        std::vector<ForgeMember> given;
        std::vector<std::string> expected;
    } cases[] = {
        {"case ignored",
         {{"1", "bob"}, {"2", "Alice"}, {"3", "carl"}},
         {"2:Alice", "1:bob", "3:carl"}},
        {"accented by code points",
         {{"1", "Ézra"}, {"2", "éa"}, {"3", "zed"}},
         {"3:zed", "2:éa", "1:Ézra"}},
        // U+0130 lowers to "i" + U+0307: after "i" + U+0307 + "a", and both after "ib".
        {"dotted capital I",
         {{"1", "İz"}, {"2", "i\u0307a"}, {"3", "ib"}},
         {"3:ib", "2:i\u0307a", "1:İz"}},
        {"equal names keep the forge's order",
         {{"1", "Dana"}, {"2", "dana"}, {"3", "DANA"}},
         {"1:Dana", "2:dana", "3:DANA"}},
        {"same id and name apart: one stays",
         {{"7", "Eve"}, {"1", "Bob"}, {"7", "Eve"}, {"2", "Zed"}},
         {"1:Bob", "7:Eve", "2:Zed"}},
        {"same id, names sorting apart: both stay",
         {{"7", "Eve"}, {"1", "Kim"}, {"7", "Zoe"}},
         {"7:Eve", "1:Kim", "7:Zoe"}},
        {"names the library lowers among others",
         {{"1", "ΣΑΣ"}, {"2", "σαρ"}, {"3", "Ω"}, {"4", "a"}},
         {"4:a", "2:σαρ", "1:ΣΑΣ", "3:Ω"}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Forge forge;
        // Matches no id in the cases, so nothing is filtered out and the order alone is under
        // test.
        forge.client.own_id = std::string("nobody");
        forge.client.members = c.given;
        auto r = hosted::workspace_members(forge.resolver(), kGithub);
        ASSERT_TRUE(r);
        EXPECT_EQ(names(*r), c.expected);
    }
}

// The members as a forge pages them: each page given in turn, a failed page ending the listing.
class PagedClient : public ScriptedClient {
  public:
    // A page holding an error ends the replay at that place. The pages before it have been
    // delivered by then.
    std::vector<ForgeResult<std::vector<ForgeMember>>> pages;

    ForgeResult<void> workspace_member_pages(const ForgeCredentials&, std::string_view w,
                                             std::string_view s,
                                             const MemberPageVisitor& take) const override {
        // Logged under the name the unpaged operation uses, so operations() reads alike for both
        // kinds of client.
        note("workspace_members", w, s);
        for (const auto& page : pages) {
            if (!page) return std::unexpected(page.error());
            // Passes a copy, so the script stays intact and the same pages can be read by a second
            // command.
            take(std::vector<ForgeMember>(*page));
        }
        return {};
    }
};

// A resolver for any client, always connected and without a record of its calls. It holds the
// client by reference, which must therefore outlive it.
ForgeClientResolver resolver_of(const ForgeClient& client) {
    return [&client](ForgeKind) -> std::expected<ResolvedForgeClient, AppError> {
        return ResolvedForgeClient{&client, BearerCredentials{"token"}};
    };
}

// The rule written plainly: lowered names, one stable sort, neighbours of equal ids dropped.
std::vector<ForgeMember> plain_member_order(std::vector<ForgeMember> members) {
    std::vector<std::pair<std::string, ForgeMember>> keyed;
    // The move is safe beside the use of m.name: std::move is only a cast, and the member is moved
    // inside emplace_back, after the key has been computed.
    for (auto& m : members) keyed.emplace_back(to_lower_unicode(m.name), std::move(m));
    // Sorts on the key alone; being stable, it leaves members with equal lowered names in the
    // order they were given.
    std::ranges::stable_sort(keyed, std::less<>{}, [](const auto& k) { return k.first; });
    std::vector<ForgeMember> out;
    // Compares with the last member kept, so a run of one id shrinks to its first entry, while the
    // same id further on stays.
    for (auto& [key, m] : keyed)
        if (out.empty() || out.back().id != m.id) out.push_back(std::move(m));
    return out;
}

// Runs the command on randomly paged members and expects the result of the plain rule over all
// pages together, so the way the members are cut into pages must not show.
TEST(ReviewerCommands, MembersOrderedPageByPageAsInOneSortOfAllPages) {
    // The fixed seed repeats the same rounds on each run. Among the names below, those containing
    // a NUL need the sv suffix: built from a plain literal, the view would end at the NUL.
    std::mt19937 random(7);
    using namespace std::string_view_literals;
    // Names alike in their first eight or sixteen bytes, or shorter, NUL bytes among them, as
    // well as cases and accents.
    const std::string_view stems[] = {"ann",
                                      "Ann",
                                      "ANN",
                                      "élodie",
                                      "Élodie",
                                      "zoé",
                                      "İlker",
                                      "i\u0307lker",
                                      "bob",
                                      "",
                                      " bob",
                                      "Σας",
                                      "σας",
                                      "o\"neil\\",
                                      "membre 10",
                                      "Membre 1",
                                      "membre 100",
                                      "membre\0b"sv,
                                      "membre",
                                      "membres",
                                      "membre du groupe",
                                      "Membre du groupe B",
                                      "membre du groupe a",
                                      "membre du groupe\0"sv};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        PagedClient client;
        client.own_id = std::string("id3");
        std::vector<ForgeMember> all;
        // Zero to four pages of zero to seven members, so empty pages and a listing without any
        // page are covered.
        const int page_count = static_cast<int>(random() % 5);
        for (int p = 0; p < page_count; ++p) {
            std::vector<ForgeMember> page;
            const int size = static_cast<int>(random() % 8);
            for (int i = 0; i < size; ++i) {
                // Few ids and names, so that repeats, ties and the own id meet across pages.
                page.push_back({"id" + std::to_string(random() % 6),
                                std::string(stems[random() % std::size(stems)]) +
                                    (random() % 3 ? "" : std::to_string(random() % 3))});
            }
            // Collected in page order before the page is moved into the client, since ties are
            // settled by that order.
            all.insert(all.end(), page.begin(), page.end());
            client.pages.push_back(std::move(page));
        }
        // The own account goes out before the order is worked out, and the sequence matters: with
        // ids id1, id3, id1 next to each other after sorting, removing id3 first makes the two id1
        // neighbours, and one is dropped. Removed last, it would leave both.
        std::erase_if(all, [](const ForgeMember& m) { return m.id == "id3"; });
        const auto expected = plain_member_order(all);
        // The ordering function by itself, given the whole list at once, before the command that
        // receives it in pages.
        EXPECT_EQ(names(by_member_name(all)), names(expected));
        auto r = hosted::workspace_members(resolver_of(client), kGithub);
        ASSERT_TRUE(r);
        EXPECT_EQ(names(*r), names(expected));
        // The answer text, each member written as its page came: the list's text.
        auto text = hosted::workspace_members_text(resolver_of(client), kGithub);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, json_record_text(expected));
        // Two commands ran, and each asked for the own id and then for the members once.
        EXPECT_EQ(client.operations(),
                  (std::vector<std::string>{"account_id", "workspace_members", "account_id",
                                            "workspace_members"}));
    }
}

// The first page has been handed over by the time the second fails. The caller must see the error
// and not a list holding that first page, in the list form as well as in the text form.
TEST(ReviewerCommands, AFailedLaterMemberPageFailsWithNothingPartial) {
    PagedClient client;
    client.pages = {std::vector<ForgeMember>{{"1", "Ann"}},
                    std::unexpected(ForgeHttpError::rate_limited())};
    auto r = hosted::workspace_members(resolver_of(client), kGithub);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::RateLimited);
    auto text = hosted::workspace_members_text(resolver_of(client), kGithub);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().code, ErrorCode::RateLimited);
}

}  // namespace
}  // namespace wrenlock
