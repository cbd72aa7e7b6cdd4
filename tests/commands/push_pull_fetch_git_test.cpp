#include <gtest/gtest.h>

#include "core/json.hpp"
#include "support/fixtures.hpp"
#include "support/git_stub.hpp"

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;

Json error(const char* code, const char* message) {
    return Json{{"code", code}, {"message", message}};
}

// A bare origin over file:// and a clone of it; git runs through a recording stub.
class Remotes : public ::testing::Test {
  protected:
    void SetUp() override {
        origin_ = make_bare_repo(2);
        local_ = clone_of_origin();
    }

    std::unique_ptr<TestRepo> clone_of_origin() const {
        auto repo = std::make_unique<TestRepo>(false);
        fs::remove_all(repo->path());
        run_command({"git", "clone", "-q", url(), repo->str()});
        return repo;
    }
    std::string url() const { return "file://" + origin_->str(); }

    Json call(const std::string& command, Json args, int exit_code) const {
        auto r = invoke(command, dump_json(args), {}, stub_.env());
        EXPECT_EQ(r.exit_code, exit_code) << command << " " << dump_json(args) << "\n"
                                          << r.out << r.err;
        auto parsed = parse_json_strict(r.out);
        return parsed ? *parsed : Json();
    }
    // The arguments of the one network run after the runner's own options.
    std::vector<std::string> network_arguments(const std::string& word) const {
        const auto runs = stub_.runs_with(word);
        EXPECT_EQ(runs.size(), 1u) << word;
        if (runs.empty()) return {};
        const auto& argv = runs.front().argv;
        const auto limit = std::find(argv.begin(), argv.end(), "protocol.fd.allow=never");
        if (limit == argv.end()) return {};
        return {limit + 1, argv.end()};
    }
    Json push(const Json& request, int exit_code = 0) const {
        return call("push_branch",
                    {{"path", local_->str()}, {"request", request}, {"operationId", "op"}},
                    exit_code);
    }
    // A commit on origin that the local clone does not have.
    void advance_origin() const {
        auto other = clone_of_origin();
        other->write("theirs.txt", "theirs\n");
        other->commit_all("theirs");
        other->git({"push", "-q", "origin", "main"});
    }

    GitStub stub_;
    std::unique_ptr<TestRepo> origin_;
    std::unique_ptr<TestRepo> local_;
};

TEST_F(Remotes, BlankPathAndRefusedNamesStopBeforeAnyRun) {
    EXPECT_EQ(call("fetch_remotes", {{"path", "  "}, {"operationId", "op"}}, 1),
              error("invalidPath", "le chemin est invalide"));
    EXPECT_EQ(call("pull_branch", {{"path", " "}, {"mode", "merge"}, {"operationId", "op"}}, 1),
              error("invalidPath", "le chemin est invalide"));
    const auto invalid_name = error("invalidName", "ce nom n'est pas accepté par Git");
    EXPECT_EQ(push({{"kind", "publish"}, {"remote", "origin"}, {"branch", "a..b"}}, 1),
              invalid_name);
    EXPECT_EQ(push({{"kind", "tag"}, {"remote", "or igin"}, {"name", "v1"}}, 1), invalid_name);
    EXPECT_EQ(push({{"kind", "deleteBranch"}, {"remote", "origin"}, {"branch", "-f"}}, 1),
              invalid_name);
    // Credentials that would inject lines into git's credential protocol.
    EXPECT_EQ(call("fetch_remotes",
                   {{"path", local_->str()},
                    {"credentials",
                     {{"username", "ada\nhost=evil.example"}, {"password", "p"}, {"save", true}}},
                    {"operationId", "op"}},
                   1),
              error("authRequired", "le dépôt distant demande des identifiants"));
    EXPECT_TRUE(stub_.runs().empty());
}

