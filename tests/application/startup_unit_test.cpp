/*
 * Drives the start-up sequence against a simulated desktop and checks both what it does and when.
 * Startup reads the clock, schedules delayed tasks and asks for windows through the shell, and the
 * tests advance that clock by hand, so none of them waits for real time. Two events come from
 * outside, the splash page having loaded and the application being ready; their order and timing
 * decide when the main window appears and the splash goes. Separate tests cover the scripts and
 * window settings prepared for the splash.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "application/startup.hpp"

namespace wrenlock {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// The desktop as the start-up sees it, on a clock the test turns by hand. Every call is logged
// with the time it happened, in milliseconds since the start.
class RecordingShell : public StartupShell {
  public:
    StartupClock::time_point now() override {
        std::lock_guard lock(mutex_);
        return origin_ + now_;
    }
    // The sequence number keeps tasks with the same due time in the order they were scheduled.
    void after(milliseconds delay, std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        timers_.push_back({now_ + delay, next_++, std::move(task)});
    }
    bool window_exists(std::string_view label) override {
        std::lock_guard lock(mutex_);
        return windows_.contains(std::string(label));
    }
    void show_window(std::string_view label) override { record("show", label); }
    void focus_window(std::string_view label) override { record("focus", label); }
    void close_window(std::string_view label) override {
        // Logging comes first because record() takes the same mutex, which is not recursive;
        // calling it under the lock would hang.
        record("close", label);
        std::lock_guard lock(mutex_);
        windows_.erase(std::string(label));
    }
    void evaluate_script(std::string_view label, const std::string& script) override {
        // The label goes last in an entry, which is why the script constants below end in
        // "splash".
        record("eval " + script, label);
    }
    bool build_splash(const SplashWindowLook& look) override {
        // An attempt is logged even if it is refused. A refused window is not added to windows_,
        // so window_exists() answers false for it.
        record("build", look.label);
        std::lock_guard lock(mutex_);
        if (refuse_build) return false;
        windows_.insert(look.label);
        built = look;
        return true;
    }

    // Runs every timer due up to `t` (since the start), in the order they fall due.
    void advance_to(milliseconds t) {
        // Each turn takes the earliest timer, sets the clock to its due time and runs it, so a
        // task logs the moment it was due and not `t`. Timers added by a task run in the same call
        // if they fall due by `t`. With timers at 300 and 620, advancing to 700 runs both and
        // leaves the clock at 700.
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                auto it = std::min_element(timers_.begin(), timers_.end(), [](auto& a, auto& b) {
                    return std::tie(a.due, a.seq) < std::tie(b.due, b.seq);
                });
                if (it == timers_.end() || it->due > t) {
                    now_ = std::max(now_, t);
                    return;
                }
                now_ = std::max(now_, it->due);
                task = std::move(it->task);
                timers_.erase(it);
            }
            // The lock is released by now, as the task may call back into the shell and would
            // otherwise block on the mutex.
            task();
        }
    }

    std::vector<std::string> log() {
        std::lock_guard lock(mutex_);
        return log_;
    }
    // The times at which `entry` was logged.
    std::vector<long> times_of(const std::string& entry) {
        std::lock_guard lock(mutex_);
        std::vector<long> out;
        for (const auto& [t, e] : timed_)
            if (e == entry) out.push_back(t);
        return out;
    }

    bool refuse_build = false;
    std::optional<SplashWindowLook> built;

  private:
    struct Timer {
        milliseconds due;
        int seq;
        std::function<void()> task;
    };
    void record(const std::string& what, std::string_view label) {
        std::lock_guard lock(mutex_);
        std::string entry = what + " " + std::string(label);
        log_.push_back(entry);
        timed_.emplace_back(static_cast<long>(now_.count()), entry);
    }

    std::mutex mutex_;
    // Real time is read once, for the origin; from then on only now_ moves.
    StartupClock::time_point origin_ = StartupClock::now();
    milliseconds now_{0};
    std::vector<Timer> timers_;
    int next_ = 0;
    // The main window exists from the start; the splash enters when it is built and leaves when it
    // is closed.
    std::set<std::string> windows_{"main"};
    std::vector<std::string> log_;
    std::vector<std::pair<long, std::string>> timed_;
};

// Full progress with no text, sent when start-up ends while the splash is on screen.
const std::string kFull =
    "eval window.wrenlockSplash && window.wrenlockSplash.progress(1, \"\"); splash";
const std::string kLeave = "eval window.wrenlockSplash && window.wrenlockSplash.leave(); splash";

struct StartupTest : ::testing::Test {
    std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
    std::shared_ptr<Startup> startup = std::make_shared<Startup>(shell, "1.0.0");

    void SetUp() override { startup->start_splash(Theme::System, false); }
    // The splash window is built at 300 ms; its page finishes loading at `t`.
    void load_page_at(milliseconds t) {
        shell->advance_to(t);
        startup->on_splash_page_load();
    }
    void ready_at(milliseconds t) {
        shell->advance_to(t);
        startup->finish();
    }
};

TEST_F(StartupTest, ReadyWithin300msShowsMainAtOnceAndNoSplash) {
    ready_at(100ms);
    EXPECT_EQ(shell->times_of("show main"), std::vector<long>{100});
    EXPECT_EQ(shell->times_of("focus main"), std::vector<long>{100});
    shell->advance_to(15'000ms);
    shell->advance_to(20'000ms);
    // No splash at 300 ms, and the fallback at 15 s does nothing more.
    EXPECT_EQ(shell->log(), (std::vector<std::string>{"show main", "focus main"}));
}

TEST_F(StartupTest, ReadyBeforeTheSplashPageLoadedRevealsAtOnce) {
    ready_at(400ms);  // built at 300 ms, not loaded
    EXPECT_EQ(shell->times_of("show main"), std::vector<long>{400});
    EXPECT_EQ(shell->times_of(kLeave), std::vector<long>{400});
    EXPECT_TRUE(shell->times_of(kFull).empty());
    shell->advance_to(700ms);
    // The splash gets 220 ms to leave: 400 + 220 = 620.
    EXPECT_EQ(shell->times_of("close splash"), std::vector<long>{620});
}

TEST_F(StartupTest, PageLoadAfterTheEndClosesTheSplashUnshown) {
    ready_at(400ms);
    load_page_at(500ms);
    // The page load arrives before the close due at 620 and brings it forward to 500.
    EXPECT_EQ(shell->times_of("close splash"), std::vector<long>{500});
    EXPECT_TRUE(shell->times_of("show splash").empty());
    EXPECT_FALSE(startup->state().splash_shown_at);
}

TEST_F(StartupTest, RevealWaitsForTheLongerOf700msShownAnd280msAtFull) {
    // The splash is shown at 350, so it must stay until 1050, and full progress must stay for 280
    // ms. Ready at 450 gives max(1050, 730), which is 600 after ready; ready at 770 makes both
    // limits meet at 1050; ready at 2350 leaves only the 280.
    struct Case {
        long ready_after_load;
        long reveal_after_ready;
    };
    for (const Case c : {Case{100, 600}, Case{0, 700}, Case{420, 280}, Case{2000, 280}}) {
        // Both names hide the fixture's members, so each case begins with a fresh clock at zero.
        auto shell = std::make_shared<RecordingShell>();
        auto startup = std::make_shared<Startup>(shell, "1.0.0");
        startup->start_splash(Theme::Light, false);
        shell->advance_to(350ms);
        startup->on_splash_page_load();
        const long ready = 350 + c.ready_after_load;
        shell->advance_to(milliseconds(ready));
        startup->finish();
        EXPECT_EQ(shell->times_of(kFull), std::vector<long>{ready}) << c.ready_after_load;
        EXPECT_TRUE(shell->times_of("show main").empty());
        shell->advance_to(milliseconds(ready + 5000));
        const long reveal = ready + c.reveal_after_ready;
        EXPECT_EQ(shell->times_of("show main"), std::vector<long>{reveal}) << c.ready_after_load;
        EXPECT_EQ(shell->times_of(kLeave), std::vector<long>{reveal});
        EXPECT_EQ(shell->times_of("close splash"), std::vector<long>{reveal + 220});
    }
}

TEST_F(StartupTest, ShownSplashSequence) {
    load_page_at(360ms);
    EXPECT_EQ(shell->times_of("show splash"), std::vector<long>{360});
    ready_at(460ms);
    shell->advance_to(2000ms);
    // Shown at 360 and ready at 460, the splash gives way to the main window at 1060 and closes at
    // 1280, well before 2000.
    EXPECT_EQ(shell->log(),
              (std::vector<std::string>{"build splash", "show splash", kFull, "show main",
                                        "focus main", kLeave, "close splash"}));
}

TEST_F(StartupTest, WithoutReadyStartupEnds14700msAfterTheSplashStep) {
    // The splash step at 300 plus 14,700 gives 15,000. That limit acts like a ready: the splash,
    // long past its 700 ms, still holds full progress for 280, hence 15,280.
    load_page_at(400ms);
    shell->advance_to(14'999ms);
    EXPECT_FALSE(startup->is_finished());
    shell->advance_to(15'000ms);
    EXPECT_TRUE(startup->is_finished());
    EXPECT_EQ(shell->times_of(kFull), std::vector<long>{15'000});
    shell->advance_to(16'000ms);
    EXPECT_EQ(shell->times_of("show main"), std::vector<long>{15'280});
}

TEST_F(StartupTest, NoSplashWindowMeansTheEndRevealsAtOnce) {
    // This must be set before 300 ms, when the build is attempted.
    shell->refuse_build = true;
    shell->advance_to(15'000ms);
    EXPECT_EQ(shell->times_of("show main"), std::vector<long>{15'000});
}

TEST_F(StartupTest, ASecondReadyIsInert) {
    ready_at(100ms);
    const auto before = shell->log();
    ready_at(5'000ms);
    shell->advance_to(20'000ms);
    EXPECT_EQ(shell->log(), before);
}

TEST_F(StartupTest, FinishFromTwoThreadsRevealsOnce) {
    for (int round = 0; round < 50; ++round) {
        auto shell = std::make_shared<RecordingShell>();
        auto startup = std::make_shared<Startup>(shell, "1.0.0");
        // Both threads spin on this flag so that their calls start as close together as possible,
        // and fifty rounds give an overlap more chances to occur. No splash exists at time zero,
        // so the call that wins shows the main window directly.
        std::atomic<bool> go{false};
        std::thread a([&] {
            while (!go) {
            }
            startup->finish();
        });
        std::thread b([&] {
            while (!go) {
            }
            startup->finish();
        });
        go = true;
        a.join();
        b.join();
        EXPECT_EQ(shell->times_of("show main").size(), 1u);
    }
}

TEST_F(StartupTest, ProgressIsClampedWhenShownAndStoredAsReceived) {
    startup->progress(1.7, "Recherche de Git…");
    // No splash yet: only stored.
    EXPECT_TRUE(shell->log().empty());
    EXPECT_EQ(startup->state().pending_progress, (StartupProgress{"Recherche de Git…", 1.7}));
    shell->advance_to(300ms);
    // The window exists from 300 ms, so the script is sent at once with the fraction clamped to 0,
    // while the state keeps -0.2. If the page has not defined its object yet, the guard in the
    // script makes it do nothing; the repeat at page load keeps the step from being lost.
    startup->progress(-0.2, "a \"b\"");
    EXPECT_EQ(startup->state().pending_progress->fraction, -0.2);
    load_page_at(400ms);
    // The stored step reaches the page before the splash becomes visible.
    const auto log = shell->log();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[1],
              "eval window.wrenlockSplash && window.wrenlockSplash.progress(0, \"a \\\"b\\\"\"); "
              "splash");
    EXPECT_EQ(log[2], log[1]);
    EXPECT_EQ(log[3], "show splash");
}

TEST(SplashScripts, ByteForByte) {
    // The fraction is clamped, the text is quoted and escaped as a string literal, and letters
    // outside ASCII pass unchanged.
    EXPECT_EQ(splash_progress_script(0.35, "Recherche de Git…"),
              "window.wrenlockSplash && window.wrenlockSplash.progress(0.35, \"Recherche de "
              "Git…\");");
    EXPECT_EQ(splash_progress_script(1.7, "x"),
              "window.wrenlockSplash && window.wrenlockSplash.progress(1, \"x\");");
    EXPECT_EQ(splash_progress_script(0.5, "a\\b\n\"c\""),
              "window.wrenlockSplash && window.wrenlockSplash.progress(0.5, "
              "\"a\\\\b\\n\\\"c\\\"\");");
    EXPECT_EQ(splash_leave_script(), "window.wrenlockSplash && window.wrenlockSplash.leave();");
    EXPECT_EQ(splash_init_script(Theme::System, "1.0.0"),
              "window.__WRENLOCK_SPLASH__ = {\"theme\":\"system\",\"version\":\"1.0.0\"};");
    EXPECT_EQ(splash_init_script(Theme::Dark, "1.0.0"),
              "window.__WRENLOCK_SPLASH__ = {\"theme\":\"dark\",\"version\":\"1.0.0\"};");
}

TEST(SplashScripts, FractionText) {
    // Values are written as plain decimals, without an exponent even for 1e21, and with enough
    // digits to keep 0.1 + 0.2 apart from 0.3. NaN and negative zero become 0. Clamping is not
    // done here but in splash_progress_script.
    const std::pair<double, const char*> cases[] = {
        {1, "1"},
        {0.5, "0.5"},
        {0, "0"},
        {-0.0, "0"},
        {1e-7, "0.0000001"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.7, "0.7"},
        {123456789012.0, "123456789012"},
        {1e21, "1000000000000000000000"},
        {std::nan(""), "0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_fraction(value), text) << text;
}

TEST(SplashWindow, Settings) {
    const auto dark = splash_window_look(Theme::System, true, "1.0.0");
    EXPECT_EQ(dark.label, "splash");
    EXPECT_EQ(dark.page, "splash.html");
    EXPECT_EQ(dark.title, "Wrenlock");
    EXPECT_EQ(dark.width, 560);
    EXPECT_EQ(dark.height, 340);
    EXPECT_TRUE(dark.centred && dark.skip_taskbar && dark.closable && dark.focused);
    EXPECT_FALSE(dark.visible || dark.decorated || dark.resizable || dark.minimizable ||
                 dark.maximizable);
    EXPECT_EQ(dark.background, (Rgb{0x16, 0x18, 0x1D}));
    EXPECT_EQ(dark.init_script,
              "window.__WRENLOCK_SPLASH__ = {\"theme\":\"system\",\"version\":\"1.0.0\"};");
    // Theme::Dark with false gives white: the background follows the flag, while the theme reaches
    // the page through the init script.
    EXPECT_EQ(splash_window_look(Theme::Dark, false, "1.0.0").background, (Rgb{0xFF, 0xFF, 0xFF}));
}

TEST(StartupSplash, TheDesktopsAnswerIsTakenWhenTheSplashIsBuilt) {
    auto shell = std::make_shared<RecordingShell>();
    auto startup = std::make_shared<Startup>(shell, "1.0.0");
    std::atomic<bool> dark = false;
    // The callback is asked when the window is built at 300 ms; an answer taken at the start would
    // still be false and give a white background.
    startup->start_splash(Theme::System, [&] { return dark.load(); });
    shell->advance_to(200ms);
    dark = true;  // the desktop answers after the step has begun
    shell->advance_to(300ms);
    ASSERT_TRUE(shell->built);
    EXPECT_EQ(shell->built->background, (Rgb{0x16, 0x18, 0x1D}));
    EXPECT_EQ(shell->built->init_script,
              "window.__WRENLOCK_SPLASH__ = {\"theme\":\"system\",\"version\":\"1.0.0\"};");
}

}  // namespace
}  // namespace wrenlock
