/*
 * Creates throwaway git repositories in temporary folders and runs git and the command-line
 * harness as child processes. The helpers that run programs go through one function, which first
 * moves this process onto a private home folder and git configuration, so the machine's own
 * settings don't leak in. The builders at the end script real git commands to reach a given state,
 * such as a merge, a conflict or a shallow clone. The temporary folders are deleted with the
 * objects that own them, so paths taken from a fixture are valid only while it lives. Commit dates
 * come from a counter shared by the whole process.
 */
#include "support/fixtures.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/subprocess.hpp"

namespace wrenlock::fixtures {

namespace {
std::once_flag isolate_once;
fs::path g_home;
// Atomic, so commits made on different threads still get different dates.
std::atomic<int> g_date_counter{0};
}  // namespace

// Changes this process's own environment, not just that of one child. call_once makes concurrent
// first callers wait until the folder, the variables and the configuration file are all in place.
void isolate_git_environment() {
    std::call_once(isolate_once, [] {
        ignore_sigpipe();
        char tmpl[] = "/tmp/wrenlock-home-XXXXXX";
        g_home = ::mkdtemp(tmpl);
        ::setenv("HOME", g_home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (g_home / ".config").c_str(), 1);
        ::setenv("GIT_CONFIG_GLOBAL", (g_home / ".gitconfig").c_str(), 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        // These would win over the private configuration: GIT_DIR overrides the repository found
        // through -C, and GIT_AUTHOR_NAME overrides user.name.
        for (const char* v :
             {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL",
              "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "EMAIL", "APPIMAGE"})
            ::unsetenv(v);
        // The stream closes when the lambda ends, so the file is complete before any caller goes
        // on to run git. The file protocol is allowed because newer git refuses it for submodule
        // clones.
        std::ofstream cfg(g_home / ".gitconfig");
        cfg << "[user]\n\tname = Test User\n\temail = test@example.com\n"
            << "[init]\n\tdefaultBranch = main\n"
            << "[protocol \"file\"]\n\tallow = always\n"
            << "[advice]\n\tdetachedHead = false\n";
    });
}

// Isolates first because g_home is empty until then; afterwards it doesn't change, so the
// reference stays good.
const fs::path& isolated_home() {
    isolate_git_environment();
    return g_home;
}

fs::path global_git_config() {
    return isolated_home() / ".gitconfig";
}

TempDir::TempDir() {
    isolate_git_environment();
    char tmpl[] = "/tmp/wrenlock-test-XXXXXX";
    const char* p = ::mkdtemp(tmpl);
    if (!p) throw std::runtime_error("mkdtemp failed");
    // Resolves symbolic links, so that the path compares equal to the resolved ones git prints.
    path_ = fs::canonical(p);
}

// Uses the error_code overloads throughout, because an exception leaving a destructor would end
// the test process.
TempDir::~TempDir() {
    std::error_code ec;
    // Make everything writable again (tests make read-only folders), then remove.
    for (auto it = fs::recursive_directory_iterator(
             path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator enters a folder only on the next increment, so rights restored here already
        // count for the descent. Links are skipped because is_directory follows them, and the
        // change would land on a target that may lie outside this tree.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The walk yields only what is below path_, so the top folder needs its own call.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// A program that can't be run is reported as exit code 127, the shell's code for a command not
// found, with the reason in err. Nothing here fails the test; callers judge the exit code. An
// empty argv throws from at(0).
CommandResult run_command(const std::vector<std::string>& argv, const std::optional<fs::path>& cwd,
                          const EnvPairs& env, const std::optional<std::string>& input,
                          const std::vector<std::string>& unset) {
    isolate_git_environment();
    ProcessLaunch child;
    child.program = argv.at(0);
    child.args.assign(argv.begin() + 1, argv.end());
    child.set_env = env;
    child.unset_env = unset;
    if (cwd) child.cwd = cwd->string();
    ProcessIo io;
    if (input) io.stdin_data = *input;
    auto r = run_process(child, io);
    CommandResult out;
    if (!r) {
        out.exit_code = 127;
        out.err = r.error().description;
        return out;
    }
    out.exit_code = r->exit_code;
    out.out = std::move(r->out);
    out.err = std::move(r->err);
    return out;
}

CommandResult git_result(const fs::path& repo, const std::vector<std::string>& args,
                         const EnvPairs& env) {
    std::vector<std::string> argv{"git", "-C", repo.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, std::nullopt, env);
}

// The failure is non-fatal: the test runs on, and the caller gets whatever git wrote to stdout.
// Use git_result where a non-zero exit is expected.
std::string git(const fs::path& repo, const std::vector<std::string>& args, const EnvPairs& env) {
    auto r = git_result(repo, args, env);
    if (r.exit_code != 0) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        ADD_FAILURE() << "git " << joined << "failed in " << repo << ": " << r.err;
    }
    return r.out;
}

void write_file(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A file that can't be opened reads as an empty string, just like an empty file.
std::string read_file(const fs::path& file) {
    std::ifstream f(file, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The first call in a process gives 1704067200 + 60 = 1704067260, which is 00:01:00, and the third
// gives 00:03:00. Since the counter spans all repositories, a commit's date, and with it its id,
// depends on how many dates were taken before it.
EnvPairs next_commit_dates() {
    const int n = ++g_date_counter;
    // 2024-01-01T00:00:00Z plus one minute per commit.
    const long long t = 1704067200LL + 60LL * n;
    const std::string date = std::to_string(t) + " +0000";
    return {{"GIT_AUTHOR_DATE", date}, {"GIT_COMMITTER_DATE", date}};
}

// dir_ is declared before path_, so the folder exists when path_ is computed from it. The
// repository sits one level down, which leaves room beside it in dir(). Without init only the
// empty folder is made, and bare has no effect.
TestRepo::TestRepo(bool init, bool bare) : path_(dir_.path() / "repo") {
    fs::create_directories(path_);
    if (init) {
        std::vector<std::string> args{"init", "-q", "-b", "main"};
        if (bare) args.push_back("--bare");
        wrenlock::fixtures::git(path_, args);
    }
}

std::string TestRepo::git(const std::vector<std::string>& args, const EnvPairs& env) const {
    return wrenlock::fixtures::git(path_, args, env);
}
CommandResult TestRepo::git_result(const std::vector<std::string>& args,
                                   const EnvPairs& env) const {
    return wrenlock::fixtures::git_result(path_, args, env);
}
void TestRepo::write(const std::string& rel, const std::string& content) const {
    write_file(path_ / rel, content);
}
std::string TestRepo::read(const std::string& rel) const {
    return read_file(path_ / rel);
}

std::string TestRepo::commit_all(const std::string& message) const {
    git({"add", "-A"});
    return commit(message);
}

// --allow-empty makes a commit even when nothing is staged, so each successful call moves HEAD and
// uses up one date.
std::string TestRepo::commit(const std::string& message) const {
    git({"commit", "-q", "--allow-empty", "-m", message}, next_commit_dates());
    return rev("HEAD");
}

// Strips the line end so that the id can be compared or passed on as an argument.
std::string TestRepo::rev(const std::string& what) const {
    auto out = git({"rev-parse", what});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::unique_ptr<TestRepo> make_linear_repo(int commits) {
    auto repo = std::make_unique<TestRepo>();
    for (int i = 1; i <= commits; ++i) {
        repo->write("file.txt", "line " + std::to_string(i) + "\n");
        repo->commit_all("commit " + std::to_string(i));
    }
    return repo;
}

// The two branches touch different files, so the merge can't conflict. Dates follow creation
// order: m1, f1, f2, m2, merge.
std::unique_ptr<TestRepo> make_merge_repo() {
    auto repo = std::make_unique<TestRepo>();
    repo->write("a.txt", "a\n");
    repo->commit_all("m1");
    repo->git({"checkout", "-q", "-b", "feature"});
    repo->write("f.txt", "f1\n");
    repo->commit_all("f1");
    repo->write("f.txt", "f1\nf2\n");
    repo->commit_all("f2");
    repo->git({"checkout", "-q", "main"});
    repo->write("a.txt", "a\nm2\n");
    repo->commit_all("m2");
    // The merge makes its own commit without going through commit(), so it has to be given its
    // dates here.
    repo->git({"merge", "-q", "--no-ff", "-m", "Merge branch 'feature'", "feature"},
              next_commit_dates());
    return repo;
}

std::unique_ptr<TestRepo> make_unborn_repo() {
    return std::make_unique<TestRepo>();
}

// HEAD ends on the second of three commits while main stays on the third.
std::unique_ptr<TestRepo> make_detached_repo() {
    auto repo = make_linear_repo(3);
    repo->git({"checkout", "-q", "--detach", "HEAD~1"});
    return repo;
}

// The source is deleted on return. The bare clone has its own object files and survives that, but
// its origin remote then names a folder that is gone.
std::unique_ptr<TestRepo> make_bare_repo(int commits) {
    auto source = make_linear_repo(commits);
    auto bare = std::make_unique<TestRepo>(false);
    fs::remove_all(bare->path());
    run_command({"git", "clone", "-q", "--bare", source->str(), bare->str()});
    return bare;
}

// Main repository and worktree refer to each other by absolute path, so keep both owners in the
// struct alive together.
WorktreeFixture make_linked_worktree() {
    WorktreeFixture f;
    f.main = make_linear_repo(2);
    f.holder = std::make_unique<TempDir>();
    f.worktree = f.holder->path() / "wt";
    f.main->git({"worktree", "add", "-q", "-b", "wt", f.worktree.string()});
    return f;
}

CloneFixture make_shallow_clone() {
    CloneFixture f;
    f.origin = make_linear_repo(5);
    f.holder = std::make_unique<TempDir>();
    f.clone = f.holder->path() / "shallow";
    run_command(
        {"git", "clone", "-q", "--depth", "2", "file://" + f.origin->str(), f.clone.string()});
    return f;
}

std::unique_ptr<TestRepo> make_broken_submodule_repo() {
    auto sub = make_linear_repo(1);
    auto repo = make_linear_repo(1);
    repo->git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub->str(), "sub"});
    repo->commit_all("add submodule");
    // Removed only after the commit, so .gitmodules, the recorded submodule commit and the sub
    // folder remain, while sub/.git points at nothing.
    fs::remove_all(repo->path() / ".git" / "modules" / "sub");
    return repo;
}

std::unique_ptr<TestRepo> make_conflict_repo() {
    auto repo = std::make_unique<TestRepo>();
    repo->write("conflict.txt", "one\ntwo\nthree\n");
    repo->commit_all("base");
    repo->git({"checkout", "-q", "-b", "other"});
    repo->write("conflict.txt", "one\ntheirs\nthree\n");
    repo->commit_all("theirs");
    repo->git({"checkout", "-q", "main"});
    repo->write("conflict.txt", "one\nours\nthree\n");
    repo->commit_all("ours");
    // git() would record a test failure here, since a conflicting merge exits non-zero. The merge
    // stays in progress with conflict markers in the file, and a date is used up although no
    // commit is made.
    repo->git_result({"merge", "other"}, next_commit_dates());
    return repo;
}

std::string invoke_path() {
    return WRENLOCK_INVOKE;
}

// The harness receives its flags first, then the command name, then the JSON text as one argument.
CommandResult invoke(const std::string& command, const std::string& json_args,
                     const std::vector<std::string>& flags, const EnvPairs& env,
                     const std::vector<std::string>& unset) {
    std::vector<std::string> argv{invoke_path()};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.push_back(command);
    argv.push_back(json_args);
    return run_command(argv, std::nullopt, env, std::nullopt, unset);
}

// A wrong exit code is recorded without stopping, so stdout is still parsed and returned to the
// caller.
Json invoke_json(const std::string& command, const Json& args, int expected_exit,
                 const EnvPairs& env) {
    auto r = invoke(command, dump_json(args), {}, env);
    EXPECT_EQ(r.exit_code, expected_exit)
        << command << " " << dump_json(args) << "\nstdout: " << r.out << "\nstderr: " << r.err;
    auto parsed = parse_json_strict(r.out);
    if (!parsed) return Json();
    return *parsed;
}

}  // namespace wrenlock::fixtures
