/*
 * Runs the program's main window: a hidden GTK window, a WebKit view for the pages and the bridge
 * between them. A page's message enters at on_message, is unpacked by handle_message, goes through
 * the PageCalls object, and its answer returns to the page in finish_reply. Events travel the
 * other way, as scripts posted to the main-thread queue. The view starts in an offscreen window
 * and moves into the real one at the first show. Closing the window clears window_ and view_, so
 * later calls test them first, while work that may outlast the object holds a copy of alive_.
 */
#include "shell/main_window.hpp"

#include <fmt/format.h>
#include <jsc/jsc.h>

#include <thread>
#include <vector>

#include "core/base64.hpp"
#include "shell/capabilities.hpp"
#include "shell/page_dialogs.hpp"
#include "shell/page_ipc.hpp"
#include "shell/updater.hpp"
#include "shell/window_icon.hpp"

namespace wrenlock {

namespace {

// Takes over a string that GLib allocated: copies it, then frees the original. Null gives an empty
// string, and g_free accepts null.
std::string take_string(char* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// A reply to a page call, answered on the main thread if the view still exists.
struct PendingReply {
    // The reply and the context are owned references, while the view is held weakly so that a slow
    // call does not keep a closed page alive. GLib records the address of a GWeakRef, so the
    // struct stays at one place on the heap until finish_reply deletes it.
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    GWeakRef view;
};

// A JavaScript string made from the text's bytes with its length, without a copy: the C-string
// form measures and converts the text through UTF-16 first, which costs more than the page's
// parse.
JSCValue* string_value(JSCContext* context, std::string text) {
    // The bytes must outlive this function, so the string moves to the heap and the GBytes deletes
    // it when its last reference goes.
    auto* held = new std::string(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(
        held->data(), held->size(), [](gpointer t) { delete static_cast<std::string*>(t); }, held);
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return value;
}

// Uses up `pending`: the references are released and the struct deleted whether or not the view is
// still there, so it may be called once for a call, and on the main thread.
void finish_reply(PendingReply* pending, PageReply reply) {
    // g_weak_ref_get returns a strong reference or null, so the view cannot disappear while the
    // answer is being built. It is given back after the reply is sent.
    GObject* view = static_cast<GObject*>(g_weak_ref_get(&pending->view));
    if (view) {
        JSCValue* value = nullptr;
        // A short JSON answer is wrapped as text: `[1,2]` becomes `{"ok":[1,2]}` in one string.
        // The 8 extra bytes fit the longer wrapper, 7 for `{"err":` and 1 for the closing brace.
        if (!reply.string && reply.text.size() < kLargeReply) {
            std::string envelope;
            envelope.reserve(reply.text.size() + 8);
            envelope.append(reply.ok ? R"({"ok":)" : R"({"err":)");
            envelope.append(reply.text);
            envelope.push_back('}');
            value = string_value(pending->context, std::move(envelope));
        } else {
            // Plain strings, and JSON of kLargeReply bytes or more, travel as one property of a
            // real object, so the text needs no escaping and no second copy inside an envelope. A
            // plain string has the key "value" whatever `ok` says.
            value = jsc_value_new_object(pending->context, nullptr, nullptr);
            const char* key = reply.string ? "value" : reply.ok ? "ok" : "err";
            JSCValue* text = string_value(pending->context, std::move(reply.text));
            jsc_value_object_set_property(value, key, text);
            g_object_unref(text);
        }
        webkit_script_message_reply_return_value(pending->reply, value);
        g_object_unref(value);
        g_object_unref(view);
    }
    g_weak_ref_clear(&pending->view);
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->context);
    delete pending;
}

}  // namespace

// TRUE tells WebKit that the decision has been made here; FALSE leaves it to WebKit's default
// handling, which happens just for responses of a type the view can display.
gboolean decide_page_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                            const UriLauncher* launcher) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
            webkit_policy_decision_ignore(decision);  // nothing is downloaded
            return TRUE;
        }
        return FALSE;
    }
    // The two remaining types, a navigation and a new window, both carry a navigation decision, so
    // this cast holds for either.
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = target ? target : "";
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    // A Ctrl+click counts as a request for another window even when WebKit reports an ordinary
    // navigation, so it never replaces the page in the view.
    const bool elsewhere = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                           (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    if (elsewhere) {
        // A link meant for another window leaves the program: the desktop opens it.
        bool external = false;
        // An https: link sets `external`; a file: link matches none of the prefixes and is dropped
        // without being launched.
        for (std::string_view scheme : {"https:", "http:", "mailto:", "tel:"})
            if (uri.starts_with(scheme)) external = true;
        // Both the pointer and the function behind it may be empty, and calling an empty
        // std::function would throw. The navigation is ignored in the view whether or not the
        // launch succeeds.
        if (external && launcher && *launcher) (void)(*launcher)(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Everything but our own pages (a remote site, a dropped file, a data: page) stays out.
    if (is_own_page(uri))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Wraps GIO's launcher so that a failure comes back as text rather than as a GError the caller
// would have to free.
UriLauncher system_uri_launcher() {
    return [](const std::string& uri) -> std::expected<void, std::string> {
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
        // The message belongs to the error, so it is copied before the error is freed.
        std::string text = error ? error->message : "no handler for this address";
        if (error) g_error_free(error);
        return std::unexpected(std::move(text));
    };
}

// Builds from the inside out: the content manager with its handler and script first, then the view
// that uses it, then the offscreen window that holds the view. The ShellHost pointer given to
// calls_ has a deleter that does nothing, because this object is not owned by calls_ but owns it.
MainWindow::MainWindow(WebContext& context, CommandTable& table, EventSink& events,
                       std::shared_ptr<DialogService> dialogs, UriLauncher launcher)
    : table_(table), events_(events), dialogs_(std::move(dialogs)), launcher_(std::move(launcher)) {
    // The window answers the pages' shell operations for as long as it lives.
    calls_ =
        std::make_unique<PageCalls>(table_, std::shared_ptr<ShellHost>(this, [](ShellHost*) {}));

    // GTK keeps its own reference to a toplevel window. The one added here keeps window_ a valid
    // pointer through gtk_widget_destroy until it is released.
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, "Wrenlock");
    gtk_window_set_default_size(window_, 1280, 800);
    // GDK reads just the fields named by the hint mask, here the minimum size, so the others may
    // stay zero.
    GdkGeometry limits{};
    limits.min_width = 900;
    limits.min_height = 600;
    gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window_, TRUE);
    gtk_window_set_decorated(window_, TRUE);
    gtk_window_set_focus_on_map(window_, TRUE);
    if (GdkPixbuf* icon = window_icon()) {
        gtk_window_set_icon(window_, icon);
        g_object_unref(icon);
    }

    content_ = webkit_user_content_manager_new();
    const std::string handler(kIpcHandler);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content_, handler.c_str(), nullptr);
    // The handler's name is also the signal's detail, so on_message receives the messages of this
    // handler alone. The view does not exist yet, so no message can arrive before the connection
    // is made.
    const std::string signal = "script-message-with-reply-received::" + handler;
    g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_message), this);
    // Runs before the page's own scripts, so they find the IPC functions ready. Frames inside the
    // page do not get this script.
    WebKitUserScript* ipc =
        webkit_user_script_new(ipc_init_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, ipc);
    webkit_user_script_unref(ipc);

    // The context and the content manager can be set just while the view is being created, hence
    // g_object_new with properties.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                         "user-content-manager", content_, nullptr));
    // The settings belong to the view, so no reference is released here.
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_javascript(settings, TRUE);
#ifdef WRENLOCK_DEVELOPER_EXTRAS
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    // `this` is the data of each handler, which lets the destructor and on_destroy disconnect them
    // together by that pointer.
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    // The same size as the real window's default, so the page is laid out for 1280 x 800 before it
    // is first shown.
    offscreen_ = gtk_offscreen_window_new();
    g_object_ref_sink(offscreen_);
    gtk_window_set_default_size(GTK_WINDOW(offscreen_), 1280, 800);
    gtk_container_add(GTK_CONTAINER(offscreen_), GTK_WIDGET(view_));
    // Also marks the view itself as visible. The mark survives the move, so show() needs to
    // present just the outer window.
    gtk_widget_show_all(offscreen_);

    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

