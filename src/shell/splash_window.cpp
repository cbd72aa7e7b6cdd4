/*
 * Puts a start-up page on screen in a GTK window of its own, with a single WebKit view inside. The
 * constructor turns the given look into window hints, a background colour and a view with an
 * injected script, but only notes the page's name; load() starts the navigation and show()
 * presents the window. Load events come back through a static handler that receives the object as
 * a bare pointer, so the destructor cuts that link before it takes the window down.
 */
#include "shell/splash_window.hpp"

#include <fmt/format.h>

#include "shell/main_window.hpp"

namespace wrenlock {

SplashWindow::SplashWindow(WebContext& context, const SplashWindowLook& look,
                           WebKitWebView* related) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // GTK has its own reference to a top-level window and drops it on destroy; this one keeps the
    // pointer valid until the destructor's unref.
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, look.title.c_str());
    gtk_window_set_default_size(window_, look.width, look.height);
    // A window that cannot be resized takes its size from the size request, so the default size
    // alone would not hold there.
    gtk_widget_set_size_request(GTK_WIDGET(window_), look.width, look.height);
    gtk_window_set_resizable(window_, look.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(window_, look.decorated ? TRUE : FALSE);
    gtk_window_set_deletable(window_, look.closable ? TRUE : FALSE);
    if (look.centred) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
    gtk_window_set_skip_taskbar_hint(window_, look.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_skip_pager_hint(window_, look.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_accept_focus(window_, look.focused ? TRUE : FALSE);

    // GdkRGBA channels run from 0 to 1: 51 becomes 0.2. The divisor is a double because integer
    // division would give 0 for anything below 255.
    const GdkRGBA colour{look.background.red / 255.0, look.background.green / 255.0,
                         look.background.blue / 255.0, 1.0};
    background_ = gtk_css_provider_new();
    // Doubled braces are fmt's escape for literal ones: 11, 12, 15 gives "window {
    // background-color: rgb(11, 12, 15); }".
    const std::string css =
        fmt::format("window {{ background-color: rgb({}, {}, {}); }}", look.background.red,
                    look.background.green, look.background.blue);
    gtk_css_provider_load_from_data(background_, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                   GTK_STYLE_PROVIDER(background_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);

    content_ = webkit_user_content_manager_new();
    WebKitUserScript* init =
        webkit_user_script_new(look.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, init);
    // The manager holds its own reference to the script by now.
    webkit_user_script_unref(init);
    // A related view brings its web context along, so `context` is used only without one.
    if (related)
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                             "user-content-manager", content_, nullptr));
    else
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                             "user-content-manager", content_, nullptr));
    // The view paints over the window, so it needs the same colour until the page draws itself.
    webkit_web_view_set_background_color(view_, &colour);
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), FALSE);
    g_signal_connect(
        view_, "decide-policy",
        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t,
                       gpointer) { return decide_page_policy(d, t, nullptr); }),
        nullptr);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // Presenting the window later does not show its children, so the view is made visible here
    // while the window stays hidden.
    gtk_widget_show(GTK_WIDGET(view_));
    page_ = look.page;
}

SplashWindow::~SplashWindow() {
    // Someone else's reference could keep the view alive past this object, and a late load event
    // would then reach a dangling pointer.
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
    g_object_unref(content_);
    g_clear_object(&background_);
}

void SplashWindow::load(std::function<void()> loaded) {
    // Stored before the navigation starts, so the callback is in place for its first event.
    loaded_ = std::move(loaded);
    webkit_web_view_load_uri(view_, page_url("/" + page_).c_str());
}

void SplashWindow::show() {
    gtk_window_present(window_);
}

void SplashWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* me = static_cast<SplashWindow*>(self);
    // WebKit also reports FINISHED after a failed load, so the callback does not prove that the
    // page arrived.
    if (event == WEBKIT_LOAD_FINISHED && me->loaded_) me->loaded_();
}

void SplashWindow::evaluate(const std::string& script) {
    // The null callback makes this fire and forget: neither the script's result nor its errors
    // come back.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

}  // namespace wrenlock
