/*
 * Runs the lfs_status, lfs_track, lfs_untrack and lfs_pull commands on real repositories and
 * checks both the JSON answer and the git command lines behind it. GitStub.env() and
 * WithoutLfs.env() produce the environment that call() hands to the command: the first records
 * git's runs while the real work still gets done, the second hides git-lfs. top_level_runs() cuts
 * the record down to the runs aimed at the tested repository, so their order can be compared as a
 * list. The last test needs a cancel to arrive in the middle of a pull, so it runs the application
 * inside this process, with a git script that waits.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "application/remote_service.hpp"
#include "commands/application.hpp"
#include "core/app_error.hpp"
#include "core/json.hpp"
#include "support/fixtures.hpp"
#include "support/git_stub.hpp"

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;

// Compared as a whole with the "message" field, so a change to the command's wording has to be
// made here too.
constexpr const char* kLfsMissing = "Git LFS n'est pas installé sur cette machine.";

// Builds the expected answer from the error code through the application's own conversion, so
// these tests fix which error comes back and not how it is worded.
Json error(ErrorCode code) {
    return serialize_command_error(into_command_error(code));
}

// A wrong exit code is reported together with the output, but the test goes on. Output that is not
// strict JSON comes back as a null Json.
Json call(const std::string& command, const Json& args, int exit_code, const EnvPairs& env = {}) {
    auto r = invoke(command, dump_json(args), {}, env);
    EXPECT_EQ(r.exit_code, exit_code) << command << " " << dump_json(args) << "\n"
                                      << r.out << r.err;
    auto parsed = parse_json_strict(r.out);
    return parsed ? *parsed : Json();
}

// Asks the shell with the PATH of this process, so it has to be called before a test puts its own
// git in front. The loop drops the newline that "command -v" prints.
std::string real_git() {
    auto path = run_command({"sh", "-c", "command -v git"}).out;
    while (!path.empty() && path.back() == '\n') path.pop_back();
    // Empty when the shell finds no git.
    return path;
}

// A PATH on which git is found and git-lfs is not.
class WithoutLfs {
  public:
    // git looks for "git lfs" as a git-lfs program in its own program directory and on PATH; this
    // directory holds nothing but the link to git.
    WithoutLfs() { fs::create_symlink(real_git(), dir_ / "git"); }
    // The directory is the whole of PATH, not a prefix: with the old entries behind it git-lfs
    // could still be found. It exists as long as this object, which must outlive the commands that
    // use it.
    EnvPairs env() const { return {{"PATH", dir_.path().string()}}; }

  private:
    TempDir dir_;
};

// git's arguments from the sub-command on, after the fixed "-c core.fsmonitor=false -C path".
std::vector<std::string> subcommand(const GitStub::Run& run) {
    // Whole arguments are compared, so "filter.lfs.clean" does not count as "lfs" and a config run
    // falls through to the second search. A run ending in "-C", path, "lfs", "pull" gives {"lfs",
    // "pull"}; a run with neither word gives an empty list.
    auto it = std::find(run.argv.begin(), run.argv.end(), "lfs");
    if (it == run.argv.end()) it = std::find(run.argv.begin(), run.argv.end(), "config");
    return {it, run.argv.end()};
}

// Keeps the recorded order, which the tests rely on to show that one step came before another. The
// path is compared as text, so pass the same str() that the command was given.
std::vector<std::vector<std::string>> top_level_runs(const GitStub& stub, const std::string& repo) {
    std::vector<std::vector<std::string>> out;
    for (const auto& run : stub.runs()) {
        // git-lfs starts git children of its own; only ours carry "-C repo".
        const auto c = std::find(run.argv.begin(), run.argv.end(), "-C");
        // The second test keeps the third from reading past the end when "-C" is the last
        // argument.
        if (c != run.argv.end() && c + 1 != run.argv.end() && *(c + 1) == repo)
            out.push_back(subcommand(run));
    }
    return out;
}

// GoogleTest builds a new fixture for each test, so each starts with its own repository and no
// patterns left by another.
class LfsPatternsCommands : public ::testing::Test {
  protected:
    // Expects exit code 0 even where git-lfs is missing: for this command that is an answer, not
    // an error.
    Json status(const EnvPairs& env = {}) const {
        return call("lfs_status", {{"path", repo_.str()}}, 0, env);
    }
    // Passes the pattern on as it stands, so any trimming seen in the results was done by the
    // command.
    Json track(const char* command, const std::string& pattern, int exit_code,
               const EnvPairs& env = {}) const {
        return call(command, {{"path", repo_.str()}, {"pattern", pattern}}, exit_code, env);
    }
    // The patterns are compared as a JSON array, so order and duplicates count.
    Json status_of(bool installed, std::vector<std::string> patterns) const {
        return Json{{"installed", installed}, {"patterns", patterns}};
    }

    TestRepo repo_;
};

// With no pattern to report, "installed" is false even on a machine that has git-lfs, because the
// question is never put to git.
TEST_F(LfsPatternsCommands, StatusAsksGitOnlyWhenThereIsAPattern) {
    GitStub stub;
    EXPECT_EQ(status(stub.env()), status_of(false, {}));
    // None of these three lines is an LFS pattern: the first sets no filter, the second sets only
    // diff, the third is a comment.
    repo_.write(".gitattributes", "*.txt text eol=lf\n*.psd diff=lfs\n# *.bin filter=lfs\n");
    EXPECT_EQ(status(stub.env()), status_of(false, {}));
    // Not UTF-8: read as empty.
    repo_.write(".gitattributes", "\xff\xfe*.bin filter=lfs\n");
    EXPECT_EQ(status(stub.env()), status_of(false, {}));
    // A link to a device is no file to read.
    fs::remove(repo_.path() / ".gitattributes");
    // /dev/zero never reaches an end, so a command that opened it and read on would not return.
    fs::create_symlink("/dev/zero", repo_.path() / ".gitattributes");
    EXPECT_EQ(status(stub.env()), status_of(false, {}));
    // Covers all four status calls above: no file, no LFS line, bad encoding and a device.
    EXPECT_TRUE(stub.runs().empty());

    // The link has to go first, or the write would follow it to the device.
    fs::remove(repo_.path() / ".gitattributes");
    // Checks three things at once: the \r of a Windows line ending is not kept in the pattern,
    // [[:space:]] is turned back into a blank, and a pattern listed twice is reported twice.
    repo_.write(".gitattributes",
                "*.psd filter=lfs diff=lfs merge=lfs -text\r\n"
                "my[[:space:]]file.bin filter=lfs\r\n"
                "*.psd filter=lfs\r\n");
    EXPECT_EQ(status(stub.env()), status_of(true, {"*.psd", "my file.bin", "*.psd"}));
    const auto runs = stub.runs();
    ASSERT_EQ(runs.size(), 1u);
    // Only the last two arguments are compared, since fixed options come before them.
    EXPECT_EQ(std::vector<std::string>(runs[0].argv.end() - 2, runs[0].argv.end()),
              (std::vector<std::string>{"lfs", "version"}));
    // Whether git-lfs is installed does not depend on the repository, so none is named.
    EXPECT_EQ(std::find(runs[0].argv.begin(), runs[0].argv.end(), "-C"), runs[0].argv.end());

    // The patterns come from the attributes file and are listed even when git-lfs cannot be found.
    WithoutLfs no_lfs;
    EXPECT_EQ(status(no_lfs.env()), status_of(false, {"*.psd", "my file.bin", "*.psd"}));
    EXPECT_EQ(call("lfs_status", {{"path", " \t"}}, 1), error(ErrorCode::InvalidPath));
}

// The first track finds no filter.lfs.clean and installs the filter, the second finds it and skips
// that step, and untrack does not even look.
TEST_F(LfsPatternsCommands, TrackInstallsTheFilterFirstAndUntrackNever) {
    {
        // Each step has a stub of its own, so its list holds the runs of that step alone.
        GitStub stub;
        // The blanks around the pattern are gone by the time it reaches git, as the last run below
        // shows. Success is answered with JSON null.
        EXPECT_EQ(track("lfs_track", "  *.psd  ", 0, stub.env()), nullptr);
        EXPECT_EQ(
            top_level_runs(stub, repo_.str()),
            (std::vector<std::vector<std::string>>{{"config", "--get", "filter.lfs.clean"},
                                                   {"lfs", "install", "--local", "--skip-repo"},
                                                   {"lfs", "track", "--", "*.psd"}}));
    }
    EXPECT_EQ(repo_.git({"config", "--get", "filter.lfs.clean"}), "git-lfs clean -- %f\n");
    EXPECT_EQ(status(), status_of(true, {"*.psd"}));
    {
        GitStub stub;
        // The blank inside the pattern must survive: it travels as one argument, and the status
        // below reads it back as a blank.
        EXPECT_EQ(track("lfs_track", "big files/*.bin", 0, stub.env()), nullptr);
        EXPECT_EQ(
            top_level_runs(stub, repo_.str()),
            (std::vector<std::vector<std::string>>{{"config", "--get", "filter.lfs.clean"},
                                                   {"lfs", "track", "--", "big files/*.bin"}}));
    }
    EXPECT_EQ(status(), status_of(true, {"*.psd", "big files/*.bin"}));

    // With the filter gone, an untrack that checked for it would show a config or install run in
    // the list below.
    repo_.git({"config", "--unset", "filter.lfs.clean"});
    {
        GitStub stub;
        EXPECT_EQ(track("lfs_untrack", " *.psd", 0, stub.env()), nullptr);
        EXPECT_EQ(top_level_runs(stub, repo_.str()),
                  (std::vector<std::vector<std::string>>{{"lfs", "untrack", "--", "*.psd"}}));
    }
    EXPECT_EQ(status(), status_of(true, {"big files/*.bin"}));
}

// git-lfs would append through a link to wherever it points, outside the repository.
TEST_F(LfsPatternsCommands, TrackAndUntrackRefuseAnAttributesFileThatIsNoRegularFile) {
    // Stands for a file of the user's elsewhere, which must come out of the test unchanged.
    TempDir outside;
    const auto target = outside / "attributes";
    write_file(target, "*.bin filter=lfs diff=lfs merge=lfs -text\n");
    const auto link = repo_.path() / ".gitattributes";
    const Json refused{
        {"code", "git"},
        {"message",
         "Le fichier .gitattributes du dépôt n'est pas un fichier ordinaire (un lien "
         "symbolique, par exemple) : il n'est pas modifié."}};
    // A link to a file, a link to nothing and a directory. The second matters because an exists()
    // check follows links and would take it for a missing file.
    const std::function<void()> entries[] = {
        [&] { fs::create_symlink(target, link); },
        [&] { fs::create_symlink(outside / "missing", link); },
        [&] { fs::create_directory(link); },
    };
    for (const auto& make : entries) {
        // Clears what the previous round made; remove_all deletes a link itself and leaves its
        // target alone.
        fs::remove_all(link);
        make();
        GitStub stub;
        EXPECT_EQ(track("lfs_track", "*.psd", 1, stub.env()), refused);
        EXPECT_EQ(track("lfs_untrack", "*.bin", 1, stub.env()), refused);
        // The refusal comes before the filter check too, so not even a config run is seen.
        EXPECT_TRUE(top_level_runs(stub, repo_.str()).empty());
    }
    EXPECT_EQ(read_file(target), "*.bin filter=lfs diff=lfs merge=lfs -text\n");
    // Writing through the dangling link would have created this file.
    EXPECT_FALSE(fs::exists(outside / "missing"));
}

// Where both arguments are bad the pattern's error is the one returned; the path's error shows
// only with a good pattern.
TEST_F(LfsPatternsCommands, PatternIsCheckedBeforeThePath) {
    struct Case {
        const char* command;
        Json args;
        ErrorCode code;
    };
    // " #x" is refused although it starts with a blank, so the check looks at the trimmed pattern;
    // "   " trims to nothing and is refused as well.
    const Case cases[] = {
        {"lfs_track", {{"path", ""}, {"pattern", " #x"}}, ErrorCode::InvalidPattern},
        {"lfs_track", {{"path", ""}, {"pattern", "-x"}}, ErrorCode::InvalidPattern},
        {"lfs_track", {{"path", ""}, {"pattern", "   "}}, ErrorCode::InvalidPattern},
        {"lfs_track", {{"path", " "}, {"pattern", "*.psd"}}, ErrorCode::InvalidPath},
        {"lfs_untrack", {{"path", ""}, {"pattern", "a\nb"}}, ErrorCode::InvalidPattern},
        {"lfs_untrack", {{"path", "  "}, {"pattern", "*.psd"}}, ErrorCode::InvalidPath},
    };
    GitStub stub;
    for (const auto& c : cases)
        EXPECT_EQ(call(c.command, c.args, 1, stub.env()), error(c.code)) << dump_json(c.args);
    EXPECT_TRUE(stub.runs().empty());
}

TEST_F(LfsPatternsCommands, MissingLfsIsNamedInFrench) {
    WithoutLfs no_lfs;
    const Json missing{{"code", "git"}, {"message", kLfsMissing}};
    // Here the filter is not configured, so track already fails while installing it; untrack has
    // no such step and fails on its own run.
    EXPECT_EQ(track("lfs_track", "*.psd", 1, no_lfs.env()), missing);
    EXPECT_EQ(track("lfs_untrack", "*.psd", 1, no_lfs.env()), missing);
    // With the filter configured, track fails on its own run the same way.
    repo_.git({"config", "filter.lfs.clean", "git-lfs clean -- %f"});
    EXPECT_EQ(track("lfs_track", "*.psd", 1, no_lfs.env()), missing);
    // Other failures keep git's text.
    TempDir plain;
    // The directory is no repository, so git-lfs itself fails. Only the code is compared, as the
    // message is the tool's own text.
    EXPECT_EQ(
        call("lfs_untrack", {{"path", plain.path().string()}, {"pattern", "*.psd"}}, 1)["code"],
        "git");
}

// A bare origin holding one LFS object, reached over file://, and a clone holding only the
// pointer, with no LFS filter in its configuration.
class LfsPull : public ::testing::Test {
  protected:
    // Each ASSERT here guards a precondition: when one fails, GoogleTest skips the test body
    // instead of running it on a wrong setup.
    void SetUp() override {
        TestRepo source;
        // Installed without --skip-repo, so the pre-push hook is there too; that hook uploads the
        // LFS object during the push below.
        source.git({"lfs", "install", "--local"});
        source.git({"lfs", "track", "*.bin"});
        source.write("big.bin", content_);
        source.commit_all("lfs object");
        source.git({"push", "-q", url(), "main"});
        // git clone refuses a directory that is not empty, so the fixture's own one is removed
        // first.
        fs::remove_all(clone_.path());
        // The variable keeps git-lfs from fetching the content during the clone, even on a machine
        // whose global configuration has the filter.
        run_command({"git", "clone", "-q", url(), clone_.str()}, std::nullopt,
                    {{"GIT_LFS_SKIP_SMUDGE", "1"}});
        ASSERT_TRUE(clone_.read("big.bin").starts_with("version https://git-lfs"));
        // config --get fails when the key is set nowhere; otherwise the pull under test would find
        // a filter and skip the install.
        ASSERT_NE(clone_.git_result({"config", "--get", "filter.lfs.clean"}).exit_code, 0);
    }
    std::string url() const { return "file://" + origin_.str(); }
    // Leaves "credentials" out altogether when none are given. The operation id is fixed, and the
    // cancel test looks for the same one.
    Json pull(int exit_code, const EnvPairs& env = {}, const Json& credentials = nullptr) const {
        Json args{{"path", clone_.str()}};
        if (!credentials.is_null()) args["credentials"] = credentials;
        args["operationId"] = "lfs";
        return call("lfs_pull", args, exit_code, env);
    }

    const std::string content_ = "large binary content\n";
    TestRepo origin_{true, true};
    TestRepo clone_{false};
};

// The first pull checks, installs and pulls; the second finds the filter in place and needs only
// two runs.
TEST_F(LfsPull, InstallsTheFilterThenPullsTheObjects) {
    {
        GitStub stub;
        EXPECT_EQ(pull(0, stub.env()), nullptr);
        const auto runs = top_level_runs(stub, clone_.str());
        ASSERT_EQ(runs.size(), 3u);
        EXPECT_EQ(runs[0], (std::vector<std::string>{"config", "--get", "filter.lfs.clean"}));
        EXPECT_EQ(runs[1], (std::vector<std::string>{"lfs", "install", "--local", "--skip-repo"}));
        EXPECT_EQ(runs[2], (std::vector<std::string>{"lfs", "pull"}));
        // The pull went through the network runner.
        const auto pulls = stub.runs_with("pull");
        ASSERT_FALSE(pulls.empty());
        // This setting marks the network runner's command line, so finding it shows which runner
        // was used.
        EXPECT_NE(std::find(pulls[0].argv.begin(), pulls[0].argv.end(), "protocol.fd.allow=never"),
                  pulls[0].argv.end());
    }
    EXPECT_EQ(clone_.read("big.bin"), content_);

    fs::remove(clone_.path() / "big.bin");
    // The filter is configured by now, so this checkout goes through it.
    clone_.git({"checkout", "--", "big.bin"});
    GitStub stub;
    EXPECT_EQ(pull(0, stub.env(), {{"username", "ada"}, {"password", "secret"}, {"save", true}}),
              nullptr);
    const auto runs = top_level_runs(stub, clone_.str());
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1], (std::vector<std::string>{"lfs", "pull"}));
    // Even with "save" true no credential is handed to git to store, and the remote's address is
    // not looked up.
    EXPECT_TRUE(stub.runs_with("approve").empty());
    EXPECT_TRUE(stub.runs_with("get-url").empty());
    EXPECT_EQ(clone_.read("big.bin"), content_);
}

TEST_F(LfsPull, RefusalsAndAMissingLfs) {
    GitStub stub;
    EXPECT_EQ(call("lfs_pull", {{"path", "  "}, {"operationId", "lfs"}}, 1, stub.env()),
              error(ErrorCode::InvalidPath));
    // A line break inside the password is refused before git is started; git's credential format
    // is line based and cannot carry one.
    EXPECT_EQ(pull(1, stub.env(), {{"username", "ada"}, {"password", "a\nb"}, {"save", false}}),
              error(ErrorCode::AuthRequired));
    EXPECT_TRUE(stub.runs().empty());

    // The install's failure is the answer: a pull without git-lfs would say something else.
    WithoutLfs no_lfs;
    // The config check needs git alone and passes, so the install is the first step to notice that
    // git-lfs is missing.
    EXPECT_EQ(pull(1, no_lfs.env()), (Json{{"code", "git"}, {"message", kLfsMissing}}));
    EXPECT_TRUE(clone_.read("big.bin").starts_with("version https://git-lfs"));
}

// Drops each event, for a test that looks only at the answer of the command.
class NoEvents : public EventSink {
  public:
    void emit(std::string_view, const Json&) override {}
};

// Sets a variable of this process for one scope.
class ScopedEnv {
  public:
    // The old value is copied, because setenv may invalidate the pointer from getenv. The name is
    // kept as a pointer and must outlive the object; a literal does.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that was not set before is removed again, not left as an empty string.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// A cancel sent while the filter is being checked stops the command before the pull starts.
TEST_F(LfsPull, CancelDuringTheFilterCheckStartsNoPull) {
    // Two files hold the threads in step: the script creates "entered" once the filter check has
    // begun and then waits for "release", which the test writes after its cancel.
    TempDir stub;
    fs::create_directories(stub / "bin");
    const auto log = stub / "runs.log";
    const auto entered = stub / "entered";
    const auto release = stub / "release";
    // Logs its arguments, waits at most 600 times 0.05 s, about 30 s, and then becomes the real
    // git. That path must be found before PATH changes below, or the script would start itself
    // again.
    write_file(stub / "bin" / "git",
               "#!/bin/sh\n"
               "printf '%s\\n' \"$*\" >> '" +
                   log.string() +
                   "'\n"
                   "case \"$*\" in *filter.lfs.clean*)\n"
                   "  : > '" +
                   entered.string() +
                   "'\n"
                   "  n=0; while [ ! -e '" +
                   release.string() +
                   "' ] && [ $n -lt 600 ]; do\n"
                   "    sleep 0.05; n=$((n+1)); done;;\n"
                   "esac\n"
                   "exec '" +
                   real_git() + "' \"$@\"\n");
    ::chmod((stub / "bin" / "git").c_str(), 0755);
    // Declared before the application, so it is destroyed after it and PATH stays in place for the
    // application's whole life.
    ScopedEnv path("PATH", (stub / "bin").string() + ":" + std::getenv("PATH"));

    // The pull and the cancel have to meet in one running application, which separate calls of
    // call() do not offer.
    auto app = Application::create(Environment{}, std::make_shared<NoEvents>());
    auto& table = app->table();
    std::promise<CallAnswer> answer;
    ASSERT_TRUE(table.dispatch("lfs_pull", Json{{"path", clone_.str()}, {"operationId", "lfs"}},
                               [&](CallAnswer a) { answer.set_value(std::move(a)); }));
    // Waits up to 600 times 10 ms, 6 s, for the script to report that it is running.
    for (int i = 0; i < 600 && !fs::exists(entered); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(entered));
    auto* remotes = table.services().get<RemoteService>();
    ASSERT_NE(remotes, nullptr);
    // The operation must be registered already during the check, otherwise the cancel would have
    // nothing to find.
    EXPECT_TRUE(remotes->is_registered("lfs"));
    EXPECT_EQ(table.call("cancel_remote", Json{{"operationId", "lfs"}}).kind,
              CallAnswer::Kind::Resolved);
    // Only now may the check finish, so the cancel is certain to have come first.
    write_file(release, "");

    auto done = answer.get_future();
    // The limit turns a command that never answers into a failed test instead of a hang.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto result = done.get();
    EXPECT_EQ(result.kind, CallAnswer::Kind::Failed);
    EXPECT_EQ(result.value, error(ErrorCode::Cancelled));
    EXPECT_FALSE(remotes->is_registered("lfs"));
    const auto runs = read_file(log);
    // The install still runs after the cancel; what the cancel prevents is the pull that would
    // follow.
    EXPECT_NE(runs.find("lfs install --local --skip-repo"), std::string::npos) << runs;
    EXPECT_EQ(runs.find("lfs pull"), std::string::npos) << runs;
    EXPECT_TRUE(clone_.read("big.bin").starts_with("version https://git-lfs"));
}

}  // namespace
}  // namespace wrenlock