// alive_ turns false first, so that queued work and late dialog threads holding a copy stop using
// this object. If the window was destroyed earlier, on_destroy has already cleared the pointers
// and the first two blocks are skipped.
MainWindow::~MainWindow() {
    *alive_ = false;
    if (offscreen_) {
        // Handlers are disconnected before the widgets are destroyed, so that none of them runs on
        // a half-destroyed object.
        if (view_) g_signal_handlers_disconnect_by_data(view_, this);
        gtk_widget_destroy(offscreen_);
        g_clear_object(&offscreen_);
        // The view was owned by the offscreen window and went with it. Without this the next block
        // would use a dangling pointer.
        view_ = nullptr;
    }
    if (window_) {
        g_signal_handlers_disconnect_by_data(window_, this);
        if (view_) g_signal_handlers_disconnect_by_data(view_, this);
        gtk_widget_destroy(GTK_WIDGET(window_));
        g_object_unref(window_);
    }
    // The view holds its own reference to the manager, which may therefore outlive this one;
    // disconnecting ends the calls to on_message.
    if (content_) {
        g_signal_handlers_disconnect_by_data(content_, this);
        g_object_unref(content_);
    }
    g_clear_object(&background_);
}

void MainWindow::load(std::string_view path) {
    if (view_) webkit_web_view_load_uri(view_, page_url(path).c_str());
}

