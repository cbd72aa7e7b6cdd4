#include <gtest/gtest.h>

#include "core/app_error.hpp"
#include "core/json.hpp"
#include "support/fixtures.hpp"
#include "support/git_stub.hpp"

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;

// The CommandError of a variant with its fixed message.
Json error(const char* code) {
    for (std::size_t i = 0; i < kErrorCodeCount; ++i) {
        const auto c = static_cast<ErrorCode>(i);
        if (error_code_text(c) == code) return serialize_command_error(into_command_error(c));
    }
    ADD_FAILURE() << code;
    return Json();
}

class RemoteManagement : public ::testing::Test {
  protected:
    Json call(const std::string& command, const Json& args, int exit_code,
              const EnvPairs& env = {}) const {
        auto r = invoke(command, dump_json(args), {}, env);
        EXPECT_EQ(r.exit_code, exit_code) << command << " " << dump_json(args) << "\n"
                                          << r.out << r.err;
        auto parsed = parse_json_strict(r.out);
        return parsed ? *parsed : Json();
    }
    std::string url_of(const std::string& name) const {
        auto url = repo_.git({"remote", "get-url", name});
        if (!url.empty() && url.back() == '\n') url.pop_back();
        return url;
    }

    TestRepo repo_;
};

// name, then URL, then path; the first refusal ends the command before git starts.
TEST_F(RemoteManagement, CheckOrderOfEveryCommand) {
    struct Case {
        const char* command;
        Json args;
        const char* code;
    };
    const Case cases[] = {
        {"add_remote", {{"path", ""}, {"name", "bad name"}, {"url", "-x"}}, "invalidName"},
        {"add_remote", {{"path", ""}, {"name", ""}, {"url", "-x"}}, "invalidName"},
        {"add_remote", {{"path", ""}, {"name", " origin"}, {"url", "/srv/x"}}, "invalidName"},
        {"add_remote", {{"path", ""}, {"name", "origin"}, {"url", "-x"}}, "invalidRemoteUrl"},
        {"add_remote", {{"path", ""}, {"name", "origin"}, {"url", "   "}}, "invalidRemoteUrl"},
        {"add_remote", {{"path", "  "}, {"name", "origin"}, {"url", " /srv/x "}}, "invalidPath"},
        {"set_remote_url", {{"path", ""}, {"name", "a..b"}, {"url", "-x"}}, "invalidName"},
        {"set_remote_url",
         {{"path", ""}, {"name", "o"}, {"url", " --upload-pack=x"}},
         "invalidRemoteUrl"},
        {"set_remote_url", {{"path", " \t"}, {"name", "o"}, {"url", "https://h/x"}}, "invalidPath"},
        {"remote_url", {{"path", ""}, {"name", "-o"}}, "invalidName"},
        {"remote_url", {{"path", " "}, {"name", "origin"}}, "invalidPath"},
        {"remove_remote", {{"path", ""}, {"name", "HEAD"}}, "invalidName"},
        {"remove_remote", {{"path", "   "}, {"name", "origin"}}, "invalidPath"},
    };
    GitStub stub;
    for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args, 1, stub.env()), error(c.code));
    EXPECT_TRUE(stub.runs().empty());
}

TEST_F(RemoteManagement, AddSetReadAndRemove) {
    const auto path = repo_.str();
    GitStub stub;
    EXPECT_EQ(call("add_remote", {{"path", path}, {"name", "origin"}, {"url", "  /srv/a.git \n"}},
                   0, stub.env()),
              nullptr);
    EXPECT_EQ(url_of("origin"), "/srv/a.git");
    const auto add = stub.runs_with("add");
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(std::vector<std::string>(add[0].argv.end() - 5, add[0].argv.end()),
              (std::vector<std::string>{"remote", "add", "--", "origin", "/srv/a.git"}));

    EXPECT_EQ(call("add_remote", {{"path", path}, {"name", "origin"}, {"url", "/srv/b.git"}}, 1),
              error("alreadyExists"));
    EXPECT_EQ(url_of("origin"), "/srv/a.git");

    EXPECT_EQ(call("set_remote_url",
                   {{"path", path}, {"name", "origin"}, {"url", "\thttps://h.example/b.git  "}}, 0),
              nullptr);
    EXPECT_EQ(url_of("origin"), "https://h.example/b.git");
    EXPECT_EQ(call("remote_url", {{"path", path}, {"name", "origin"}}, 0),
              "https://h.example/b.git");

    EXPECT_EQ(call("remove_remote", {{"path", path}, {"name", "origin"}}, 0), nullptr);
    EXPECT_NE(repo_.git_result({"remote", "get-url", "origin"}).exit_code, 0);
}

TEST_F(RemoteManagement, ReadUrlIsTrimmedAndMayBeEmpty) {
    const auto path = repo_.str();
    repo_.git({"config", "remote.origin.url", " /srv/spaced.git "});
    EXPECT_EQ(call("remote_url", {{"path", path}, {"name", "origin"}}, 0), "/srv/spaced.git");
    repo_.git({"config", "remote.origin.url", ""});
    EXPECT_EQ(call("remote_url", {{"path", path}, {"name", "origin"}}, 0), "");
}

TEST_F(RemoteManagement, GitFailuresKeepGitsTextWithCredentialsMasked) {
    const auto path = repo_.str();
    EXPECT_EQ(call("remote_url", {{"path", path}, {"name", "missing"}}, 1),
              (Json{{"code", "git"}, {"message", "error: No such remote 'missing'"}}));
    EXPECT_EQ(call("remove_remote", {{"path", path}, {"name", "missing"}}, 1),
              (Json{{"code", "git"}, {"message", "error: No such remote: 'missing'"}}));

    // Two URLs under one remote: git refuses to choose and quotes the URL it was given.
    repo_.git({"remote", "add", "origin", "/srv/one.git"});
    repo_.git({"config", "--add", "remote.origin.url", "/srv/two.git"});
    const auto failed = call("set_remote_url",
                             {{"path", path},
                              {"name", "origin"},
                              {"url", "https://ada:hunter2@h.example/team/repo.git"}},
                             1);
    EXPECT_EQ(failed["code"], "git");
    const auto message = failed["message"].get<std::string>();
    EXPECT_NE(message.find("'https://***@h.example/team/repo.git'"), std::string::npos) << message;
    EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;

    TempDir plain;
    EXPECT_EQ(call("remote_url", {{"path", plain.path().string()}, {"name", "origin"}}, 1),
              error("notRepository"));
    EXPECT_EQ(call("add_remote", {{"path", path}, {"name", "other"}, {"url", "/srv/x.git"}}, 1,
                   {{"PATH", plain.path().string()}}),
              error("gitNotInstalled"));
}

}  // namespace
}  // namespace wrenlock
