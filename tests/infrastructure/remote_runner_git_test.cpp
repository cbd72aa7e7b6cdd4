#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "infrastructure/git_remote.hpp"
#include "support/fixtures.hpp"
#include "support/git_stub.hpp"

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;
using Clock = std::chrono::steady_clock;

// A `git` of the test's own first on PATH: runs `body` as a shell script.
class ScriptedGit {
  public:
    explicit ScriptedGit(const std::string& body) {
        const auto script = dir_ / "git";
        write_file(script, "#!/bin/sh\n" + body);
        ::chmod(script.c_str(), 0755);
        saved_path_ = std::getenv("PATH");
        ::setenv("PATH", (dir_.path().string() + ":" + saved_path_).c_str(), 1);
    }
    ~ScriptedGit() { ::setenv("PATH", saved_path_.c_str(), 1); }
    fs::path file(const std::string& name) const { return dir_ / name; }

  private:
    TempDir dir_;
    std::string saved_path_;
};

struct Recorded {
    std::vector<ProgressReport> progress;
    ProgressCallback callback() {
        return [this](ProgressStage s, std::uint8_t p) { progress.push_back({s, p}); };
    }
};

std::expected<void, GitError> run(const GitArgs& args, std::atomic<bool>& cancel,
                                  Recorded& recorded, const CredentialsDto* credentials = nullptr) {
    const RemoteRunOptions options{cancel, recorded.callback(), credentials};
    return run_remote_command(std::nullopt, args, options);
}

bool process_alive(int pid) {
    // Gone, or only a zombie waiting for a reaper that is not us.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return false;
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST(RemoteRunner, FlagSetBeforeTheStartRunsNothing) {
    ScriptedGit git("touch \"$(dirname \"$0\")/ran\"\n");
    std::atomic<bool> cancel{true};
    Recorded recorded;
    auto result = run({"fetch"}, cancel, recorded);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, GitErrorKind::Cancelled);
    EXPECT_FALSE(fs::exists(git.file("ran")));
}

TEST(RemoteRunner, ProgressLinesGoToTheCallbackAndNeverIntoTheOutput) {
    // Only progress lines, then a failure: the output text stays empty.
    ScriptedGit git(
        "printf 'Receiving objects:  10%% (1/10)\\rReceiving objects:  20%% (2/10)\\r' >&2\n"
        "printf 'remote: Counting objects: 100%% (3/3), done.\\n'\n"
        "exit 1\n");
    std::atomic<bool> cancel{false};
    Recorded recorded;
    auto result = run({"fetch"}, cancel, recorded);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), GitError::message("Git s'est arrêté sans donner de raison"));
    const std::vector<ProgressReport> expected{{ProgressStage::Receiving, 10},
                                               {ProgressStage::Receiving, 20},
                                               {ProgressStage::Counting, 100}};
    // Two streams: only the order within each is fixed.
    ASSERT_EQ(recorded.progress.size(), 3u);
    EXPECT_NE(std::find(recorded.progress.begin(), recorded.progress.end(), expected[2]),
              recorded.progress.end());
    std::erase(recorded.progress, expected[2]);
    EXPECT_EQ(recorded.progress, (std::vector<ProgressReport>{expected[0], expected[1]}));
}

TEST(RemoteRunner, ExitStatusDecidesAndFailuresAreClassified) {
    struct Case {
        const char* script;
        std::optional<GitError> expected;
    };
    const Case cases[] = {
        {"echo 'error: something odd' >&2\nexit 0\n", std::nullopt},
        {"echo ' ! [rejected]        main -> main (fetch first)' >&2\nexit 1\n",
         GitError(GitErrorKind::PushRejected)},
        {"printf 'Cloning into x...\\nfatal: unable to access "
         "'\\''https://ada:pw@host/r/'\\'': Could not resolve host: host\\n' >&2\nexit 128\n",
         GitError(GitErrorKind::RemoteUnreachable,
                  "fatal: unable to access 'https://***@host/r/': Could not resolve host: host")},
        {"printf 'odd \\377 bytes\\n' >&2\nkill -9 $$\n",
         GitError::message("odd \xEF\xBF\xBD bytes")},
    };
    for (const auto& c : cases) {
        ScriptedGit git(c.script);
        std::atomic<bool> cancel{false};
        Recorded recorded;
        auto result = run({"push"}, cancel, recorded);
        if (!c.expected) {
            EXPECT_TRUE(result) << c.script;
        } else {
            ASSERT_FALSE(result) << c.script;
            EXPECT_EQ(result.error(), *c.expected) << c.script;
        }
    }
}