// Does its work once: offscreen_ is null afterwards, so later calls from show() return at once.
void MainWindow::move_view_into_window() {
    if (!offscreen_) return;
    if (view_ && window_) {
        // Removing the view drops the container's reference, which could be the last one. This
        // temporary reference keeps the view alive until the new container has taken its own.
        g_object_ref(view_);
        gtk_container_remove(GTK_CONTAINER(offscreen_), GTK_WIDGET(view_));
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        g_object_unref(view_);
    }
    gtk_widget_destroy(offscreen_);
    g_clear_object(&offscreen_);
}

void MainWindow::show() {
    if (!window_) return;
    move_view_into_window();
    gtk_window_present(window_);
}

void MainWindow::hide() {
    if (window_) gtk_widget_hide(GTK_WIDGET(window_));
}

void MainWindow::unminimize() {
    if (window_) gtk_window_deiconify(window_);
}

void MainWindow::focus() {
    if (!window_) return;
    // The GDK window is null until the widget has been realized, so focusing a window that was
    // never shown does nothing.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdk) gdk_window_focus(gdk, gtk_get_current_event_time());
}

// Covers both orders. If the page has already finished, its load signal has passed and the window
// is shown now; if it is loading or has no address yet, the flag waits for on_load_changed.
void MainWindow::show_when_loaded() {
    show_on_load_ = true;
    if (view_ && !webkit_web_view_is_loading(view_) && webkit_web_view_get_uri(view_)) {
        show_on_load_ = false;
        show();
    }
}

// The script is built on the calling thread, so `payload` need not outlive the call. The view is
// touched later, on the main thread.
void MainWindow::deliver_event(std::string_view name, const Json& payload) {
    queue_.post([this, alive = alive_, script = event_script(name, payload)] {
        // The order of the tests matters: view_ is a member, and may be read just when `alive`
        // says that the object still exists.
        if (!*alive || !view_) return;
        webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    });
}

// The new style is parsed before the old one is removed, so a failure leaves the current
// background as it was.
bool MainWindow::set_background(const GdkRGBA& colour) {
    if (!window_) return false;
    GtkCssProvider* provider = gtk_css_provider_new();
    // Channels run from 0 to 1, and adding 0.5 rounds to the nearest integer: 0.5 * 255 + 0.5 is
    // 128. Alpha is left out.
    const std::string css =
        fmt::format("window {{ background-color: rgb({}, {}, {}); }}", int(colour.red * 255 + 0.5),
                    int(colour.green * 255 + 0.5), int(colour.blue * 255 + 0.5));
    GError* error = nullptr;
    if (!gtk_css_provider_load_from_data(provider, css.c_str(), -1, &error)) {
        if (error) g_error_free(error);
        g_object_unref(provider);
        return false;
    }
    GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(window_));
    // The previous provider has to go first, or each change of colour would leave one more on the
    // style context.
    if (background_) gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(background_));
    g_clear_object(&background_);
    // Keeps the reference from gtk_css_provider_new; the style context takes its own. One step
    // above the application priority makes this rule win over styles added at that priority.
    background_ = provider;
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    GdkRGBA opaque = colour;
    opaque.alpha = 1.0;
    if (view_) webkit_web_view_set_background_color(view_, &opaque);
    return true;
}

