/*
 * Runs the repository summary against real git repositories in temporary folders and checks the
 * state reported for each: missing, unsafe, unreadable, or available with its branch, last commit,
 * distance from upstream, changed files and remotes. PATH is swapped twice, once to hide git and
 * once to put a recording script in front of it, which shows how nine probes are spread over two
 * batches. The final test goes through WorkspaceService, where a stored workspace and its icon
 * files join the probes in one snapshot.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "application/repository_summary.hpp"
#include "application/workspace_service.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;
namespace fs = std::filesystem;

// Sets PATH for the duration of a test and puts it back.
class ScopedPath {
  public:
    // PATH belongs to the whole process, so a git started while this object lives is looked up in
    // the new value. Keep the object in a narrow block, because the repository fixtures need git
    // too.
    explicit ScopedPath(const std::string& value)
        : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }

  private:
    std::string old_;
};

// The result refers into `probe`, so callers keep the probe in a named variable; a temporary would
// be gone by the next statement. On another state the test is marked as failed and an empty static
// object is returned, which outlives the call and lets the remaining checks run.
const AvailableState& available(const RepositoryProbe& probe) {
    const auto* a = std::get_if<AvailableState>(&probe.state);
    if (!a) {
        static const AvailableState none;
        ADD_FAILURE() << probe.path << " is not available";
        return none;
    }
    return *a;
}

TEST(SummaryGit, MissingUnsafeAndUnreadable) {
    TempDir dir;
    EXPECT_TRUE(std::holds_alternative<MissingState>(
        read_repository_summary((dir / "gone").string()).state));
    auto repo = make_linear_repo(1);
    fs::remove_all(repo->path() / ".git");
    EXPECT_TRUE(std::holds_alternative<MissingState>(read_repository_summary(repo->str()).state));

    auto other = make_linear_repo(1);
    {
        // The repository is made before this block and chown runs after it, because both need the
        // normal PATH.
        ScopedPath no_git("/nonexistent");
        auto probe = read_repository_summary(other->str());
        ASSERT_TRUE(std::holds_alternative<UnreadableState>(probe.state));
        EXPECT_EQ(std::get<UnreadableState>(probe.state).message, "Git est introuvable");
    }
    if (::getuid() != 0) GTEST_SKIP() << "changing a folder's owner needs root";
    // Root then reads a repository owned by user 65534, and git refuses to work in one that
    // belongs to somebody else.
    run_command({"chown", "-R", "65534:65534", other->str()});
    EXPECT_TRUE(std::holds_alternative<UnsafeState>(read_repository_summary(other->str()).state));
}

TEST(SummaryGit, UnbornAndDetachedHeads) {
    auto unborn = make_unborn_repo();
    unborn->write("new.txt", "x");
    const auto unborn_probe = read_repository_summary(unborn->str());
    const auto& u = available(unborn_probe);
    EXPECT_EQ(u.branch, "main");
    EXPECT_FALSE(u.lastCommit);
    EXPECT_EQ(u.ahead, 0u);
    EXPECT_EQ(u.changedFiles, 1u);

    auto detached = make_detached_repo();
    const auto probe = read_repository_summary(detached->str());
    const auto& d = available(probe);
    EXPECT_EQ(d.branch, std::nullopt);
    ASSERT_TRUE(d.lastCommit);
    EXPECT_EQ(d.lastCommit->timestamp, std::stoll(detached->git({"log", "-1", "--format=%ct"})));
    // git prints the subject with a line end, and the message may be shorter than the subject, so
    // just its own length is compared. An empty message would pass that, hence the check after it.
    EXPECT_EQ(d.lastCommit->message,
              detached->git({"log", "-1", "--format=%s"}).substr(0, d.lastCommit->message.size()));
    EXPECT_FALSE(d.lastCommit->message.empty());
}

TEST(SummaryGit, AheadAndBehindALocalBareUpstream) {
    auto bare = make_bare_repo(3);
    TempDir holder;
    const auto clone = holder / "clone";
    run_command({"git", "clone", "-q", bare->str(), clone.string()});
    // Stepping back one of the cloned commits puts the clone 1 behind; the two commits made below
    // put it 2 ahead.
    git(clone, {"reset", "-q", "--hard", "HEAD~1"});
    for (const char* name : {"a", "b"}) {
        write_file(clone / name, name);
        git(clone, {"add", name});
        git(clone, {"commit", "-q", "-m", name}, next_commit_dates());
    }
    git(clone, {"remote", "add", "hub", "git@github.com:owner/repo.git"});
    const auto probe = read_repository_summary(clone.string());
    const auto& a = available(probe);
    EXPECT_EQ(a.branch, "main");
    EXPECT_EQ(a.ahead, 2u);
    EXPECT_EQ(a.behind, 1u);
    EXPECT_EQ(a.lastCommit->message, "b");
    // Putting origin before hub is not alphabetical: the remotes keep the order in which they were
    // added.
    EXPECT_EQ(a.remotes, (std::vector<RemoteEntry>{{"origin", bare->str()},
                                                   {"hub", "git@github.com:owner/repo.git"}}));
}

TEST(SummaryGit, ChangedFilesCountRenameConflictAndUntracked) {
    TestRepo repo;
    repo.write("conflict.txt", "one\ntwo\nthree\n");
    repo.write("moved.txt", "a file long enough to be seen as moved\n");
    repo.commit_all("base");
    repo.git({"checkout", "-q", "-b", "other"});
    repo.write("conflict.txt", "one\ntheirs\nthree\n");
    repo.commit_all("theirs");
    repo.git({"checkout", "-q", "main"});
    repo.write("conflict.txt", "one\nours\nthree\n");
    repo.commit_all("ours");
    // This merge stops on the conflict, so a failing exit is expected and the result is not
    // checked.
    repo.git_result({"merge", "other"}, next_commit_dates());
    repo.git({"mv", "moved.txt", "renamed.txt"});
    repo.write("untracked.txt", "u");
    // The raw status is checked first to be sure that git sees a rename and a conflict; a rename
    // reported as a deletion and an addition would change the count.
    const auto status = repo.git({"status", "--porcelain=v2"});
    ASSERT_NE(status.find("2 R."), std::string::npos) << status;
    ASSERT_NE(status.find("u UU"), std::string::npos) << status;
    const auto probe = read_repository_summary(repo.str());
    EXPECT_EQ(available(probe).changedFiles, 3u);
}

// A git in front of the real one that notes when each status run starts and ends.
fs::path write_recording_git(const fs::path& dir, const fs::path& log) {
    // The real path is resolved while PATH is still untouched; a plain `git` inside the script
    // would start the script again.
    const auto real = run_command({"sh", "-c", "command -v git"}).out;
    const auto script = dir / "git";
    // A status run logs its fourth argument, read back later as the repository path, with times in
    // nanoseconds. It sleeps 0.3 s so that parallel runs overlap visibly, and passes git's exit
    // code on. Other commands go straight to the real git. The log is later split at white space,
    // so the paths must contain none.
    write_file(script,
               "#!/bin/sh\n"
               "case \"$*\" in *' status '*)\n"
               "  echo \"S $4 $(date +%s%N)\" >> '" +
                   log.string() +
                   "'\n"
                   "  sleep 0.3\n"
                   "  '" +
                   real.substr(0, real.find('\n')) +
                   "' \"$@\"; rc=$?\n"
                   "  echo \"E $4 $(date +%s%N)\" >> '" +
                   log.string() +
                   "'\n"
                   "  exit $rc;;\n"
                   "esac\n"
                   "exec '" +
                   real.substr(0, real.find('\n')) + "' \"$@\"\n");
    ::chmod(script.c_str(), 0755);
    return script;
}

TEST(SummaryGit, NineRepositoriesInTwoBatchesKeepTheirOrder) {
    std::vector<std::unique_ptr<TestRepo>> repos;
    std::vector<std::string> paths;
    TempDir holder;
    for (int i = 0; i < 9; ++i) {
        if (i % 3 == 2) {
            paths.push_back((holder / ("gone" + std::to_string(i))).string());
            fs::create_directory(paths.back());  // a folder in no repository
            continue;
        }
        repos.push_back(make_linear_repo(1));
        repos.back()->git({"checkout", "-q", "-b", "b" + std::to_string(i)});
        paths.push_back(repos.back()->str());
    }
    const auto log = holder / "runs.log";
    write_recording_git(holder.path(), log);
    std::vector<RepositoryProbe> probes;
    {
        ScopedPath recording(holder.path().string() + ":" + std::getenv("PATH"));
        probes = probe_repositories(paths);
    }
    ASSERT_EQ(probes.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(probes[i].path, paths[i]);
        if (i % 3 == 2)
            EXPECT_TRUE(std::holds_alternative<MissingState>(probes[i].state)) << i;
        else
            EXPECT_EQ(available(probes[i]).branch, "b" + std::to_string(i));
    }

    std::map<std::string, std::pair<long long, long long>> spans;
    std::vector<std::pair<long long, int>> events;
    std::istringstream in(read_file(log));
    std::string kind, path;
    long long at = 0;
    while (in >> kind >> path >> at) {
        (kind == "S" ? spans[path].first : spans[path].second) = at;
        events.emplace_back(at, kind == "S" ? 1 : -1);
    }
    // Nine spans mean that the plain folders had a status run too.
    ASSERT_EQ(spans.size(), 9u);
    // At equal times an end sorts before a start, so runs that merely touch are not counted as
    // overlapping.
    std::sort(events.begin(), events.end(), [](auto& a, auto& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    int running = 0, most = 0;
    // Adding 1 per start and -1 per end gives the number of runs under way: start, start, end,
    // start counts 1, 2, 1, 2, so the peak is 2.
    for (const auto& e : events) most = std::max(most, running += e.second);
    EXPECT_LE(most, 8);
    EXPECT_GE(most, 2);  // the first batch runs side by side
    long long first_batch_end = 0;
    for (std::size_t i = 0; i < 8; ++i)
        first_batch_end = std::max(first_batch_end, spans[paths[i]].second);
    // The ninth run waits for the slowest of the first eight; refilling a slot as soon as one was
    // free could start it earlier.
    EXPECT_GT(spans[paths[8]].first, first_batch_end);
}

TEST(SummaryGit, SnapshotCarriesAppearancesAndSettings) {
    TempDir config;
    WorkspaceService service(config.path());
    auto repo = make_linear_repo(1);
    const auto icon = icon_file_name(7, false);
    fs::create_directories(service.icons_dir());
    write_file(service.icons_dir() / icon.name, "png");
    StoredWorkspace ws;
    ws.repositories = {repo->str(), "/nowhere"};
    ws.openTabs = {"/nowhere"};
    ws.theme = Theme::Light;
    ws.appearances[repo->str()] = {"Nom", icon};
    ws.appearances["/nowhere"] = {std::nullopt, icon_file_name(8, true)};
    ASSERT_TRUE(save_workspace(service.workspace_file(), ws));

    auto snapshot = service.load_summaries();
    ASSERT_TRUE(snapshot);
    // A path that does not exist still yields a record.
    ASSERT_EQ(snapshot->records.size(), 2u);
    EXPECT_EQ(snapshot->records[0].icon_bytes, "png");
    EXPECT_FALSE(snapshot->records[1].icon_bytes);  // its file does not exist
    EXPECT_EQ(snapshot->openTabs, ws.openTabs);
    EXPECT_EQ(snapshot->theme, Theme::Light);

    // The byte 0xFF cannot occur in UTF-8, so loading fails on the text itself and returns an
    // error in place of an empty workspace.
    write_file(service.workspace_file(), "\xff");
    auto broken = service.load_summaries();
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), AppError::storage("stream did not contain valid UTF-8"));
}

}  // namespace
}  // namespace wrenlock
