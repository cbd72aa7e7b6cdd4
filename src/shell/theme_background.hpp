#pragma once

#include <gdk/gdk.h>

#include "domain/workspace.hpp"

namespace wrenlock {

class MainWindow;

enum class DesktopColorScheme { Dark, Light, Unknown };

// The desktop's colour preference from the settings portal (org.freedesktop.appearance
// color-scheme); Unknown when there is no portal or it has no preference.
DesktopColorScheme desktop_color_scheme();

inline constexpr GdkRGBA kDarkBackground{11 / 255.0, 12 / 255.0, 15 / 255.0, 1.0};      // #0B0C0F
inline constexpr GdkRGBA kLightBackground{231 / 255.0, 233 / 255.0, 238 / 255.0, 1.0};  // #E7E9EE

// The colour of `main` and its web view from the stored theme, so nothing flashes while the
// interface loads. The system theme asks the desktop, light when it cannot tell. Returns
// whether the effective theme is dark; without a window, only the stored theme decides.
bool apply_theme_background(MainWindow* main, Theme stored);

}  // namespace wrenlock