// ShellHost ---------------------------------------------------------------------------------

bool MainWindow::window_decorated() {
    return window_ && gtk_window_get_decorated(window_);
}

bool MainWindow::window_maximized() {
    return window_ && gtk_window_is_maximized(window_);
}

bool MainWindow::window_focused() {
    return window_ && gtk_window_has_toplevel_focus(window_);
}

void MainWindow::window_operation(WindowOperation op) {
    if (!window_) return;
    switch (op) {
        case WindowOperation::Minimize:
            gtk_window_iconify(window_);
            break;
        case WindowOperation::ToggleMaximize:
        case WindowOperation::InternalToggleMaximize:
            // A window that cannot be resized ignores both toggles.
            if (!gtk_window_get_resizable(window_)) break;
            if (gtk_window_is_maximized(window_))
                gtk_window_unmaximize(window_);
            else
                gtk_window_maximize(window_);
            break;
        case WindowOperation::Close:
            // As the window manager's close button: the close handler may keep the window.
            gtk_window_close(window_);
            break;
        // The press happened inside the page and arrives here as a message, so the pointer's
        // position is asked of the device. The coordinates are relative to the root window, as the
        // move call expects, and the 1 is the left button.
        case WindowOperation::StartDragging: {
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
            GdkSeat* seat = gdk_display_get_default_seat(display);
            GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
            if (!pointer) break;
            int x = 0, y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            guint32 time = gtk_get_current_event_time();
            gtk_window_begin_move_drag(window_, 1, x, y, time ? time : GDK_CURRENT_TIME);
            break;
        }
    }
}

std::expected<void, std::string> MainWindow::open_url(const std::string& url) {
    // Precondition: launcher_ is not empty, since calling an empty std::function throws. Its error
    // text goes back unchanged.
    return launcher_(url);
}

bool MainWindow::notification_permission_granted() {
    // Our origin is granted when the web context starts.
    return true;
}

std::string MainWindow::request_notification_permission() {
    // Agrees with notification_permission_granted, so the page gets its answer without a prompt.
    return "granted";
}

std::expected<void, std::string> MainWindow::notify(const std::string& title,
                                                    const std::string& body) {
    // Returns a shared connection, waiting if it has yet to be made. The reference is released at
    // the end.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return std::unexpected(std::string("no session bus for notifications"));
    GVariantBuilder actions, hints;
    // The action list stays empty and the hints get one entry. g_variant_new consumes both
    // builders, so neither is cleared afterwards.
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string("com.tessaron.wrenlock"));
    // The notification server answers later; nothing waits for it here.
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susssasa{sv}i)", "Wrenlock", 0u, "", title.c_str(),
                                         body.c_str(), &actions, &hints, -1),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    g_object_unref(bus);
    // Success means that the request was handed to the bus, not that a notification appeared.
    return {};
}

std::expected<void, std::string> MainWindow::restart() {
    // Without a function from set_restart the page gets an error rather than a call to an empty
    // function.
    if (!restart_) return std::unexpected(std::string("the program cannot restart itself here"));
    return restart_();
}

// Page calls ---------------------------------------------------------------------------------

gboolean MainWindow::on_message(WebKitUserContentManager*, JSCValue* message,
                                WebKitScriptMessageReply* reply, gpointer self) {
    static_cast<MainWindow*>(self)->handle_message(message, reply);
    return TRUE;
}

