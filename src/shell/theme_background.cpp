#include "shell/theme_background.hpp"

#include <gio/gio.h>

#include "shell/main_window.hpp"

namespace wrenlock {

DesktopColorScheme desktop_color_scheme() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return DesktopColorScheme::Unknown;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Settings", "Read",
        g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return DesktopColorScheme::Unknown;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // Older portals wrap the value in one more variant.
    while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    auto scheme = DesktopColorScheme::Unknown;
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
        const auto v = g_variant_get_uint32(value);
        if (v == 1) scheme = DesktopColorScheme::Dark;
        if (v == 2) scheme = DesktopColorScheme::Light;
    }
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
    return scheme;
}

bool apply_theme_background(MainWindow* main, Theme stored) {
    if (!main || !main->window()) return stored == Theme::Dark;
    bool dark = stored == Theme::Dark;
    if (stored == Theme::System) dark = desktop_color_scheme() == DesktopColorScheme::Dark;
    main->set_background(dark ? kDarkBackground : kLightBackground);
    return dark;
}

}  // namespace wrenlock