TEST_F(Remotes, PushCommandLinesForEveryKind) {
    local_->git({"tag", "release-1"});
    local_->git({"branch", "feature"});
    local_->git({"push", "-q", "origin", "feature:old"});
    struct Case {
        Json request;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {{{"kind", "current"}}, {"push", "--progress"}},
        {{{"kind", "forceWithLease"}}, {"push", "--progress", "--force-with-lease"}},
        {{{"kind", "publish"}, {"remote", "origin"}, {"branch", "feature"}},
         {"push", "--progress", "--set-upstream", "origin", "feature"}},
        {{{"kind", "tag"}, {"remote", "origin"}, {"name", "release-1"}, {"branch", "ignored"}},
         {"push", "--progress", "origin", "refs/tags/release-1"}},
        {{{"kind", "deleteBranch"}, {"remote", "origin"}, {"branch", "old"}},
         {"push", "--progress", "--delete", "origin", "refs/heads/old"}},
    };
    for (const auto& c : cases) {
        GitStub stub;
        auto r = invoke(
            "push_branch",
            dump_json(Json{{"path", local_->str()}, {"request", c.request}, {"operationId", "op"}}),
            {}, stub.env());
        EXPECT_EQ(r.exit_code, 0) << dump_json(c.request) << r.out << r.err
                                  << dump_json(Json(stub.env()));
        EXPECT_EQ(r.out, "null\n");
        const auto runs = stub.runs_with("push");
        ASSERT_EQ(runs.size(), 1u);
        const auto& argv = runs[0].argv;
        EXPECT_EQ(std::vector<std::string>(argv.end() - static_cast<long>(c.arguments.size()),
                                           argv.end()),
                  c.arguments);
    }
    EXPECT_EQ(git(origin_->path(), {"rev-parse", "refs/tags/release-1"}),
              local_->rev("release-1") + "\n");
    EXPECT_EQ(local_->git({"config", "branch.feature.remote"}), "origin\n");
    EXPECT_NE(
        git_result(origin_->path(), {"rev-parse", "--verify", "-q", "refs/heads/old"}).exit_code,
        0);
}

TEST_F(Remotes, RealNonFastForwardPushIsRejected) {
    advance_origin();
    local_->write("mine.txt", "mine\n");
    local_->commit_all("mine");
    EXPECT_EQ(push({{"kind", "current"}}, 1),
              error("pushRejected", "le dépôt distant contient d'autres commits"));
}

TEST_F(Remotes, PullModesAndADivergentPull) {
    advance_origin();
    local_->write("mine.txt", "mine\n");
    local_->commit_all("mine");
    EXPECT_EQ(call("pull_branch",
                   {{"path", local_->str()}, {"mode", "default"}, {"operationId", "p1"}}, 1),
              error("divergentBranches", "les deux historiques ont divergé"));
    EXPECT_EQ(network_arguments("pull"),
              (std::vector<std::string>{"pull", "--progress", "--no-edit"}));

    GitStub merge_stub;
    auto r =
        invoke("pull_branch",
               dump_json(Json{
                   {"path", local_->str()}, {"mode", {{"merge", nullptr}}}, {"operationId", "p2"}}),
               {}, merge_stub.env());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const auto runs = merge_stub.runs_with("pull");
    ASSERT_EQ(runs.size(), 1u);
    const std::vector<std::string> tail{"pull", "--progress", "--no-edit", "--no-rebase", "--ff"};
    EXPECT_EQ(std::vector<std::string>(runs[0].argv.end() - 5, runs[0].argv.end()), tail);
    EXPECT_TRUE(fs::exists(local_->path() / "theirs.txt"));
    EXPECT_EQ(local_->git({"rev-list", "--count", "--merges", "HEAD"}), "1\n");
}

TEST_F(Remotes, FetchGetsNewCommitsAndSavesNothingUnasked) {
    advance_origin();
    EXPECT_EQ(call("fetch_remotes",
                   {{"path", local_->str()},
                    {"credentials", {{"username", "ada"}, {"password", "pw"}, {"save", false}}},
                    {"operationId", "f"}},
                   0),
              nullptr);
    EXPECT_EQ(local_->rev("origin/main"),
              git(origin_->path(), {"rev-parse", "main"}).substr(0, 40));
    const auto arguments = network_arguments("fetch");
    ASSERT_GE(arguments.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(arguments.end() - 4, arguments.end()),
              (std::vector<std::string>{"fetch", "--all", "--prune", "--progress"}));
    EXPECT_TRUE(stub_.runs_with("credential").empty());
    EXPECT_TRUE(stub_.runs_with("--get-url").empty());
}