// Checks the message step by step, and each refusal answers through finish_reply and so uses up
// `pending`. Hence every refusal returns at once, and values taken from the message are released
// before it.
void MainWindow::handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
    // WebKit's reply object and the script context must outlast this handler, because the answer
    // may come long after it returns; both get an extra reference.
    auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                     JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))),
                                     {}};
    g_weak_ref_init(&pending->view, view_);
    auto answer_now = [pending](CallAnswer answer) {
        finish_reply(pending, page_reply(std::move(answer)));
    };
    auto refuse = [&](std::string text) {
        answer_now({CallAnswer::Kind::Rejected, Json(std::move(text))});
    };

    // A view without an address counts as foreign. The result is passed along with the call
    // instead of being decided here.
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    const bool own_page = uri && is_own_page(uri);
    if (!jsc_value_is_object(message)) return refuse("a call is {cmd, args} or {cmd, bytes}");
    JSCValue* cmd_value = jsc_value_object_get_property(message, "cmd");
    // A missing or non-string name becomes an empty one, and the test below refuses it.
    const std::string name =
        jsc_value_is_string(cmd_value) ? take_string(jsc_value_to_string(cmd_value)) : "";
    g_object_unref(cmd_value);
    if (name.empty()) return refuse("a call is {cmd, args} or {cmd, bytes}");

    Json payload = Json::object();
    JSCValue* bytes = jsc_value_object_get_property(message, "bytesBase64");
    // Bytes take precedence: when bytesBase64 is a string, `args` is not looked at.
    if (jsc_value_is_string(bytes)) {
        auto decoded = decode_wrapped_base64(take_string(jsc_value_to_string(bytes)));
        g_object_unref(bytes);
        if (!decoded) return refuse("the bytes are not Base64");
        payload = Json::binary(std::vector<std::uint8_t>(decoded->begin(), decoded->end()));
    } else {
        g_object_unref(bytes);
        JSCValue* args = jsc_value_object_get_property(message, "args");
        // Missing arguments leave the payload as the empty object `{}`, whereas an explicit null
        // arrives as the text "null" and becomes a JSON null.
        if (!jsc_value_is_undefined(args)) {
            std::string text = take_string(jsc_value_to_json(args, 0));
            // A value with no JSON form, such as a function, gives no text at all and is treated
            // as null.
            auto parsed = parse_json_strict(text.empty() ? "null" : text);
            if (!parsed) {
                g_object_unref(args);
                return refuse("the arguments are not JSON: " + parsed.error());
            }
            payload = std::move(*parsed);
        }
        g_object_unref(args);
    }

    // Task commands answer from a worker; the reply always goes back on the main thread.
    auto* queue = &queue_;
    auto alive = alive_;
    calls_->call({kMainWindow, own_page}, name, payload,
                 [pending, queue, alive](CallAnswer answer) {
                     // An answer given on the main thread, including one given before call()
                     // returns, is sent straight away, without a turn through the queue.
                     if (g_main_context_is_owner(g_main_context_default())) {
                         finish_reply(pending, page_reply(std::move(answer)));
                         return;
                     }
                     if (!*alive) return;  // the window is gone: so is the page that asked
                     // The reply text is made on the worker, which leaves the main thread just the
                     // handover. The lambda is mutable so that the text can be moved out.
                     queue->post([pending, reply = page_reply(std::move(answer))]() mutable {
                         finish_reply(pending, std::move(reply));
                     });
                 });
}

// Navigation, dialogs, permissions -----------------------------------------------------------

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
    return decide_page_policy(decision, type, &static_cast<MainWindow*>(self)->launcher_);
}

