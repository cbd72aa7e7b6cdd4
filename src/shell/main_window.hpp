#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "application/dialog_service.hpp"
#include "commands/command_table.hpp"
#include "core/events.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_calls.hpp"
#include "shell/web_context.hpp"

namespace wrenlock {

// Hands a URI to the desktop's default handler (GIO, never a shell); the error text otherwise.
using UriLauncher = std::function<std::expected<void, std::string>(const std::string& uri)>;
UriLauncher system_uri_launcher();

// The pages' navigation policy: only our own pages load in a view; a new-window or Ctrl/Shift
// link with http, https, mailto or tel goes to `launcher` (when given); no window is opened and
// nothing is downloaded.
gboolean decide_page_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                            const UriLauncher* launcher);

// The window `main`: created hidden, 1280 x 800 (at least 900 x 600), with its web view on the
// asset scheme, the page IPC in the view's own content manager, the navigation policy, the
// page's dialogs and notifications, and the window's events. It answers the shell operations
// of the pages. Main thread only, except `deliver_event`.
class MainWindow : public ShellHost {
  public:
    MainWindow(WebContext& context, CommandTable& table, EventSink& events,
               std::shared_ptr<DialogService> dialogs,
               UriLauncher launcher = system_uri_launcher());
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    GtkWindow* window() const { return window_; }  // null once the window is destroyed
    WebKitWebView* view() const { return view_; }

    void load(std::string_view path = "/index.html");
    // Shows, restores and raises the window; focus follows the window manager's rules.
    void show();
    void hide();
    void unminimize();
    void focus();
    // Shows the window once its page has finished loading (the program until start-up does).
    void show_when_loaded();

    // From any thread: runs the page's listeners of the event, in emission order.
    void deliver_event(std::string_view name, const Json& payload);

    // A close request (the window manager's button or `close`): when `keep` answers true the
    // window stays (hidden to the tray) instead of closing.
    void set_close_request(std::function<bool()> keep) { keep_on_close_ = std::move(keep); }
    // "plugin:process|restart" of the pages.
    void set_restart(std::function<std::expected<void, std::string>()> restart) {
        restart_ = std::move(restart);
    }
    void set_updater(std::shared_ptr<UpdaterPlugin> updater) {
        calls_->set_updater(std::move(updater), events_);
    }

    // The opaque background of the window, then (only if that was set) of its web view.
    bool set_background(const GdkRGBA& colour);

    // ShellHost
    bool window_decorated() override;
    bool window_maximized() override;
    bool window_focused() override;
    void window_operation(WindowOperation op) override;
    std::expected<void, std::string> open_url(const std::string& url) override;
    bool notification_permission_granted() override;
    std::string request_notification_permission() override;
    std::expected<void, std::string> notify(const std::string& title,
                                            const std::string& body) override;
    std::expected<void, std::string> restart() override;

  private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
    static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);

    void handle_message(JSCValue* message, WebKitScriptMessageReply* reply);

    CommandTable& table_;
    EventSink& events_;
    std::shared_ptr<DialogService> dialogs_;
    UriLauncher launcher_;
    std::unique_ptr<PageCalls> calls_;
    MainThreadQueue queue_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    // Holds the view until the window is first shown: WebKit throttles a page in a hidden window
    // (its loads and timers), and the interface starts while `main` is still hidden.
    GtkWidget* offscreen_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    GtkCssProvider* background_ = nullptr;
    void move_view_into_window();
    std::function<bool()> keep_on_close_;
    std::function<std::expected<void, std::string>()> restart_;
    bool show_on_load_ = false;
    int width_ = 0, height_ = 0;
};

}  // namespace wrenlock
