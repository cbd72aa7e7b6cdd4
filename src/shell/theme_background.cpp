/*
 * Finds out whether the desktop prefers dark or light and picks the main window's background from
 * that and the stored theme. The portal is asked with a blocking D-Bus call, which
 * DesktopColorSchemeRead moves to a detached thread; settle() stores the answer and hands it to
 * the callbacks queued by when_known(). The answer and the queue share one mutex, and callbacks
 * run outside it.
 */
#include "shell/theme_background.hpp"

#include <gio/gio.h>

#include <system_error>
#include <thread>

#include "shell/main_window.hpp"

namespace wrenlock {

DesktopColorScheme desktop_color_scheme() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return DesktopColorScheme::Unknown;
    // Blocks the calling thread for up to 1000 ms. No error is collected: a timeout, an absent
    // portal and a refused call all show as a null reply.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Settings", "Read",
        g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return DesktopColorScheme::Unknown;
    GVariant* value = nullptr;
    // Unpacking "v" yields a new reference, so `value` is released apart from `reply`.
    g_variant_get(reply, "(v)", &value);
    // Older portals wrap the value in one more variant.
    while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        // The inner value has its own reference, so the wrapper can go before the next turn.
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    auto scheme = DesktopColorScheme::Unknown;
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
        const auto v = g_variant_get_uint32(value);
        // Any other number, 0 included, leaves the scheme Unknown.
        if (v == 1) scheme = DesktopColorScheme::Dark;
        if (v == 2) scheme = DesktopColorScheme::Light;
    }
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
    return scheme;
}

std::shared_ptr<DesktopColorSchemeRead> DesktopColorSchemeRead::start() {
    auto read = std::make_shared<DesktopColorSchemeRead>();
    try {
        // The lambda's shared pointer keeps the object alive until settle() returns, even if the
        // caller has dropped its own.
        std::thread([read] { read->settle(desktop_color_scheme()); }).detach();
    } catch (const std::system_error&) {
        // No thread could be started, so the read blocks the caller instead; otherwise
        // when_known() callbacks would wait for ever.
        read->settle(desktop_color_scheme());
    }
    return read;
}

std::optional<DesktopColorScheme> DesktopColorSchemeRead::answer() const {
    std::lock_guard lock(mutex_);
    return answer_;
}

void DesktopColorSchemeRead::when_known(std::function<void(DesktopColorScheme)> then) {
    std::optional<DesktopColorScheme> known;
    {
        // Looking and queueing happen under one lock. Otherwise settle() could empty the queue
        // between the two and this callback would never run.
        std::lock_guard lock(mutex_);
        known = answer_;
        if (!known) waiting_.push_back(std::move(then));
    }
    if (known) then(*known);
}

void DesktopColorSchemeRead::settle(DesktopColorScheme scheme) {
    std::vector<std::function<void(DesktopColorScheme)>> waiting;
    {
        std::lock_guard lock(mutex_);
        answer_ = scheme;
        // Taking the queue out lets the loop below work without the lock, so a callback may call
        // answer() or when_known() itself.
        waiting.swap(waiting_);
    }
    for (auto& then : waiting) {
        // GLib passes a plain pointer, so the call lives on the heap until the destroy notify at
        // the end of the invoke deletes it.
        auto* held = new std::function<void()>([then = std::move(then), scheme] { then(scheme); });
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer f) {
                (*static_cast<std::function<void()>*>(f))();
                return G_SOURCE_REMOVE;
            },
            held, [](gpointer f) { delete static_cast<std::function<void()>*>(f); });
    }
}

bool theme_is_dark(Theme stored, DesktopColorScheme desktop) {
    // An Unknown desktop compares unequal to Dark, so the system theme falls back to light.
    if (stored == Theme::System) return desktop == DesktopColorScheme::Dark;
    return stored == Theme::Dark;
}

bool apply_theme_background(MainWindow* main, Theme stored, DesktopColorScheme desktop) {
    if (!main || !main->window()) return stored == Theme::Dark;
    const bool dark = theme_is_dark(stored, desktop);
    main->set_background(dark ? kDarkBackground : kLightBackground);
    return dark;
}

}  // namespace wrenlock
