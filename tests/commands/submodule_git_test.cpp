#include <gtest/gtest.h>

#include "core/app_error.hpp"
#include "core/json.hpp"
#include "support/fixtures.hpp"
#include "support/git_stub.hpp"

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;

Json error(ErrorCode code) {
    return serialize_command_error(into_command_error(code));
}

Json call(const std::string& command, const Json& args, int exit_code, const EnvPairs& env = {}) {
    auto r = invoke(command, dump_json(args), {}, env);
    EXPECT_EQ(r.exit_code, exit_code) << command << " " << dump_json(args) << "\n"
                                      << r.out << r.err;
    auto parsed = parse_json_strict(r.out);
    return parsed ? *parsed : Json();
}

// The arguments of the one network run after the runner's protocol limits.
std::vector<std::string> network_arguments(const GitStub& stub) {
    const auto runs = stub.runs_with("--literal-pathspecs");
    EXPECT_EQ(runs.size(), 1u);
    if (runs.empty()) return {};
    const auto& argv = runs[0].argv;
    const auto limit = std::find(argv.begin(), argv.end(), "protocol.fd.allow=never");
    if (limit == argv.end()) return {};
    return {limit + 1, argv.end()};
}

std::vector<std::string> update_arguments(const std::string& submodule) {
    return {"--literal-pathspecs", "submodule",  "update", "--init",
            "--recursive",         "--progress", "--",     submodule};
}

// A repository with the submodules "lib/core" (which has a submodule of its own, "inner") and
// "with space", and a clone of it whose submodules are not initialised.
class Submodules : public ::testing::Test {
  protected:
    void SetUp() override {
        inner_ = make_linear_repo(1);
        core_ = make_linear_repo(1);
        core_->git({"submodule", "add", "-q", inner_->str(), "inner"});
        core_->commit_all("inner");
        super_ = make_linear_repo(1);
        super_->git({"submodule", "add", "-q", core_->str(), "lib/core"});
        super_->git({"submodule", "add", "-q", core_->str(), "with space"});
        super_->commit_all("submodules");
        fs::remove_all(clone_.path());
        run_command({"git", "clone", "-q", super_->str(), clone_.str()});
    }
    std::string core_head() const { return core_->rev("HEAD"); }
    Json update(const std::string& submodule, int exit_code, const EnvPairs& env = {},
                const Json& credentials = nullptr) const {
        Json args{{"path", clone_.str()}, {"submodule", submodule}};
        if (!credentials.is_null()) args["credentials"] = credentials;
        args["operationId"] = "op";
        return call("update_submodule", args, exit_code, env);
    }

    std::unique_ptr<TestRepo> inner_, core_, super_;
    TestRepo clone_{false};
};

TEST_F(Submodules, ListsTopLevelSubmodulesWithTheirState) {
    const auto id = core_head().substr(0, 7);
    EXPECT_EQ(
        call("submodules", {{"path", clone_.str()}}, 0),
        Json::array({{{"path", "lib/core"}, {"shortId", id}, {"state", "notInitialized"}},
                     {{"path", "with space"}, {"shortId", id}, {"state", "notInitialized"}}}));

    // Initialised submodules get a description from git, which is not part of the path.
    EXPECT_EQ(update("lib/core", 0), nullptr);
    EXPECT_TRUE(fs::exists(clone_.path() / "lib/core/inner/file.txt"));
    write_file(clone_.path() / "lib/core/extra.txt", "x\n");
    git(clone_.path() / "lib/core", {"add", "extra.txt"});
    git(clone_.path() / "lib/core", {"commit", "-q", "-m", "moved"}, next_commit_dates());
    const auto moved = git(clone_.path() / "lib/core", {"rev-parse", "HEAD"}).substr(0, 7);
    EXPECT_EQ(update("with space", 0), nullptr);
    EXPECT_EQ(call("submodules", {{"path", clone_.str()}}, 0),
              Json::array({{{"path", "lib/core"}, {"shortId", moved}, {"state", "modified"}},
                           {{"path", "with space"}, {"shortId", id}, {"state", "upToDate"}}}));
}