TEST_F(Remotes, UnreachableRemoteKeepsOnlyGitsOwnFailureLinesMasked) {
    local_->git({"remote", "set-url", "origin", "http://ada:hunter2@127.0.0.1:1/team/repo.git"});
    const auto failed = call("fetch_remotes", {{"path", local_->str()}, {"operationId", "f"}}, 1);
    EXPECT_EQ(failed["code"], "remoteUnreachable");
    const auto message = failed["message"].get<std::string>();
    EXPECT_TRUE(message.starts_with("fatal: unable to access 'http://")) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_EQ(message.find("hunter2"), std::string::npos);

    local_->git({"remote", "set-url", "origin", "/no/such/repository"});
    EXPECT_EQ(call("fetch_remotes", {{"path", local_->str()}, {"operationId", "f"}}, 1),
              Json({{"code", "remoteUnreachable"},
                    {"message",
                     "fatal: '/no/such/repository' does not appear to be a git repository\n"
                     "fatal: Could not read from remote repository."}}));
}

TEST_F(Remotes, ArgumentShapesAreRefusedByTheTable) {
    struct Case {
        const char* command;
        Json args;
        const char* text;
    };
    const Case cases[] = {
        {"push_branch",
         {{"path", "/r"}, {"request", {{"kind", "sideways"}}}, {"operationId", "o"}},
         "unknown variant `sideways`"},
        {"push_branch",
         {{"path", "/r"}, {"request", {{"kind", "tag"}, {"remote", "o"}}}, {"operationId", "o"}},
         "missing field `name`"},
        {"push_branch",
         {{"path", "/r"}, {"request", "current"}, {"operationId", "o"}},
         "internally tagged enum PushRequestDto"},
        {"pull_branch",
         {{"path", "/r"}, {"mode", "rebase"}, {"operationId", "o"}},
         "expected one of `default`, `merge`"},
        {"fetch_remotes",
         {{"path", "/r"},
          {"credentials", {{"username", "a"}, {"save", true}}},
          {"operationId", "o"}},
         "missing field `password`"},
        {"fetch_remotes", {{"path", "/r"}}, "missing required key operationId"},
    };
    for (const auto& c : cases) {
        auto r = invoke(c.command, dump_json(c.args), {}, stub_.env());
        EXPECT_EQ(r.exit_code, 2) << c.command << dump_json(c.args);
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
    EXPECT_TRUE(stub_.runs().empty());
}

// git prints a git:// host it cannot reach without the scheme ("unable to look up
// u:pw@host"): the password is masked there too, and in the rejection of a mistyped argument.
TEST_F(Remotes, PasswordsInRemoteUrlsNeverReachAMessage) {
    const std::string secret = "s3cr3tPW";
    const std::string remote = "git://u:" + secret + "@127.0.0.1:1/x.git";
    local_->git({"remote", "set-url", "origin", remote});
    const Json path = local_->str();
    const std::pair<const char*, Json> calls[] = {
        {"fetch_remotes", {{"path", path}, {"operationId", "f"}}},
        {"pull_branch", {{"path", path}, {"mode", "merge"}, {"operationId", "p"}}},
        {"push_branch", {{"path", path}, {"request", {{"kind", "current"}}}, {"operationId", "s"}}},
    };
    for (const auto& [command, args] : calls) {
        const auto answer = call(command, args, 1);
        const std::string message = answer.value("message", "");
        EXPECT_FALSE(message.empty()) << command << answer;
        EXPECT_EQ(message.find(secret), std::string::npos) << command << answer;
    }
    TempDir parent;
    auto r = invoke(
        "clone_repository",
        dump_json(
            {{"request", {{"url", remote}, {"parent", parent.path().string()}, {"name", "x"}}},
             {"operationId", "c"}}),
        {}, {{"CONFIG_DIR", (parent / "config").string()}});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("***@127.0.0.1"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;

    auto rejected =
        invoke("push_branch",
               dump_json({{"path", path}, {"request", {{"kind", remote}}}, {"operationId", "r"}}));
    EXPECT_EQ(rejected.exit_code, 2) << rejected.out << rejected.err;
    EXPECT_NE(rejected.err.find("***@127.0.0.1"), std::string::npos) << rejected.err;
    EXPECT_EQ(rejected.err.find(secret), std::string::npos) << rejected.err;
}

}  // namespace
}  // namespace wrenlock
