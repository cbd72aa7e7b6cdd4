// The watcher as the front end meets it: the harness keeps running with --stay and prints the
// events on standard error while the test changes files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/subprocess.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A harness run in the background; event lines are timed as they arrive.
class WatchingHarness {
  public:
    WatchingHarness(const Json& args, int stay_ms) {
        ProcessLaunch child;
        child.program = invoke_path();
        child.args = {"--events", "--stay", std::to_string(stay_ms), "watch_repository",
                      dump_json(args)};
        ProcessIo io;
        io.on_stdout = [this](std::string_view chunk) { add(out_, chunk, false); };
        io.on_stderr = [this](std::string_view chunk) { add(err_, chunk, true); };
        thread_ = std::thread([this, child = std::move(child), io = std::move(io)] {
            auto result = run_process(child, io);
            std::lock_guard lock(mutex_);
            exit_code_ = result ? result->exit_code : -2;
            done_ = true;
            changed_.notify_all();
        });
    }
    ~WatchingHarness() { finish(); }

    // The command has answered: the watch is in place.
    bool answered(Clock::duration limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit,
                                 [&] { return out_.find('\n') != std::string::npos || done_; });
    }
    void finish() {
        if (thread_.joinable()) thread_.join();
    }
    std::string out() {
        std::lock_guard lock(mutex_);
        return out_;
    }
    std::string err() {
        std::lock_guard lock(mutex_);
        return err_;
    }
    int exit_code() {
        std::lock_guard lock(mutex_);
        return exit_code_;
    }
    std::vector<Clock::time_point> event_times() {
        std::lock_guard lock(mutex_);
        return event_times_;
    }

  private:
    void add(std::string& into, std::string_view chunk, bool events) {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        for (char c : chunk)
            if (events && c == '\n') event_times_.push_back(now);
        into.append(chunk);
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_, err_;
    std::vector<Clock::time_point> event_times_;
    int exit_code_ = -1;
    bool done_ = false;
    std::thread thread_;
};

long ms(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

TEST(WatcherHarness, PrintsOneEventAfterASave) {
    isolate_git_environment();
    auto repo = make_linear_repo(1);
    WatchingHarness harness({{"path", repo->str()}}, 2000);
    ASSERT_TRUE(harness.answered(10s));
    const auto saved = Clock::now();
    repo->write("file.txt", "changed\n");
    write_file(repo->path() / ".git" / "FETCH_HEAD", "ignored\n");
    harness.finish();

    EXPECT_EQ(harness.exit_code(), 0);
    EXPECT_EQ(harness.out(), "null\n");
    const Json line = {{"event", "working-tree-changed"}, {"payload", repo->str()}};
    EXPECT_EQ(harness.err(), dump_json(line) + "\n");
    const auto times = harness.event_times();
    ASSERT_EQ(times.size(), 1u);
    EXPECT_GE(ms(times[0] - saved), 280);
    EXPECT_LE(ms(times[0] - saved), 1000);
}

TEST(WatcherHarness, MissingFolderWritesTheLineAndAnswersNull) {
    TempDir dir;
    const auto r = invoke("watch_repository", dump_json(Json{{"path", (dir / "absent").string()}}),
                          {"--events"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "null\n");
    EXPECT_TRUE(r.err.starts_with("surveillance des fichiers indisponible : ")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(WatcherHarness, NoPathAnswersNullAndWrongTypeIsRejected) {
    for (const char* args : {"{}", R"({"path":null})", R"({"path":"   "})"}) {
        const auto r = invoke("watch_repository", args, {"--events"});
        EXPECT_EQ(r.exit_code, 0) << args;
        EXPECT_EQ(r.out, "null\n") << args;
        EXPECT_EQ(r.err, "") << args;
    }
    EXPECT_EQ(invoke("watch_repository", R"({"path":5})").exit_code, 2);
}

}  // namespace
}  // namespace wrenlock