TEST_F(Submodules, NoGitmodulesMeansNoGitRun) {
    GitStub stub;
    EXPECT_EQ(call("submodules", {{"path", core_->str() + "/inner"}}, 0, stub.env()),
              Json::array());
    TempDir plain;  // not even a repository
    EXPECT_EQ(call("submodules", {{"path", plain.path().string()}}, 0, stub.env()), Json::array());
    fs::create_symlink(plain / "nowhere", plain / ".gitmodules");
    EXPECT_EQ(call("submodules", {{"path", plain.path().string()}}, 0, stub.env()), Json::array());
    EXPECT_TRUE(stub.runs().empty());

    // A link to a real file counts: git is asked, and says this is no repository.
    write_file(plain / "modules", "");
    fs::remove(plain / ".gitmodules");
    fs::create_symlink(plain / "modules", plain / ".gitmodules");
    EXPECT_EQ(call("submodules", {{"path", plain.path().string()}}, 1, stub.env()),
              error(ErrorCode::NotRepository));
    EXPECT_EQ(stub.runs_with("status").size(), 1u);
    EXPECT_EQ(call("submodules", {{"path", " "}}, 1), error(ErrorCode::InvalidPath));
}

TEST_F(Submodules, UpdateRunsTheLiteralRecursiveUpdateOfOnePath) {
    GitStub stub;
    EXPECT_EQ(update("with space", 0, stub.env()), nullptr);
    EXPECT_EQ(network_arguments(stub), update_arguments("with space"));
    EXPECT_TRUE(fs::exists(clone_.path() / "with space/inner/file.txt"));
    EXPECT_FALSE(fs::exists(clone_.path() / "lib/core/file.txt"));
}

TEST_F(Submodules, CredentialsAreUsedButNeverStored) {
    GitStub stub;
    EXPECT_EQ(update("lib/core", 0, stub.env(),
                     {{"username", "ada"}, {"password", "secret"}, {"save", true}}),
              nullptr);
    const auto args = network_arguments(stub);
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[0], "-c");
    EXPECT_EQ(args[1], "credential.helper=");
    EXPECT_EQ(std::vector<std::string>(args.end() - 8, args.end()), update_arguments("lib/core"));
    EXPECT_TRUE(stub.runs_with("approve").empty());
    EXPECT_TRUE(stub.runs_with("get-url").empty());
}

TEST_F(Submodules, RefusedPathsStopBeforeAnyRun) {
    GitStub stub;
    for (const char* refused : {"", "/abs/lib", "../outside", "lib/../../x", "lib/.git", ".GIT"})
        EXPECT_EQ(update(refused, 1, stub.env()), error(ErrorCode::InvalidPath)) << refused;
    // The submodule is checked as received, before the repository path.
    EXPECT_EQ(
        call("update_submodule", {{"path", "  "}, {"submodule", "lib/core"}, {"operationId", "op"}},
             1, stub.env()),
        error(ErrorCode::InvalidPath));
    EXPECT_EQ(call("update_submodule",
                   {{"path", clone_.str()},
                    {"submodule", "lib/core"},
                    {"credentials", {{"username", "a\nb"}, {"password", "p"}, {"save", false}}},
                    {"operationId", "op"}},
                   1, stub.env()),
              error(ErrorCode::AuthRequired));
    EXPECT_TRUE(stub.runs().empty());

    // A leading dash is no option: it reaches git after "--", which finds no such path.
    const auto dashed = update("-dash", 1, stub.env());
    EXPECT_EQ(network_arguments(stub), update_arguments("-dash"));
    EXPECT_EQ(dashed["code"], "git");
    EXPECT_NE(dashed["message"].get<std::string>().find("'-dash'"), std::string::npos);
}

}  // namespace
}  // namespace wrenlock
