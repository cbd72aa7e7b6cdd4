#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "shell/web_context.hpp"

namespace wrenlock {

// The settings script run before the splash page's own; the progress and leave scripts are
// the start-up's (application/startup.hpp).
std::string splash_settings_script(const Json& settings);  // {"theme": …, "version": …}

// The window `splash` (560 x 340, /splash.html): no IPC at all, the settings set before the
// page's script, shown once its page has loaded. Main thread only.
class SplashWindow {
  public:
    SplashWindow(WebContext& context, const Json& settings);
    ~SplashWindow();
    SplashWindow(const SplashWindow&) = delete;
    SplashWindow& operator=(const SplashWindow&) = delete;

    GtkWindow* window() const { return window_; }
    WebKitWebView* view() const { return view_; }
    bool loaded() const { return loaded_; }

    // Loads the page; `shown` runs once the window is on screen.
    void show_when_loaded(std::function<void()> shown = {});
    void progress(double fraction, std::string_view label);
    void leave();

  private:
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    void run(const std::string& script);

    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    std::function<void()> shown_;
    bool loaded_ = false;
};

}  // namespace wrenlock
