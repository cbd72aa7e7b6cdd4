#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "application/startup.hpp"
#include "shell/web_context.hpp"

namespace wrenlock {

// The window `splash` as the start-up describes it (/splash.html): no IPC at all, its settings
// script run before the page's own, hidden until the start-up shows it. Main thread only.
class SplashWindow {
  public:
    // With `related`, the splash page runs in that view's web process instead of starting one of
    // its own (same context, same confinement).
    SplashWindow(WebContext& context, const SplashWindowLook& look,
                 WebKitWebView* related = nullptr);
    ~SplashWindow();
    SplashWindow(const SplashWindow&) = delete;
    SplashWindow& operator=(const SplashWindow&) = delete;

    GtkWindow* window() const { return window_; }
    WebKitWebView* view() const { return view_; }

    // Loads the page; `loaded` runs at each finished load (a reload included).
    void load(std::function<void()> loaded);
    void show();
    void evaluate(const std::string& script);

  private:
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    GtkCssProvider* background_ = nullptr;
    std::function<void()> loaded_;
    std::string page_;
};

}  // namespace wrenlock
