/*
 * Runs RepositoryWatcher on real repositories with the real clock. The fixture hands the
 * recorder's emitter to the watcher; calls to it are stamped and stored under a mutex and wake the
 * test, which waits for a number of events or for silence. Recorded events are not cleared during
 * a test, so expected counts add up from one step to the next. Sleeps and time limits place the
 * steps inside or outside the watcher's quiet period, so changing one can change what a test
 * proves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "infrastructure/repository_watcher.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Collects the emitter's calls with their times.
class Recorder {
  public:
    // The lambda keeps a bare pointer to this recorder, so the recorder must outlive every call
    // the watcher can still make. The mutex is needed because the test thread reads the list while
    // events may be arriving.
    std::shared_ptr<const WatchEmitter> emitter() {
        return std::make_shared<const WatchEmitter>([this](const std::string& path) {
            std::lock_guard lock(mutex_);
            // The clock is read with the lock held, so stored times follow the order of the
            // entries.
            events_.push_back({Clock::now(), path});
            changed_.notify_all();
        });
    }
    // Waits until `n` events have arrived, at most `limit`.
    bool wait_for(std::size_t n, Clock::duration limit) {
        std::unique_lock lock(mutex_);
        // The predicate is tested before sleeping, so events that arrived earlier count at once
        // and no wake-up is lost. More than `n` events also satisfy it; an exact number needs
        // expect_quiet() or count() afterwards.
        return changed_.wait_for(lock, limit, [&] { return events_.size() >= n; });
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return events_.size();
    }
    Clock::time_point time(std::size_t i) {
        std::lock_guard lock(mutex_);
        // at() throws when event `i` has not arrived, so wait_for(i + 1, ...) has to succeed
        // first.
        return events_.at(i).first;
    }
    std::string path(std::size_t i) {
        std::lock_guard lock(mutex_);
        return events_.at(i).second;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<Clock::time_point, std::string>> events_;
};

long ms(Clock::duration d) {
    // Fractions of a millisecond are cut off: 280.9 ms becomes 280.
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

class WatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must come before the first git command, which already runs while the repository is being
        // built.
        isolate_git_environment();
        repo_ = make_linear_repo(2);
    }
    // Stops the watcher while the repository and the recorder still exist, so removing the
    // repository's files is not observed.
    void TearDown() override { watcher_.reset(); }

    void start() {
        watcher_ = std::make_unique<RepositoryWatcher>(recorder_.emitter());
        ASSERT_TRUE(watcher_->watch(repo_->str()));
    }
    // Nothing arrives within a quiet period and a margin.
    void expect_quiet(const char* what) {
        // Waits for one event beyond those already recorded, so earlier ones do not matter. A
        // passing check takes the full 700 ms.
        EXPECT_FALSE(recorder_.wait_for(recorder_.count() + 1, 700ms)) << what;
    }

    // Members are destroyed in reverse order, so the recorder, declared first, goes last and
    // outlives the watcher that calls into it.
    Recorder recorder_;
    std::unique_ptr<TestRepo> repo_;
    std::unique_ptr<RepositoryWatcher> watcher_;
};

TEST_F(WatcherTest, OneSaveGivesOneEventAfterTheQuietPeriod) {
    start();
    // Taken before the write, so the time the write takes can only lengthen the measured delay,
    // not push it under the lower bound.
    const auto saved = Clock::now();
    repo_->write("file.txt", "changed\n");
    ASSERT_TRUE(recorder_.wait_for(1, 3s));
    const long delay = ms(recorder_.time(0) - saved);
    EXPECT_GE(delay, 280);
    EXPECT_LE(delay, 1000);
    EXPECT_EQ(recorder_.path(0), repo_->str());
    expect_quiet("a single save is one burst");
}

TEST_F(WatcherTest, SteadySavesGiveAnEventAboutEveryTwoSeconds) {
    start();
    const auto first = Clock::now();
    // Saves come about 100 ms apart, too close for the quiet period to pass between them. Events
    // during the loop therefore come from the limit on a burst's length: one near 2 s, one near 4
    // s, and a third once the saves stop at about 4.5 s.
    while (Clock::now() - first < 4500ms) {
        repo_->write("busy.txt", std::to_string(ms(Clock::now() - first)));
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(recorder_.wait_for(3, 2s));
    const long first_event = ms(recorder_.time(0) - first);
    EXPECT_GE(first_event, 1900);
    EXPECT_LE(first_event, 2700);
    const long gap = ms(recorder_.time(1) - recorder_.time(0));
    EXPECT_GE(gap, 1900);
    EXPECT_LE(gap, 2700);
    expect_quiet("the burst ended");
    EXPECT_EQ(recorder_.count(), 3u);
}

TEST_F(WatcherTest, GitInternalsAndMetadataAreIgnoredUntilTheyLand) {
    const fs::path git_dir = repo_->path() / ".git";
    // Asked before the watch starts, so this git run cannot add events of its own.
    const std::string head = repo_->rev("HEAD");
    start();

    // From here to the quiet check nothing may be reported. The changes are made together because
    // a single relevant one among them would break the silence.
    write_file(git_dir / "index.lock", "partial");
    ::chmod((repo_->path() / "file.txt").c_str(), 0600);
    fs::create_directories(git_dir / "objects" / "zz");
    write_file(git_dir / "objects" / "zz" / "object", "x");
    write_file(git_dir / "FETCH_HEAD", "x");
    write_file(git_dir / "ORIG_HEAD", head + "\n");
    write_file(git_dir / "logs" / "HEAD", "log line\n");
    write_file(git_dir / "refs" / "heads" / "x.lock", head + "\n");
    expect_quiet("lock files, objects, logs, FETCH_HEAD, ORIG_HEAD and chmod");

    // The rename brings in a name without the .lock ending, which is how git publishes a finished
    // ref. This is the first relevant change, hence a total of one event.
    fs::rename(git_dir / "refs" / "heads" / "x.lock", git_dir / "refs" / "heads" / "x");
    EXPECT_TRUE(recorder_.wait_for(1, 2s)) << "the branch landing";
    expect_quiet("after the branch");

    // The content is no real index, which does not matter here: the event depends on the name, and
    // no git command runs afterwards.
    fs::rename(git_dir / "index.lock", git_dir / "index");
    EXPECT_TRUE(recorder_.wait_for(2, 2s)) << "the index landing";
    expect_quiet("after the index");

    fs::create_directories(git_dir / "rebase-merge");
    EXPECT_TRUE(recorder_.wait_for(3, 2s)) << "an operation starting";
}

TEST_F(WatcherTest, NewFoldersAreWatchedAndLinksNotFollowed) {
    TempDir outside;
    // The link exists before the watch starts, so the first walk over the folders meets it. Had
    // the walk followed it, the write below would be reported.
    fs::create_directory_symlink(outside.path(), repo_->path() / "link");
    start();
    write_file(outside / "through-link.txt", "x");
    expect_quiet("a change behind a symbolic link");

    // The three folders appear in quick succession, so `b` and `c` may exist before a watch on `a`
    // is in place. The watcher has to look inside a new folder and cannot rely on creation events
    // alone.
    fs::create_directories(repo_->path() / "a" / "b" / "c");
    ASSERT_TRUE(recorder_.wait_for(1, 2s));
    std::this_thread::sleep_for(400ms);  // let the burst end before the next one
    // Read after the pause, so further events from creating the folders are part of the baseline.
    const auto before = recorder_.count();
    write_file(repo_->path() / "a" / "b" / "c" / "deep.txt", "x");
    EXPECT_TRUE(recorder_.wait_for(before + 1, 2s)) << "a file in a folder created after the start";

    // A folder moved in from outside is watched too.
    TempDir staging;
    fs::create_directories(staging / "tree" / "inner");
    // A move reports just the top folder; `inner` causes no event of its own and must be found by
    // walking the tree. Rename works only within one file system, so both temporary folders must
    // share one.
    fs::rename(staging / "tree", repo_->path() / "moved-in");
    ASSERT_TRUE(recorder_.wait_for(before + 2, 2s));
    std::this_thread::sleep_for(400ms);
    const auto after_move = recorder_.count();
    write_file(repo_->path() / "moved-in" / "inner" / "f.txt", "x");
    EXPECT_TRUE(recorder_.wait_for(after_move + 1, 2s)) << "a file in a folder moved in";
}

TEST_F(WatcherTest, DroppingOrReplacingWithinTheQuietPeriodEmitsNothing) {
    start();
    repo_->write("file.txt", "1\n");
    // Long enough for the write to reach the watcher, yet shorter than the quiet period, so an
    // event is pending when the watch is dropped.
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(watcher_->watch(std::nullopt));
    EXPECT_EQ(watcher_->watched_path(), std::nullopt);
    expect_quiet("stopped");

    auto other = make_linear_repo(1);
    ASSERT_TRUE(watcher_->watch(repo_->str()));
    repo_->write("file.txt", "2\n");
    std::this_thread::sleep_for(100ms);
    // The pending burst belongs to the first repository. It must be reported neither under its own
    // path nor under the new one.
    ASSERT_TRUE(watcher_->watch(other->str()));
    EXPECT_EQ(watcher_->watched_path(), other->str());
    expect_quiet("replaced");
}

TEST_F(WatcherTest, SamePathKeepsTheRunningWatch) {
    start();
    repo_->write("file.txt", "1\n");
    std::this_thread::sleep_for(100ms);
    // Rebuilding the watch here would discard the pending event, as replacing the path does in the
    // test above.
    ASSERT_TRUE(watcher_->watch(repo_->str()));  // the burst in flight survives
    EXPECT_TRUE(recorder_.wait_for(1, 2s));
}

TEST_F(WatcherTest, FailuresLeaveNothingWatched) {
    // A watch is already running, so the test also shows that a failed call ends it and does not
    // fall back to the old path.
    start();
    // A trailing space names another folder, which does not exist.
    auto failed = watcher_->watch(repo_->str() + " ");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("No such file or directory"), std::string::npos)
        << failed.error();
    EXPECT_EQ(watcher_->watched_path(), std::nullopt);
    repo_->write("file.txt", "x\n");
    expect_quiet("nothing watched");

    ASSERT_TRUE(watcher_->watch(repo_->str()));
    // No path and a blank path both mean stop. The second round starts with nothing watched, so
    // stopping twice must succeed as well.
    for (const std::optional<std::string>& none :
         {std::optional<std::string>{}, std::optional<std::string>{" \t"}}) {
        ASSERT_TRUE(watcher_->watch(none));
        EXPECT_EQ(watcher_->watched_path(), std::nullopt);
    }
}

}  // namespace
}  // namespace wrenlock
