#pragma once

// Real repositories in temporary folders, built with the git program, for every test that
// needs one. The git configuration is isolated: HOME, GIT_CONFIG_GLOBAL and
// GIT_CONFIG_NOSYSTEM point away from the machine's, and commit dates are fixed.

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace wrenlock::fixtures {

namespace fs = std::filesystem;

// Points HOME and git's global configuration at a private folder (once per process), with a
// default identity "Test User <test@example.com>" in that global configuration.
void isolate_git_environment();
const fs::path& isolated_home();
fs::path global_git_config();

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& rel) const { return path_ / rel; }

  private:
    fs::path path_;
};

struct CommandResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// Runs a program (looked up on PATH) and captures its output.
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::optional<fs::path>& cwd = std::nullopt,
                          const EnvPairs& env = {},
                          const std::optional<std::string>& input = std::nullopt,
                          const std::vector<std::string>& unset = {});

// git in `repo`; fails the current test (ADD_FAILURE) when git fails. Returns stdout.
std::string git(const fs::path& repo, const std::vector<std::string>& args,
                const EnvPairs& env = {});
CommandResult git_result(const fs::path& repo, const std::vector<std::string>& args,
                         const EnvPairs& env = {});

void write_file(const fs::path& file, const std::string& content);
std::string read_file(const fs::path& file);

// A work tree repository in its own temporary folder.
class TestRepo {
  public:
    // `init`: run git init with initial branch "main".
    explicit TestRepo(bool init = true, bool bare = false);
    const fs::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    const TempDir& dir() const { return dir_; }

    std::string git(const std::vector<std::string>& args, const EnvPairs& env = {}) const;
    CommandResult git_result(const std::vector<std::string>& args, const EnvPairs& env = {}) const;
    void write(const std::string& rel, const std::string& content) const;
    std::string read(const std::string& rel) const;
    // Stages everything and commits with the next fixed date; returns the new commit id.
    std::string commit_all(const std::string& message) const;
    // Commits whatever is staged.
    std::string commit(const std::string& message) const;
    std::string rev(const std::string& what) const;  // git rev-parse

  private:
    TempDir dir_;
    fs::path path_;
};

// The environment for a commit at the next fixed date (dates increase by one minute).
EnvPairs next_commit_dates();

// Fixture builders.
std::unique_ptr<TestRepo> make_linear_repo(int commits);
// main with a feature branch merged back (no fast-forward): m1 - m2 - merge, feature f1 - f2.
std::unique_ptr<TestRepo> make_merge_repo();
std::unique_ptr<TestRepo> make_unborn_repo();
std::unique_ptr<TestRepo> make_detached_repo();
// A bare repository holding the history of a linear repository of `commits` commits.
std::unique_ptr<TestRepo> make_bare_repo(int commits);
// A repository with a linked worktree at `worktree` (branch "wt").
struct WorktreeFixture {
    std::unique_ptr<TestRepo> main;
    std::unique_ptr<TempDir> holder;
    fs::path worktree;
};
WorktreeFixture make_linked_worktree();
// A shallow clone (depth 2) of a linear repository of 5 commits.
struct CloneFixture {
    std::unique_ptr<TestRepo> origin;
    std::unique_ptr<TempDir> holder;
    fs::path clone;
};
CloneFixture make_shallow_clone();
// A repository whose submodule's git directory has been removed.
std::unique_ptr<TestRepo> make_broken_submodule_repo();
// A merge stopped on a conflict in "conflict.txt" (main and "other" both changed line 2).
std::unique_ptr<TestRepo> make_conflict_repo();

// Runs the command-line harness.
CommandResult invoke(const std::string& command, const std::string& json_args = "{}",
                     const std::vector<std::string>& flags = {}, const EnvPairs& env = {},
                     const std::vector<std::string>& unset = {});
// Runs the harness and parses its stdout as JSON (null when it is not JSON).
Json invoke_json(const std::string& command, const Json& args, int expected_exit = 0,
                 const EnvPairs& env = {});

// The invoke harness's path.
std::string invoke_path();

}  // namespace wrenlock::fixtures
