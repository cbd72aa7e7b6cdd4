#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "application/startup.hpp"
#include "core/json.hpp"
#include "shell/main_thread.hpp"
#include "shell/splash_window.hpp"
#include "shell/web_context.hpp"

namespace wrenlock {

class MainWindow;

// One line of JSON per shell action into the file named by WRENLOCK_SHELL_TRACE, for the tests
// of the real program (what was shown, hidden, emitted, in order). Nothing without it.
void shell_trace(const Json& record);

// The start-up's windows on GTK: timers on the main loop, the window `main` and the splash.
// Calls from another thread are carried out on the main loop.
class DesktopStartupShell : public StartupShell {
  public:
    explicit DesktopStartupShell(WebContext& context);
    ~DesktopStartupShell() override;

    // The window `main` (may be gone later) and the start-up that hears the splash's loads.
    void attach(MainWindow* main, std::weak_ptr<Startup> startup);
    void main_window_gone() { main_alive_ = false; }

    StartupClock::time_point now() override { return StartupClock::now(); }
    void after(std::chrono::milliseconds delay, std::function<void()> task) override;
    bool window_exists(std::string_view label) override;
    void show_window(std::string_view label) override;
    void focus_window(std::string_view label) override;
    void close_window(std::string_view label) override;
    void evaluate_script(std::string_view label, const std::string& script) override;
    bool build_splash(const SplashWindowLook& look) override;

  private:
    void on_main(std::function<void()> work);

    WebContext& context_;
    MainThreadQueue queue_;
    MainWindow* main_ = nullptr;
    std::atomic<bool> main_alive_{false};
    std::weak_ptr<Startup> startup_;
    std::unique_ptr<SplashWindow> splash_;
    std::atomic<bool> splash_alive_{false};
};

}  // namespace wrenlock
