#include <gtest/gtest.h>

#include "core/json.hpp"
#include "support/fixtures.hpp"
#include "support/git_http_server.hpp"
#include "support/git_stub.hpp"

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;

// A password-protected repository on the local HTTP server, a recording git, and a git
// configuration whose credential helper stores into a file of the test's own.
class ProtectedRemote : public ::testing::Test {
  protected:
    void SetUp() override {
        auto source = make_linear_repo(3);
        server_.add_repository("private/locked.git", source->path());
        config_ = dir_ / "gitconfig";
        write_file(config_, "[include]\n\tpath = " + global_git_config().string() +
                                "\n[credential]\n\thelper = store --file " + store().string() +
                                "\n");
    }
    fs::path store() const { return dir_ / "stored-credentials"; }
    EnvPairs env() const {
        auto env = stub_.env();
        env.emplace_back("GIT_CONFIG_GLOBAL", config_.string());
        env.emplace_back("CONFIG_DIR", (dir_ / "config").string());
        return env;
    }
    Json call(const std::string& command, const Json& args, int exit_code) const {
        auto r = invoke(command, dump_json(args), {}, env());
        EXPECT_EQ(r.exit_code, exit_code) << command << "\n" << r.out << r.err;
        auto parsed = parse_json_strict(r.out);
        return parsed ? *parsed : Json();
    }
    Json clone(const std::string& name, const Json& credentials, int exit_code) const {
        Json args{{"request",
                   {{"url", server_.url("private/locked.git")},
                    {"parent", dir_.path().string()},
                    {"name", name}}},
                  {"operationId", "c"}};
        if (!credentials.is_null()) args["credentials"] = credentials;
        return call("clone_repository", args, exit_code);
    }
    static Json credentials(bool save, const std::string& password = GitHttpServer::kPassword) {
        return {{"username", GitHttpServer::kUser}, {"password", password}, {"save", save}};
    }

    GitHttpServer server_;
    GitStub stub_;
    TempDir dir_;
    fs::path config_;
};

TEST_F(ProtectedRemote, CredentialsAreNeededAndTravelOnlyInTheirChild) {
    const Json auth_required{{"code", "authRequired"},
                             {"message", "le dépôt distant demande des identifiants"}};
    EXPECT_EQ(clone("none", nullptr, 1), auth_required);
    EXPECT_EQ(clone("wrong", credentials(false, "nope"), 1), auth_required);
    EXPECT_FALSE(fs::exists(dir_ / "none"));
    EXPECT_FALSE(fs::exists(dir_ / "wrong"));

    const auto summary = clone("good", credentials(false), 0);
    EXPECT_EQ(summary["path"], (dir_ / "good").string());
    EXPECT_TRUE(fs::exists(dir_ / "good" / ".git"));

    const auto runs = stub_.runs();
    int carrying = 0;
    for (const auto& run : runs) {
        for (const auto& arg : run.argv)
            EXPECT_EQ(arg.find(GitHttpServer::kPassword), std::string::npos) << arg;
        const bool with_helper =
            std::find(run.argv.begin(), run.argv.end(), "credential.helper=") != run.argv.end();
        EXPECT_EQ(run.env.contains("ASKPASS_USERNAME"), with_helper);
        EXPECT_EQ(run.env.contains("ASKPASS_PASSWORD"), with_helper);
        if (with_helper) ++carrying;
    }
    EXPECT_EQ(carrying, 2);  // the wrong and the good clone; summaries and checks carry nothing
    // Nothing was asked to be saved.
    EXPECT_FALSE(fs::exists(store()));
    EXPECT_TRUE(stub_.runs_with("credential").empty());
}

TEST_F(ProtectedRemote, SavedOnlyAfterSuccessThroughTheUsersHelper) {
    EXPECT_EQ(clone("failed", credentials(true, "nope"), 1)["code"], "authRequired");
    EXPECT_TRUE(stub_.runs_with("credential").empty());
    EXPECT_FALSE(fs::exists(store()));

    const auto repo = dir_ / "saved";
    clone("saved", credentials(true), 0);
    const auto approvals = stub_.runs_with("approve");
    ASSERT_EQ(approvals.size(), 1u);
    // Inside the new repository, without any helper option of ours.
    EXPECT_EQ(approvals[0].argv,
              (std::vector<std::string>{"-c", "core.fsmonitor=false", "-C", repo.string(),
                                        "credential", "approve"}));
    EXPECT_FALSE(approvals[0].env.contains("ASKPASS_PASSWORD"));
    const auto stored = read_file(store());
    EXPECT_EQ(stored, "http://" + std::string(GitHttpServer::kUser) + ":" +
                          GitHttpServer::kPassword + "@127.0.0.1%3a" +
                          std::to_string(server_.port()) + "\n");

    // A fetch reads the URL git would use, then approves it.
    fs::remove(store());
    EXPECT_EQ(
        call("fetch_remotes",
             {{"path", repo.string()}, {"credentials", credentials(true)}, {"operationId", "f"}},
             0),
        nullptr);
    EXPECT_FALSE(stub_.runs_with("--get-url").empty());
    EXPECT_NE(read_file(store()).find(GitHttpServer::kPassword), std::string::npos);

    // A publish push reads the URL of its own remote.
    fs::remove(store());
    git(repo, {"branch", "topic"});
    EXPECT_EQ(call("push_branch",
                   {{"path", repo.string()},
                    {"request", {{"kind", "publish"}, {"remote", "origin"}, {"branch", "topic"}}},
                    {"credentials", credentials(true)},
                    {"operationId", "p"}},
                   0),
              nullptr);
    const auto get_url = stub_.runs_with("get-url");
    ASSERT_EQ(get_url.size(), 1u);
    EXPECT_EQ(std::vector<std::string>(get_url[0].argv.end() - 3, get_url[0].argv.end()),
              (std::vector<std::string>{"remote", "get-url", "origin"}));
    EXPECT_NE(read_file(store()).find(GitHttpServer::kPassword), std::string::npos);
    EXPECT_EQ(git(server_.repositories() / "private/locked.git", {"rev-parse", "topic"}),
              git(repo, {"rev-parse", "topic"}));

    // A failed push with save asked approves nothing.
    fs::remove(store());
    const auto approvals_before = stub_.runs_with("approve").size();
    EXPECT_EQ(call("push_branch",
                   {{"path", repo.string()},
                    {"request", {{"kind", "publish"}, {"remote", "origin"}, {"branch", "topic"}}},
                    {"credentials", credentials(true, "nope")},
                    {"operationId", "p"}},
                   1)["code"],
              "authRequired");
    EXPECT_EQ(stub_.runs_with("approve").size(), approvals_before);
    EXPECT_FALSE(fs::exists(store()));
}

}  // namespace
}  // namespace wrenlock
