#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.hpp"

namespace wrenlock {

struct TrayMenuItem {
    std::string id;
    std::string text;
};

struct TrayIconLook {
    std::string id = "wrenlock";
    std::string tooltip = "Wrenlock";
    std::optional<std::filesystem::path> image;  // a PNG file
    std::vector<TrayMenuItem> menu;
    bool menu_on_left_click = false;
};

// A panel icon; dropping it takes it off the panel.
class TrayIcon {
  public:
    virtual ~TrayIcon() = default;
};

// Builds panel icons. Menu choices come back as the item's id on the main thread.
class TrayBackend {
  public:
    virtual ~TrayBackend() = default;
    // None when the desktop has no tray support (no indicator library).
    virtual std::unique_ptr<TrayIcon> create(
        const TrayIconLook& look, std::function<void(const std::string& id)> on_menu) = 0;
};

// The tray through libayatana-appindicator3 (else libappindicator3), loaded at run time; the
// tray is unavailable without either.
std::shared_ptr<TrayBackend> indicator_tray_backend();

// The entry points of the indicator library that the tray calls; `menu` is a GtkMenu.
struct IndicatorApi {
    void* (*create)(const char* id, const char* icon_name, int category) = nullptr;
    void (*set_status)(void* indicator, int status) = nullptr;
    void (*set_menu)(void* indicator, void* menu) = nullptr;
    void (*set_title)(void* indicator, const char* title) = nullptr;
    void (*set_icon_full)(void* indicator, const char* icon_name, const char* desc) = nullptr;
    void (*set_icon_theme_path)(void* indicator, const char* path) = nullptr;
};

// The same tray over the given entry points (`create` and `set_status` and `set_menu` needed).
std::shared_ptr<TrayBackend> indicator_tray_backend(const IndicatorApi& api);

// The main window as close-to-tray needs it.
class MainWindowHost {
  public:
    virtual ~MainWindowHost() = default;
    virtual void show() = 0;
    virtual void unminimize() = 0;
    virtual void focus() = 0;
    virtual void hide() = 0;
    virtual void exit(int code) = 0;
};

enum class TrayButton { Left, Right, Middle };
enum class TrayButtonState { Up, Down };
struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave } kind = Kind::Click;
    TrayButton button = TrayButton::Left;
    TrayButtonState state = TrayButtonState::Up;
};

// Close to tray, the tray's menu and the way back to the window.
class TrayController {
  public:
    // `keep_in_tray` reads the setting afresh (false when it cannot be read).
    TrayController(std::shared_ptr<TrayBackend> backend, std::shared_ptr<MainWindowHost> window,
                   std::shared_ptr<EventSink> events, std::function<bool()> keep_in_tray,
                   std::optional<std::filesystem::path> icon_image);

    // A close request of the window "main": true when it was turned into hiding to the tray
    // (the caller then prevents the close).
    bool on_main_window_close();
    void show_main_window();
    void on_tray_menu_event(const std::string& id);
    void on_tray_icon_event(const TrayIconEvent& event);
    bool has_tray_icon() const;

  private:
    std::shared_ptr<TrayBackend> backend_;
    std::shared_ptr<MainWindowHost> window_;
    std::shared_ptr<EventSink> events_;
    std::function<bool()> keep_in_tray_;
    std::optional<std::filesystem::path> icon_image_;
    mutable std::mutex mutex_;  // the tray registry
    std::unique_ptr<TrayIcon> icon_;
};

// Writes RGBA pixels as a PNG into a private (0700) folder of the user's runtime directory;
// the file the indicator shows. None when it cannot be written.
std::optional<std::filesystem::path> write_tray_image(const std::vector<std::uint8_t>& rgba,
                                                      int width, int height);

}  // namespace wrenlock