TEST(RemoteRunner, LinesAfterTheExitCountOnlyWithinTheDrain) {
    ScriptedGit git(
        "(sleep 0.2; echo early-line >&2) &\n"
        "(sleep 1.5; echo late-line >&2) &\n"
        "exit 3\n");
    std::atomic<bool> cancel{false};
    Recorded recorded;
    const auto start = Clock::now();
    auto result = run({"fetch"}, cancel, recorded);
    const auto took = Clock::now() - start;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), GitError::message("early-line"));
    EXPECT_LT(took, std::chrono::milliseconds(1200));
}

TEST(RemoteRunner, CancelKillsGitAndWhatItStarted) {
    ScriptedGit git(
        "echo $$ > \"$(dirname \"$0\")/git.pid\"\n"
        "sleep 60 &\n"
        "echo $! > \"$(dirname \"$0\")/child.pid\"\n"
        "wait\n");
    std::atomic<bool> cancel{false};
    Recorded recorded;
    Clock::time_point cancelled_at;
    std::thread canceller([&] {
        while (!fs::exists(git.file("child.pid")) || read_file(git.file("child.pid")).empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancelled_at = Clock::now();
        cancel.store(true);
    });
    auto result = run({"fetch"}, cancel, recorded);
    const auto ended_at = Clock::now();
    canceller.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, GitErrorKind::Cancelled);
    // The flag is looked at every 20 ms; the rest of the margin is for a loaded machine.
    EXPECT_LT(ended_at - cancelled_at, std::chrono::milliseconds(250));
    const int git_pid = std::stoi(read_file(git.file("git.pid")));
    const int child_pid = std::stoi(read_file(git.file("child.pid")));
    // git itself has been reaped: not even a zombie is left.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(git_pid)));
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (process_alive(child_pid) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(process_alive(child_pid));
}

// The command line with the real git, through a recording stub.
class RemoteRunnerCommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_path_ = std::getenv("PATH");
        for (const auto& [name, value] : stub_.env()) ::setenv(name.c_str(), value.c_str(), 1);
        origin_ = make_bare_repo(2);
        local_ = std::make_unique<TestRepo>();
        local_->git({"remote", "add", "origin", "file://" + origin_->str()});
    }
    void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

    GitStub stub_;
    std::string saved_path_;
    std::unique_ptr<TestRepo> origin_;
    std::unique_ptr<TestRepo> local_;
};

TEST_F(RemoteRunnerCommandLine, CredentialsTravelOnlyInTheChildsEnvironment) {
    const CredentialsDto credentials{"ada", "pa$$ 'word\"", false};
    std::atomic<bool> cancel{false};
    Recorded recorded;
    for (const CredentialsDto* given :
         {&credentials, static_cast<const CredentialsDto*>(nullptr)}) {
        const RemoteRunOptions options{cancel, recorded.callback(), given};
        ASSERT_TRUE(run_remote_command(local_->str(), fetch_arguments(), options));
    }
    const auto runs = stub_.runs_with("fetch");
    ASSERT_EQ(runs.size(), 2u);
    const std::vector<std::string> with{
        "-c",
        "core.fsmonitor=false",
        "-C",
        local_->str(),
        "-c",
        "protocol.ext.allow=never",
        "-c",
        "protocol.fd.allow=never",
        "-c",
        "credential.helper=",
        "-c",
        "credential.helper=!f() { test \"$1\" = get && printf 'username=%s\\npassword=%s\\n' "
        "\"$ASKPASS_USERNAME\" \"$ASKPASS_PASSWORD\"; }; f",
        "fetch",
        "--all",
        "--prune",
        "--progress"};
    EXPECT_EQ(runs[0].argv, with);
    EXPECT_EQ(with[11].size(), 125u);
    EXPECT_EQ(runs[0].env.at("ASKPASS_USERNAME"), "ada");
    EXPECT_EQ(runs[0].env.at("ASKPASS_PASSWORD"), credentials.password);
    EXPECT_EQ(runs[0].env.at("GIT_TERMINAL_PROMPT"), "0");

    auto without = with;
    without.erase(without.begin() + 8, without.begin() + 12);
    EXPECT_EQ(runs[1].argv, without);
    EXPECT_FALSE(runs[1].env.contains("ASKPASS_USERNAME"));
    EXPECT_FALSE(runs[1].env.contains("ASKPASS_PASSWORD"));
}

}  // namespace
}  // namespace wrenlock
