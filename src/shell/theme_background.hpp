#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "domain/workspace.hpp"

namespace wrenlock {

class MainWindow;

enum class DesktopColorScheme { Dark, Light, Unknown };

// The desktop's colour preference from the settings portal (org.freedesktop.appearance
// color-scheme); Unknown when there is no portal or it has no preference.
DesktopColorScheme desktop_color_scheme();

// That preference read on a thread of its own, so that nothing of the start waits for the portal
// (one that is slow to start can take the read's whole timeout).
class DesktopColorSchemeRead : public std::enable_shared_from_this<DesktopColorSchemeRead> {
  public:
    static std::shared_ptr<DesktopColorSchemeRead> start();
    // None until the portal has answered or the read has failed.
    std::optional<DesktopColorScheme> answer() const;
    // `then` runs on the main loop with the answer; at once when it is already known.
    void when_known(std::function<void(DesktopColorScheme)> then);

  private:
    void settle(DesktopColorScheme scheme);

    mutable std::mutex mutex_;
    std::optional<DesktopColorScheme> answer_;
    std::vector<std::function<void(DesktopColorScheme)>> waiting_;
};

inline constexpr GdkRGBA kDarkBackground{11 / 255.0, 12 / 255.0, 15 / 255.0, 1.0};      // #0B0C0F
inline constexpr GdkRGBA kLightBackground{231 / 255.0, 233 / 255.0, 238 / 255.0, 1.0};  // #E7E9EE

// Whether the effective theme is dark: the stored theme, or for the system theme the desktop's
// preference (light when it cannot tell).
bool theme_is_dark(Theme stored, DesktopColorScheme desktop);

// The colour of `main` and its web view from the stored theme and the desktop's preference, so
// nothing flashes while the interface loads. Returns whether the effective theme is dark;
// without a window, only the stored theme decides.
bool apply_theme_background(MainWindow* main, Theme stored, DesktopColorScheme desktop);

}  // namespace wrenlock