// Alert and confirm are answered by the dialog service. FALSE leaves the other kinds, and a window
// without a service, to WebKit's own handling.
gboolean MainWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
    auto* me = static_cast<MainWindow*>(self);
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    if (!me->dialogs_) return FALSE;
    const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    // The extra reference keeps the dialog open after this handler returns. The page's script
    // stays stopped until the dialog is closed.
    webkit_script_dialog_ref(dialog);
    auto request = page_dialog_request(confirm ? "confirm" : "alert",
                                       webkit_script_dialog_get_message(dialog));
    // The dialog service waits for the person's answer; the main loop keeps turning meanwhile.
    std::thread([dialogs = me->dialogs_, request, dialog, confirm, queue = &me->queue_,
                 alive = me->alive_] {
        // Blocks this thread until there is an answer. The thread owns a share of the service, so
        // the service outlives the wait even if the window does not.
        const bool ok = dialogs->show_message(request);
        // Touches WebKit objects and therefore runs on the main thread. The result is set before
        // closing, since closing hands it to the script.
        auto finish = [dialog, confirm, ok] {
            if (confirm) webkit_script_dialog_confirm_set_confirmed(dialog, ok);
            webkit_script_dialog_close(dialog);
            webkit_script_dialog_unref(dialog);
        };
        // The queue belongs to the window, so once that is gone the default main loop releases the
        // dialog instead.
        if (*alive)
            queue->post(finish);
        else
            g_idle_add_full(
                G_PRIORITY_DEFAULT,
                [](gpointer d) {
                    webkit_script_dialog_unref(static_cast<WebKitScriptDialog*>(d));
                    return G_SOURCE_REMOVE;
                },
                dialog, nullptr);
    }).detach();
    return TRUE;
}

gboolean MainWindow::on_permission(WebKitWebView* view, WebKitPermissionRequest* request,
                                   gpointer) {
    const char* uri = webkit_web_view_get_uri(view);
    // Notifications for our own pages are the single permission granted; camera, location or a
    // page without an address are denied.
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && uri && is_own_page(uri))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* me = static_cast<MainWindow*>(self);
    // The flag is cleared so that a later load, such as the reload after a crash, does not bring
    // back a window that was hidden. WebKit also reports a failed load as finished, so the window
    // appears then too.
    if (event == WEBKIT_LOAD_FINISHED && me->show_on_load_) {
        me->show_on_load_ = false;
        me->show();
    }
}

void MainWindow::on_web_process_terminated(WebKitWebView* view,
                                           WebKitWebProcessTerminationReason reason, gpointer) {
    // A crashed page comes back rather than leaving a blank window.
    if (reason == WEBKIT_WEB_PROCESS_CRASHED) webkit_web_view_reload(view);
}

// Window events ------------------------------------------------------------------------------

gboolean MainWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
    auto* me = static_cast<MainWindow*>(self);
    // Moving the window raises this event too, so the size is compared. The first size is just
    // recorded: 1280 x 800 at the start sends nothing, a later 1300 x 800 sends one event, and a
    // move sends none.
    if (event->width != me->width_ || event->height != me->height_) {
        const bool first = me->width_ == 0;
        me->width_ = event->width;
        me->height_ = event->height;
        if (!first) me->events_.emit("window:resized", nullptr);
    }
    return FALSE;
}

gboolean MainWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    // The mask holds the states that changed, so minimizing or a focus change passes by. A size
    // change that comes with maximizing may send a second event from on_configure.
    if (event->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))
        static_cast<MainWindow*>(self)->events_.emit("window:resized", nullptr);
    return FALSE;
}

gboolean MainWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<MainWindow*>(self)->events_.emit("window:focus", nullptr);
    return FALSE;
}

gboolean MainWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<MainWindow*>(self)->events_.emit("window:blur", nullptr);
    return FALSE;
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* me = static_cast<MainWindow*>(self);
    // TRUE stops the close and keeps the window. FALSE, also when no function is set, lets GTK
    // destroy it, which leads to on_destroy.
    return me->keep_on_close_ && me->keep_on_close_() ? TRUE : FALSE;
}

// The window can be destroyed while this object lives on. Clearing the pointers turns later calls
// such as show() and load() into no-ops and tells the destructor that its work on them is done.
void MainWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* me = static_cast<MainWindow*>(self);
    g_signal_handlers_disconnect_by_data(me->window_, me);
    if (me->offscreen_) {  // never shown: the view goes with the window
        if (me->view_) g_signal_handlers_disconnect_by_data(me->view_, me);
        gtk_widget_destroy(me->offscreen_);
        g_clear_object(&me->offscreen_);
    }
    // Not an owned reference: the container that held the view has released it.
    me->view_ = nullptr;
    g_clear_object(&me->window_);
}

}  // namespace wrenlock
