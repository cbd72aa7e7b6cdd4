/*
 * Runs the start-up sequence: a delayed splash window, its progress, and the reveal of the main
 * window. start_splash schedules the step that builds the splash and sets the fallback timer, the
 * page's load shows the window, and finish marks the end and schedules the reveal. The mutex
 * guards `state_`, and window calls are made with it released, so a shell may call back into the
 * object. Timer tasks hold the object weakly, so a Startup has to be owned by a shared_ptr or its
 * tasks do nothing.
 */
#include "application/startup.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/json.hpp"
#include "core/start_marks.hpp"

namespace wrenlock {

namespace {

// Has to equal the default label in SplashWindowLook: the window is built under that one and
// looked up under this one.
constexpr std::string_view kSplash = "splash";
constexpr std::string_view kMain = "main";

// Tasks given to `after` are dropped, so with this shell neither the splash step nor the fallback
// runs. Start-up then ends only by a direct call to finish, which finds no window to reveal.
class WindowlessShell : public StartupShell {
  public:
    StartupClock::time_point now() override { return StartupClock::now(); }
    void after(std::chrono::milliseconds, std::function<void()>) override {}
    bool window_exists(std::string_view) override { return false; }
    void show_window(std::string_view) override {}
    void focus_window(std::string_view) override {}
    void close_window(std::string_view) override {}
    void evaluate_script(std::string_view, const std::string&) override {}
    bool build_splash(const SplashWindowLook&) override { return false; }
};

}  // namespace

std::shared_ptr<StartupShell> windowless_startup_shell() {
    return std::make_shared<WindowlessShell>();
}

std::string format_fraction(double value) {
    if (!std::isfinite(value)) return "0";
    // Minus zero compares equal to zero; std::to_chars would write it as "-0".
    if (value == 0) return "0";  // also -0
    // Room for any double in fixed form: the largest has 309 digits, and the smallest, near
    // 5e-324, takes 326 characters.
    char buffer[400];
    const auto done =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // std::to_chars writes no terminating zero, so the end pointer sets the length.
    return std::string(buffer, done.ptr);
}

std::string splash_progress_script(double fraction, std::string_view label) {
    // NaN is tested first because std::clamp would hand it back unchanged. 1.7 and infinity become
    // 1, and -0.2 becomes 0.
    const double shown = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    // The test before && makes the script do nothing in a page that has not defined the object
    // yet. Writing the label as JSON keeps quotes and line breaks in it from ending the string.
    return "window.wrenlockSplash && window.wrenlockSplash.progress(" + format_fraction(shown) +
           ", " + dump_json(Json(std::string(label))) + ");";
}

std::string_view splash_leave_script() {
    return "window.wrenlockSplash && window.wrenlockSplash.leave();";
}

std::string splash_init_script(Theme theme, std::string_view version) {
    Json settings = Json::object();
    settings["theme"] = std::string(theme_name(theme));
    settings["version"] = std::string(version);
    return "window.__WRENLOCK_SPLASH__ = " + dump_json(settings) + ";";
}

// `dark` picks the background alone; the page gets the theme setting itself through the script.
SplashWindowLook splash_window_look(Theme theme, bool dark, std::string_view version) {
    SplashWindowLook look;
    look.background = dark ? Rgb{0x16, 0x18, 0x1D} : Rgb{0xFF, 0xFF, 0xFF};
    look.init_script = splash_init_script(theme, version);
    return look;
}

Startup::Startup(std::shared_ptr<StartupShell> shell, std::string version)
    : shell_(std::move(shell)), version_(std::move(version)) {}

void Startup::start_splash(Theme theme, bool dark) {
    start_splash(theme, [dark] { return dark; });
}

void Startup::start_splash(Theme theme, std::function<bool()> dark) {
    std::weak_ptr<Startup> self = weak_from_this();
    // `dark` is called inside the task, not here, and not at all if the Startup is gone by then.
    shell_->after(kSplashDelay, [self, theme, dark = std::move(dark)] {
        if (auto startup = self.lock()) startup->splash_step(theme, dark());
    });
}

void Startup::splash_step(Theme theme, bool dark) {
    if (!is_finished()) {
        // Built hidden; a start-up that ended while it was being built takes it away again.
        if (shell_->build_splash(splash_window_look(theme, dark, version_)) && is_finished())
            shell_->close_window(kSplash);
    }
    std::weak_ptr<Startup> self = weak_from_this();
    // Set even when no splash was built. It fires no sooner than 300 + 14,700 = 15,000 ms after
    // start_splash, and does nothing if start-up has ended by then.
    shell_->after(kStartupFallback, [self] {
        if (auto startup = self.lock()) startup->finish();
    });
}

void Startup::on_splash_page_load() {
    std::optional<StartupProgress> pending;
    bool ended = false;
    {
        std::lock_guard lock(mutex_);
        ended = state_.finished;
        if (!ended) {
            // Set again on a reload, so the minimum display time counts from the latest load.
            state_.splash_shown_at = shell_->now();
            pending = state_.pending_progress;  // stays stored: a reload shows it again
        }
    }
    if (ended) {
        shell_->close_window(kSplash);
        return;
    }
    // Sent before the window is shown, so that it appears with the current progress.
    if (pending)
        shell_->evaluate_script(kSplash, splash_progress_script(pending->fraction, pending->label));
    shell_->show_window(kSplash);
}

// Stored even when no splash exists yet: on_splash_page_load replays it. Storing comes last
// because it moves the label the script needs.
void Startup::progress(double fraction, std::string label) {
    if (shell_->window_exists(kSplash))
        shell_->evaluate_script(kSplash, splash_progress_script(fraction, label));
    std::lock_guard lock(mutex_);
    state_.pending_progress = StartupProgress{std::move(label), fraction};
}

void Startup::finish() {
    const auto now = shell_->now();
    std::optional<StartupClock::time_point> shown_at;
    {
        std::lock_guard lock(mutex_);
        // Test and set happen under one lock, so of several threads calling at once a single one
        // goes on.
        if (state_.finished) return;
        state_.finished = true;
        shown_at = state_.splash_shown_at;
    }
    start_mark("ready");
    if (!shown_at) {
        reveal_main_window();
        return;
    }
    // The page may load on another thread after `now` was read, which would make the difference
    // negative; it then counts as zero. With 200 ms elapsed the wait is max(500, 280) = 500 ms,
    // with 600 ms it is max(100, 280) = 280 ms.
    const auto elapsed =
        now > *shown_at ? std::chrono::duration_cast<std::chrono::milliseconds>(now - *shown_at)
                        : std::chrono::milliseconds(0);
    if (shell_->window_exists(kSplash))
        shell_->evaluate_script(kSplash, splash_progress_script(1, ""));
    // The reveal comes at the later of 700 ms after the page's load and 280 ms at 100 %.
    const auto wait = std::max(elapsed < kSplashMinimumShown ? kSplashMinimumShown - elapsed
                                                             : std::chrono::milliseconds(0),
                               kSplashMinimumAtFull);
    std::weak_ptr<Startup> self = weak_from_this();
    shell_->after(wait, [self] {
        if (auto startup = self.lock()) startup->reveal_main_window();
    });
}

// The main window is shown before the splash is told to leave, so there is no gap without a
// window. The splash is closed 220 ms after its leave script is sent.
void Startup::reveal_main_window() {
    if (shell_->window_exists(kMain)) {
        shell_->show_window(kMain);
        shell_->focus_window(kMain);
    }
    if (shell_->window_exists(kSplash)) {
        shell_->evaluate_script(kSplash, std::string(splash_leave_script()));
        // A pending task holds the shell weakly: the shell owns its tasks, and a strong hold
        // would keep both alive when one never runs.
        shell_->after(kSplashLeave, [shell = std::weak_ptr(shell_)] {
            if (auto alive = shell.lock()) alive->close_window(kSplash);
        });
    }
}

bool Startup::is_finished() const {
    std::lock_guard lock(mutex_);
    return state_.finished;
}

// Returns a copy made under the lock; it does not follow later changes.
StartupState Startup::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

}  // namespace wrenlock
