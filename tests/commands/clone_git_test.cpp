/*
 * Runs the clone_repository command as a separate process with a git stub in its environment, then
 * checks what it answers, what it leaves on disk and which git runs were recorded. The fixture
 * gives each test its own source repository, configuration folder and parent folder; request()
 * builds the JSON, and clone() sends it and returns the parsed answer. The tests compare that
 * answer with the destination folder, with workspace.json and with the stub's record, which covers
 * a run because env() passes the stub's variables to it.
 */
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "support/fixtures.hpp"
#include "support/git_stub.hpp"

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;

class Clone : public ::testing::Test {
  protected:
    void SetUp() override { origin_ = make_bare_repo(2); }
    std::string url() const { return "file://" + origin_->str(); }
    // CONFIG_DIR points the command at config_, the same folder where workspace() later looks for
    // workspace.json. Without it the two would not be talking about the same file.
    EnvPairs env() const {
        auto env = stub_.env();
        env.emplace_back("CONFIG_DIR", config_.path().string());
        return env;
    }
    // A null credentials value leaves the key out of the arguments altogether. A wrong exit code
    // is reported with the request and both outputs but does not stop the test, and output that is
    // not JSON comes back as a null Json.
    Json clone(const Json& request, int exit_code, const Json& credentials = nullptr) const {
        Json args{{"request", request}, {"operationId", "c1"}};
        if (!credentials.is_null()) args["credentials"] = credentials;
        auto r = invoke("clone_repository", dump_json(args), {}, env());
        EXPECT_EQ(r.exit_code, exit_code) << dump_json(request) << "\n" << r.out << r.err;
        auto parsed = parse_json_strict(r.out);
        return parsed ? *parsed : Json();
    }
    Json request(const std::string& name) const {
        return {{"url", url()}, {"parent", parent_.path().string()}, {"name", name}};
    }
    Json workspace() const {
        auto parsed = parse_json_strict(read_file(config_ / "workspace.json"));
        return parsed ? *parsed : Json();
    }

    GitStub stub_;
    TempDir config_;
    TempDir parent_;
    std::unique_ptr<TestRepo> origin_;
};

TEST_F(Clone, SuccessAddsTheRepositoryAndAnswersItsSummary) {
    auto req = request("dépôt x.git");
    // The padding has to be gone before git sees the URL: the argv check further down expects
    // plain url().
    req["url"] = "  " + url() + "\t";
    const auto destination = parent_ / "dépôt x.git";
    const auto summary = clone(req, 0, {{"username", "ada"}, {"password", "pw"}, {"save", true}});
    EXPECT_EQ(summary["path"], destination.string());
    EXPECT_EQ(summary["state"]["kind"], "available");
    EXPECT_EQ(summary["state"]["branch"], "main");
    EXPECT_EQ(workspace()["repositories"], Json::array({destination.string()}));
    EXPECT_EQ(git(destination, {"rev-parse", "HEAD"}), git(origin_->path(), {"rev-parse", "main"}));

    const auto runs = stub_.runs_with("clone");
    ASSERT_EQ(runs.size(), 1u);
    const auto& argv = runs[0].argv;
    // Entries 2 and 3 of the recorded argv must be -C and the parent folder, so git starts in the
    // parent and not in the test's own directory.
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 2, argv.begin() + 4),
              (std::vector<std::string>{"-C", parent_.path().string()}));
    // The -- before the URL ends git's options, so neither the URL nor the destination can be read
    // as one.
    EXPECT_EQ(std::vector<std::string>(argv.end() - 5, argv.end()),
              (std::vector<std::string>{"clone", "--progress", "--", url(), destination.string()}));
    // Approved inside the new repository, against the trimmed URL (checked by git's own
    // credential code: the stub records only that it ran there).
    const auto approvals = stub_.runs_with("approve");
    ASSERT_EQ(approvals.size(), 1u);
    EXPECT_EQ(approvals[0].argv.at(3), destination.string());
}

TEST_F(Clone, FolderNamesAndParentAreCheckedBeforeAnything) {
    const Json invalid_path{{"code", "invalidPath"}, {"message", "le chemin est invalide"}};
    // Each name breaks a folder rule: empty, parent reference, leading dash, .git in mixed case,
    // trailing dot, trailing space, colon. All seven must give the same error object.
    for (const char* name : {"", "..", "-x", ".GiT", "a.", "a ", "a:b"})
        EXPECT_EQ(clone(request(name), 1), invalid_path) << name;
    auto blank_parent = request("ok");
    blank_parent["parent"] = " \t";
    EXPECT_EQ(clone(blank_parent, 1), invalid_path);
    auto bad_url = request("ok");
    bad_url["url"] = "ext::sh -c touch% /tmp/x";
    EXPECT_EQ(clone(bad_url, 1)["code"], "invalidRemoteUrl");
    // The stub's record spans all nine calls above, so one git run in any of them fails here.
    EXPECT_TRUE(stub_.runs().empty());
}

TEST_F(Clone, MissingParentIsNamedAndGitNeverRuns) {
    auto req = request("x");
    const auto missing = parent_ / "no" / "such";
    req["parent"] = missing.string();
    EXPECT_EQ(clone(req, 1),
              Json({{"code", "git"},
                    {"message", "le dossier " + missing.string() + " est introuvable"}}));
    EXPECT_TRUE(stub_.runs().empty());
    // The refusal must not create the missing parent as a side effect.
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(Clone, ExistingDestinations) {
    // A hidden file is content: refused, left as it was.
    write_file(parent_ / "hidden" / ".keep", "mine");
    EXPECT_EQ(clone(request("hidden"), 1),
              Json({{"code", "directoryNotEmpty"},
                    {"message", "ce dossier contient déjà des fichiers"}}));
    EXPECT_EQ(read_file(parent_ / "hidden" / ".keep"), "mine");

    // An empty folder is used, and removed again when the clone fails.
    fs::create_directories(parent_ / "empty");
    auto failing = request("empty");
    failing["url"] = "file:///no/such/repository";
    EXPECT_EQ(clone(failing, 1)["code"], "remoteUnreachable");
    EXPECT_FALSE(fs::exists(parent_ / "empty"));
    EXPECT_TRUE(stub_.runs_with("approve").empty());

    // The folder has to be made again, since the failed clone above removed it.
    fs::create_directories(parent_ / "empty");
    EXPECT_EQ(clone(request("empty"), 0)["path"], (parent_ / "empty").string());
    EXPECT_TRUE(fs::exists(parent_ / "empty" / ".git"));
}

// Starts the program inside parent_ with the relative parent "base". If the path were applied
// twice, once as git's working directory and again in the destination, the clone would land in
// base/base/rel instead of base/rel.
TEST_F(Clone, RelativeParentIsResolvedOnce) {
    fs::create_directories(parent_ / "base");
    const Json args{{"request", {{"url", url()}, {"parent", "base"}, {"name", "rel"}}},
                    {"operationId", "c"}};
    // The this-> is needed because the local variable hides the method of the same name.
    auto env = this->env();
    auto r = run_command({invoke_path(), "clone_repository", dump_json(args)}, parent_.path(), env);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(parent_ / "base" / "rel" / ".git"));
    EXPECT_FALSE(fs::exists(parent_ / "base" / "base"));
    EXPECT_EQ(parse_json_strict(r.out).value()["path"], (parent_ / "base" / "rel").string());
}

}  // namespace
}  // namespace wrenlock
