#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "domain/workspace.hpp"

namespace wrenlock {

using StartupClock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kSplashDelay{300};
inline constexpr std::chrono::milliseconds kStartupFallback{14'700};
inline constexpr std::chrono::milliseconds kSplashMinimumShown{700};
inline constexpr std::chrono::milliseconds kSplashMinimumAtFull{280};
inline constexpr std::chrono::milliseconds kSplashLeave{220};

struct Rgb {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};

// The splash window as the start-up asks the shell to build it: hidden, shown once its page
// has loaded.
struct SplashWindowLook {
    std::string label = "splash";
    std::string page = "splash.html";
    std::string title = "Wrenlock";
    int width = 560;
    int height = 340;
    bool centred = true;
    bool visible = false;
    bool decorated = false;
    bool resizable = false;
    bool minimizable = false;
    bool maximizable = false;
    bool closable = true;
    bool skip_taskbar = true;
    bool focused = true;
    Rgb background;
    std::string init_script;  // runs in the main frame before the page's own scripts
};

// What the start-up sequence needs of the desktop. Window operations take a label and do
// nothing for a window that does not exist; their failures are ignored. `after` runs a task on
// the shell's main loop once the delay has passed (the main thread never sleeps).
class StartupShell {
  public:
    virtual ~StartupShell() = default;
    virtual StartupClock::time_point now() = 0;
    virtual void after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    virtual bool window_exists(std::string_view label) = 0;
    virtual void show_window(std::string_view label) = 0;
    virtual void focus_window(std::string_view label) = 0;
    virtual void close_window(std::string_view label) = 0;
    virtual void evaluate_script(std::string_view label, const std::string& script) = 0;
    // False when the window cannot be built. Its page-load events go to
    // `Startup::on_splash_page_load`.
    virtual bool build_splash(const SplashWindowLook& look) = 0;
};

// A shell without windows (the command-line harness): nothing to show, no timers.
std::shared_ptr<StartupShell> windowless_startup_shell();

struct StartupProgress {
    std::string label;
    double fraction = 0;  // as received, not clamped
    bool operator==(const StartupProgress&) const = default;
};

struct StartupState {
    std::optional<StartupProgress> pending_progress;
    std::optional<StartupClock::time_point> splash_shown_at;
    bool finished = false;
};

// The start-up of the window: the splash while the main page loads, then the reveal of `main`.
// Shared service; every member may be called from any thread.
class Startup : public std::enable_shared_from_this<Startup> {
  public:
    // `version` is the program's, shown by the splash.
    Startup(std::shared_ptr<StartupShell> shell, std::string version);

    // The splash step: 300 ms later the splash window is built unless start-up has ended;
    // 14.7 s after that, start-up ends in any case.
    void start_splash(Theme theme, bool dark);
    // The same, with `dark` asked when the splash is built: the desktop may answer after the
    // step has begun.
    void start_splash(Theme theme, std::function<bool()> dark);

    void on_splash_page_load();  // the splash page finished loading
    void progress(double fraction, std::string label);
    // Ends start-up; only the first call acts.
    void finish();
    bool is_finished() const;
    StartupState state() const;

  private:
    void splash_step(Theme theme, bool dark);
    void reveal_main_window();

    std::shared_ptr<StartupShell> shell_;
    std::string version_;
    mutable std::mutex mutex_;
    StartupState state_;
};

// The number in its shortest decimal form that reads back to the same value, never with an
// exponent or a ".0": 1, 0.5, 0.0000001; -0 is written 0.
std::string format_fraction(double value);

// "window.wrenlockSplash && window.wrenlockSplash.progress(F, "label");" with the fraction
// clamped to [0, 1] and the label as a JSON string.
std::string splash_progress_script(double fraction, std::string_view label);
std::string_view splash_leave_script();
// "window.__WRENLOCK_SPLASH__ = {"theme":…,"version":…};"
std::string splash_init_script(Theme theme, std::string_view version);
SplashWindowLook splash_window_look(Theme theme, bool dark, std::string_view version);

}  // namespace wrenlock
