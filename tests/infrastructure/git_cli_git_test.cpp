/*
 * Tests the functions that start git as a child process and turn its output and exit status into
 * results. Many tests put a shell script named git first on PATH through StubGit; it records what
 * it was given in a folder the test reads afterwards, or prints and exits as the case needs.
 * ScopedEnv changes this process's own environment, which the child inherits, so stubs and
 * variables must be alive while git runs. Other tests run the real git on small repositories.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "infrastructure/git_cli.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {

// gtest finds this by argument-dependent lookup on GitError, so it stands in wrenlock itself and
// not in the unnamed namespace below, where it would not be found.
void PrintTo(const GitError& e, std::ostream* os) {
    *os << "GitError{" << static_cast<int>(e.kind) << ", \"" << e.text << "\"}";
}

namespace {

using fixtures::TempDir;
namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied before setenv runs, because the pointer from getenv may not outlive that change.
        // If there was no old value, the destructor unsets the variable again.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// A `git` script first on PATH. Its body is shell; $OUT is a folder it may write to.
class StubGit {
  public:
    // The path_ initialiser reads dir_, so dir_ must stay declared before it; PATH is then also
    // restored before dir_ is destroyed. /usr/bin and /bin stay on PATH for the tools the scripts
    // use, such as cat and head.
    explicit StubGit(const std::string& body)
        : path_("PATH", (dir_.path() / "bin").string() + ":/usr/bin:/bin") {
        fs::create_directories(dir_.path() / "bin");
        fs::create_directories(out());
        const auto script = dir_.path() / "bin" / "git";
        fixtures::write_file(script, "#!/bin/sh\nOUT='" + out().string() + "'\n" + body + "\n");
        ::chmod(script.c_str(), 0755);
    }
    fs::path out() const { return dir_.path() / "out"; }
    std::string read(const std::string& name) const { return fixtures::read_file(out() / name); }
    // Each invocation's arguments, one NUL-terminated argument after another.
    static constexpr const char* kRecordArgs =
        "printf '%s\\0' \"$@\" >> \"$OUT/args\"; printf '\\n' >> \"$OUT/calls\"";

  private:
    TempDir dir_;
    ScopedEnv path_;
};

std::vector<std::string> split_nul(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < s.size()) {
        const auto end = s.find('\0', start);
        out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::map<std::string, std::string> parse_env(const std::string& dump) {
    std::map<std::string, std::string> env;
    for (const auto& entry : split_nul(dump)) {
        // Split at the first equals sign, so A=b=c gives A with the value b=c.
        const auto eq = entry.find('=');
        env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
    }
    return env;
}

TEST(GitCommand, FixedArgumentsAndEnvironment) {
    StubGit stub(std::string(StubGit::kRecordArgs) + "; env -0 > \"$OUT/env\"");
    // LC_ALL and GIT_EDITOR start with other values, so finding the fixed ones in the child proves
    // that inherited settings are replaced.
    ScopedEnv lc("LC_ALL", "fr_FR.UTF-8");
    ScopedEnv editor("GIT_EDITOR", "vim");
    ScopedEnv kept("WRENLOCK_KEPT", "yes");
    ScopedEnv appimage("APPIMAGE", std::nullopt);
    ScopedEnv preload("LD_PRELOAD", "");
    ScopedEnv libpath("LD_LIBRARY_PATH", "/nonexistent-wrenlock");

    ASSERT_TRUE(run_git("/some/repo path", {"status", "--porcelain"}));
    // Fixed options come first, then -C with the path, which arrives as one argument despite its
    // space, then the caller's arguments. The caller's first argument is therefore $5 in a stub
    // script.
    EXPECT_EQ(split_nul(stub.read("args")),
              (std::vector<std::string>{"-c", "core.fsmonitor=false", "-C", "/some/repo path",
                                        "status", "--porcelain"}));
    const auto env = parse_env(stub.read("env"));
    const std::pair<const char*, const char*> fixed[] = {
        {"LC_ALL", "C"},
        {"LANGUAGE", "C"},
        {"GIT_TERMINAL_PROMPT", "0"},
        {"GIT_OPTIONAL_LOCKS", "0"},
        {"GIT_EDITOR", "true"},
        {"GIT_MERGE_AUTOEDIT", "no"},
    };
    for (const auto& [name, value] : fixed) {
        ASSERT_TRUE(env.contains(name)) << name;
        EXPECT_EQ(env.at(name), value) << name;
    }
    EXPECT_EQ(env.at("WRENLOCK_KEPT"), "yes");
    // Without APPIMAGE the loader variables are inherited like everything else.
    EXPECT_TRUE(env.contains("LD_PRELOAD"));
    EXPECT_EQ(env.at("LD_LIBRARY_PATH"), "/nonexistent-wrenlock");
}

TEST(GitCommand, NoPathMeansNoDashC) {
    StubGit stub(StubGit::kRecordArgs);
    ASSERT_TRUE(run_git(std::nullopt, {"--version"}));
    EXPECT_EQ(split_nul(stub.read("args")),
              (std::vector<std::string>{"-c", "core.fsmonitor=false", "--version"}));
}

TEST(GitCommand, EmptyAppImageRemovesLoaderVariables) {
    StubGit stub("env -0 > \"$OUT/env\"");
    ScopedEnv appimage("APPIMAGE", "");
    ScopedEnv preload("LD_PRELOAD", "");
    ScopedEnv libpath("LD_LIBRARY_PATH", "/nonexistent-wrenlock");
    ScopedEnv other("LD_BIND_NOW", "1");
    ASSERT_TRUE(run_git("/r", {"status"}));
    // With APPIMAGE set, the two loader variables are withheld from git. LD_BIND_NOW passes, so
    // the removal does not cover the whole LD_ prefix.
    const auto env = parse_env(stub.read("env"));
    EXPECT_FALSE(env.contains("LD_PRELOAD"));
    EXPECT_FALSE(env.contains("LD_LIBRARY_PATH"));
    EXPECT_EQ(env.at("LD_BIND_NOW"), "1");
    EXPECT_EQ(env.at("APPIMAGE"), "");
}

TEST(GitCommand, InheritedRepositoryVariablesAreRemoved) {
    StubGit stub("env -0 > \"$OUT/env\"");
    const char* names[] = {"GIT_DIR",
                           "GIT_WORK_TREE",
                           "GIT_INDEX_FILE",
                           "GIT_OBJECT_DIRECTORY",
                           "GIT_ALTERNATE_OBJECT_DIRECTORIES",
                           "GIT_COMMON_DIR",
                           "GIT_NAMESPACE"};
    // ScopedEnv cannot be copied or moved, hence the pointers. The names are distinct, so the
    // order in which they are restored does not matter.
    std::vector<std::unique_ptr<ScopedEnv>> set;
    for (const char* n : names) set.push_back(std::make_unique<ScopedEnv>(n, "/elsewhere"));
    ScopedEnv kept("GIT_AUTHOR_NAME", "Kept");
    ASSERT_TRUE(run_git("/r", {"status"}));
    const auto env = parse_env(stub.read("env"));
    for (const char* n : names) EXPECT_FALSE(env.contains(n)) << n;
    EXPECT_EQ(env.at("GIT_AUTHOR_NAME"), "Kept");
}

TEST(GitCommand, ExplicitEnvironmentOfAnInputRunIsKept) {
    StubGit stub("env -0 > \"$OUT/env\"");
    // The inherited GIT_INDEX_FILE must not reach git but the caller's own must, so removing
    // inherited variables may not touch those passed with the call.
    ScopedEnv dir("GIT_INDEX_FILE", "/inherited");
    ASSERT_TRUE(run_git_with_input("/r", {"apply"}, "",
                                   {{"GIT_INDEX_FILE", "/explicit"}, {"WRENLOCK_X", "1"}}));
    const auto env = parse_env(stub.read("env"));
    EXPECT_EQ(env.at("GIT_INDEX_FILE"), "/explicit");
    EXPECT_EQ(env.at("WRENLOCK_X"), "1");
    EXPECT_EQ(env.at("LC_ALL"), "C");
}

TEST(GitCommand, InheritedGitDirDoesNotRedirectARealRun) {
    auto repo = fixtures::make_linear_repo(1);
    auto other = fixtures::make_linear_repo(2);
    ScopedEnv dir("GIT_DIR", (other->path() / ".git").string());
    ScopedEnv tree("GIT_WORK_TREE", other->str());
    // If GIT_DIR leaked through, git would count the two commits of other instead of the one in
    // repo.
    const auto out = run_git(repo->str(), {"rev-list", "--count", "HEAD"});
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "1\n");
}

TEST(GitCommand, NulInAnArgumentOrVariableIsRefusedBeforeStarting) {
    StubGit stub(StubGit::kRecordArgs);
    // The length is given because a plain literal would end at the NUL. Program arguments are C
    // strings too, so git would see just a.
    const std::string with_nul("a\0b", 3);
    const auto a = run_git("/r", {"log", with_nul});
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().kind, GitErrorKind::Message);
    EXPECT_FALSE(run_git(with_nul, {"status"}));
    EXPECT_FALSE(run_git_bounded("/r", {with_nul}, 10));
    EXPECT_FALSE(run_git_with_input("/r", {"x"}, "", {{"WRENLOCK_X", with_nul}}));
    // An equals sign in a name is refused too: A=B with value c would reach the child as A with
    // value B=c.
    EXPECT_FALSE(run_git_with_input("/r", {"x"}, "", {{"A=B", "c"}}));
    EXPECT_FALSE(fs::exists(stub.out() / "calls"));
}

TEST(GitRunners, GitMissingFromPathIsGitNotInstalled) {
    TempDir empty;
    ScopedEnv path("PATH", empty.path().string());
    EXPECT_EQ(run_git("/r", {"status"}).error(), GitError(GitErrorKind::GitNotInstalled));
    EXPECT_EQ(run_git_ignoring_broken_submodules("/r", {"status"}).error(),
              GitError(GitErrorKind::GitNotInstalled));
    EXPECT_EQ(run_git_bounded("/r", {"diff"}, 100).error(),
              GitError(GitErrorKind::GitNotInstalled));
    EXPECT_EQ(run_git_with_input("/r", {"commit"}, "m").error(),
              GitError(GitErrorKind::GitNotInstalled));
    EXPECT_EQ(into_command_error(map_git_error(run_git("/r", {"status"}).error())),
              (CommandError{"gitNotInstalled", "Git est introuvable sur cette machine"}));
}

TEST(GitRunners, PlainFolderIsNotRepository) {
    TempDir plain;
    EXPECT_EQ(run_git(plain.path().string(), {"status"}).error(),
              GitError(GitErrorKind::NotRepository));
    EXPECT_EQ(run_git_bounded(plain.path().string(), {"log"}, 100).error(),
              GitError(GitErrorKind::NotRepository));
    // git cannot enter a folder that does not exist; this counts as NotRepository as well.
    EXPECT_EQ(run_git(plain.path().string() + "/missing", {"status"}).error(),
              GitError(GitErrorKind::NotRepository));
}

TEST(GitRunners, RunGitDecodesStdoutOnSuccessAndClassifiesStderrOnFailure) {
    // $5 is the caller's first argument. Octal 303 251 is a valid é, while 377 is invalid UTF-8
    // and is decoded to U+FFFD.
    StubGit stub(
        "if [ \"$5\" = ok ]; then printf 'caf\\303\\251 \\377'; printf 'warning: noise' >&2; exit "
        "0; fi\n"
        "printf 'stdout dropped'; printf 'fatal: unable to access https://u:pw@h/x\\n' >&2; exit "
        "128");
    EXPECT_EQ(run_git("/r", {"ok"}).value(), "caf\xC3\xA9 \xEF\xBF\xBD");
    // On failure the error is built from stderr alone: stdout is dropped, the final newline is
    // trimmed, and u:pw before the @ is replaced by three stars.
    EXPECT_EQ(run_git("/r", {"ko"}).error(),
              GitError::message("fatal: unable to access https://***@h/x"));
}

TEST(GitRunners, EndedBySignalIsAFailure) {
    StubGit stub("printf 'partial'; kill -9 $$");
    // A child ended by a signal has not succeeded, so its partial output is not returned. Nothing
    // was on stderr, hence the empty message.
    const auto r = run_git("/r", {"x"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), GitError::message(""));
}

TEST(RunGitBounded, ExactlyTheLimitIsCompleteOneMoreIsTooLarge) {
    auto repo = std::make_unique<fixtures::TestRepo>();
    std::string content(100000, 'x');
    content[4242] = '\n';
    repo->write("big.txt", content);
    repo->commit_all("big");
    const GitArgs args{"cat-file", "blob", "HEAD:big.txt"};
    const auto exact = run_git_bounded(repo->str(), args, content.size());
    ASSERT_TRUE(exact);
    EXPECT_FALSE(exact->too_large);
    EXPECT_EQ(exact->bytes, content);
    // Going over the limit is a result and not an error: too_large is set and no partial bytes are
    // handed out.
    const auto over = run_git_bounded(repo->str(), args, content.size() - 1);
    ASSERT_TRUE(over);
    EXPECT_TRUE(over->too_large);
    EXPECT_TRUE(over->bytes.empty());
    // Raw bytes, not decoded.
    repo->write("bin.dat", std::string("\xFF\x00\xFE", 3));
    repo->commit_all("bin");
    EXPECT_EQ(run_git_bounded(repo->str(), {"cat-file", "blob", "HEAD:bin.dat"}, 3)->bytes,
              std::string("\xFF\x00\xFE", 3));
}

TEST(RunGitBounded, FailureWithinTheLimitIsClassified) {
    // Ten bytes with a limit of 10 do not go over, so the exit status still counts and stderr is
    // classified.
    StubGit stub("head -c 10 /dev/zero; echo 'fatal: not a git repository' >&2; exit 128");
    EXPECT_EQ(run_git_bounded("/r", {"diff"}, 10).error(), GitError(GitErrorKind::NotRepository));
}

TEST(RunGitBounded, PastTheLimitTheChildIsKilledAndReapedEvenIfItWouldFail) {
    // The child writes one byte too many, then would linger and fail.
    StubGit stub(
        "echo $$ > \"$OUT/pid\"; head -c 4097 /dev/zero; echo 'fatal: boom' >&2; exec sleep 30");
    const auto start = std::chrono::steady_clock::now();
    // 4097 bytes pass the limit of 4096 by one, which settles the result whatever the child does
    // next. exec turns the shell into sleep, so the recorded pid stays that of the process to be
    // killed.
    const auto r = run_git_bounded("/r", {"diff"}, 4096);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->too_large);
    // Stopped, not waited for: the sleep would have taken 30 s.
    EXPECT_LT(elapsed, std::chrono::seconds(20));
    const pid_t pid = std::stoi(stub.read("pid"));
    // Reaped: no zombie is left behind, and it is no child of ours any more.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
    int status = 0;
    // A child not yet collected would make waitpid return 0 or its pid, not -1.
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(RunGitBounded, LargeOutputPastTheLimitStopsEarly) {
    StubGit stub("exec head -c 50000000 /dev/zero");
    const auto r = run_git_bounded("/r", {"diff"}, 1 << 20);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->too_large);
}

TEST(GitRunners, StderrFloodWhileReadingStdoutDoesNotDeadlock) {
    // The child writes 3,000,000 bytes to stderr before its stdout. A runner that read stdout to
    // the end first would wait for done while the child waited for room in the stderr pipe.
    StubGit stub("head -c 3000000 /dev/zero | tr '\\0' e >&2; echo done");
    EXPECT_EQ(run_git("/r", {"x"}).value(), "done\n");
    // The limit of 100 applies to stdout; the flood on stderr does not count.
    const auto bounded = run_git_bounded("/r", {"x"}, 100);
    ASSERT_TRUE(bounded);
    EXPECT_EQ(bounded->bytes, "done\n");
    const auto with_input = run_git_with_input("/r", {"x"}, "ignored");
    ASSERT_TRUE(with_input);
    EXPECT_EQ(with_input->output.size(), 3000000u + 5u);
    EXPECT_TRUE(
        with_input->output.ends_with("eee"
                                     "done\n"));
}

TEST(RunGitWithInput, LargeInputWhileTheChildWritesALot) {
    StubGit stub("printf 'err:' >&2; cat");
    std::string input;
    input.reserve(8 << 20);
    // cat sends the input back while it is still arriving. More than 8 MiB does not fit in the
    // pipes, so a runner that wrote everything before reading would block, and so would cat.
    while (input.size() < (8u << 20))
        input += "ligne de patch " + std::to_string(input.size()) + "\n";
    const auto r = run_git_with_input("/r", {"apply"}, input);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->success);
    EXPECT_EQ(r->output.size(), input.size() + 4);
    // Compared inside EXPECT_TRUE, so a failure does not print two texts of 8 MiB.
    EXPECT_TRUE(r->output == "err:" + input);
}

TEST(RunGitWithInput, StderrThenStdoutNothingBetweenAndNoClassification) {
    StubGit stub("cat > \"$OUT/stdin\"; printf 'out'; printf 'err' >&2; exit 1");
    // The stub prints out before err, yet stderr stands first in the output. Exit status 1 gives
    // an ordinary result with success false, not a GitError.
    const auto r = run_git_with_input("/r", {"commit", "-F", "-"}, "message\n");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->success);
    EXPECT_EQ(r->output, "errout");
    EXPECT_EQ(stub.read("stdin"), "message\n");
}

TEST(RunGitWithInput, WriteToAChildThatStoppedReadingIsIgnored) {
    StubGit stub("printf 'fatal: nope' >&2; exit 3");
    // The child exits without reading and 16 MiB do not fit in a pipe, so writing fails with
    // EPIPE. That must neither end this process through SIGPIPE nor hide the child's message and
    // status.
    const auto r = run_git_with_input("/r", {"apply"}, std::string(16 << 20, 'p'));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->success);
    EXPECT_EQ(r->output, "fatal: nope");
    // Its PATH takes over from the first stub's. Destruction in reverse order hands it back and
    // then restores the starting value.
    StubGit ok("exit 0");
    const auto s = run_git_with_input("/r", {"apply"}, std::string(16 << 20, 'p'));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->success);
}

TEST(RunGitWithInput, EmptyInputClosesStdin) {
    // cat returns at end of input, so eof appears only if stdin is closed even when there is
    // nothing to write.
    StubGit stub("cat; printf 'eof'");
    EXPECT_EQ(run_git_with_input("/r", {"x"}, "")->output, "eof");
}

TEST(RunGit, StandardInputIsEmptyAndPromptsDoNotWait) {
    StubGit stub("cat; printf 'eof'");
    EXPECT_EQ(run_git("/r", {"x"}).value(), "eof");
}

TEST(RunGit, AnEditorIsNeverWaitedFor) {
    // A real git needing an editor gets "true" and does not wait for anyone.
    auto repo = fixtures::make_linear_repo(1);
    repo->write("file.txt", "changed\n");
    repo->git({"add", "-A"});
    const auto r = run_git_with_input(repo->str(), {"commit", "-q"}, "", {});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->success);  // "true" leaves the message empty, so git aborts instead of waiting
}

TEST(RunGitIgnoringBrokenSubmodules, RetriesOnceWithIgnoreSubmodulesLast) {
    StubGit stub(std::string(StubGit::kRecordArgs) +
                 "; echo 'fatal: not a git repository: /r/.git/modules/sub' >&2; exit 128");
    const auto r = run_git_ignoring_broken_submodules("/r", {"status", "--porcelain=v2"});
    ASSERT_FALSE(r);
    // The path of a submodule's git folder makes this a Message, unlike the bare text, which is
    // read as NotRepository.
    EXPECT_EQ(r.error(), GitError::message("fatal: not a git repository: /r/.git/modules/sub"));
    EXPECT_EQ(stub.read("calls"), "\n\n");  // two runs, no third
    const auto args = split_nul(stub.read("args"));
    // Both runs append to one file: the first leaves 6 arguments, indexes 0 to 5, and the second
    // 7, indexes 6 to 12, with the extra option at the end.
    ASSERT_EQ(args.size(), 6u + 7u);
    EXPECT_EQ(args[5], "--porcelain=v2");
    EXPECT_EQ(args[11], "--porcelain=v2");
    EXPECT_EQ(args[12], "--ignore-submodules=all");
}

TEST(RunGitIgnoringBrokenSubmodules, OtherFailuresAreNotRetried) {
    StubGit stub(std::string(StubGit::kRecordArgs) +
                 "; echo 'fatal: something else' >&2; exit 128");
    EXPECT_EQ(run_git_ignoring_broken_submodules("/r", {"status"}).error(),
              GitError::message("fatal: something else"));
    EXPECT_EQ(stub.read("calls"), "\n");
}

TEST(RunGitIgnoringBrokenSubmodules, RealBrokenSubmoduleStillGivesStatus) {
    auto repo = fixtures::make_broken_submodule_repo();
    repo->write("file.txt", "changed\n");
    const GitArgs args{"status", "--porcelain=v2", "-z"};
    const auto plain = run_git(repo->str(), args);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().kind, GitErrorKind::Message);
    // The plain run fails on the broken submodule. The retry leaves submodules out and still
    // reports the change to file.txt.
    const auto retried = run_git_ignoring_broken_submodules(repo->str(), args);
    ASSERT_TRUE(retried) << retried.error().text;
    EXPECT_NE(retried->find("file.txt"), std::string::npos);
}

}  // namespace
}  // namespace wrenlock
