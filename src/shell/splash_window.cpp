#include "shell/splash_window.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "application/startup.hpp"
#include "shell/main_window.hpp"

namespace wrenlock {

std::string splash_settings_script(const Json& settings) {
    return "window.__WRENLOCK_SPLASH__ = " + dump_json(settings) + ";";
}

SplashWindow::SplashWindow(WebContext& context, const Json& settings) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, "Wrenlock");
    gtk_window_set_default_size(window_, 560, 340);
    gtk_window_set_resizable(window_, FALSE);
    gtk_window_set_decorated(window_, FALSE);
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);

    content_ = webkit_user_content_manager_new();
    const std::string script = splash_settings_script(settings);
    WebKitUserScript* init =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, init);
    webkit_user_script_unref(init);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                         "user-content-manager", content_, nullptr));
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), FALSE);
    g_signal_connect(
        view_, "decide-policy",
        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t,
                       gpointer) { return decide_page_policy(d, t, nullptr); }),
        nullptr);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
}

SplashWindow::~SplashWindow() {
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
    g_object_unref(content_);
}

void SplashWindow::show_when_loaded(std::function<void()> shown) {
    shown_ = std::move(shown);
    webkit_web_view_load_uri(view_, page_url("/splash.html").c_str());
}

void SplashWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* me = static_cast<SplashWindow*>(self);
    if (event != WEBKIT_LOAD_FINISHED || me->loaded_) return;
    me->loaded_ = true;
    gtk_window_present(me->window_);
    if (me->shown_) me->shown_();
}

void SplashWindow::run(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

void SplashWindow::progress(double fraction, std::string_view label) {
    run(splash_progress_script(fraction, label));
}

void SplashWindow::leave() {
    run(std::string(splash_leave_script()));
}

}  // namespace wrenlock
