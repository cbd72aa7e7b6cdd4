#include "shell/tray.hpp"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#if WRENLOCK_HAVE_GTK
#include <gtk/gtk.h>
#endif

namespace wrenlock {

TrayController::TrayController(std::shared_ptr<TrayBackend> backend,
                               std::shared_ptr<MainWindowHost> window,
                               std::shared_ptr<EventSink> events,
                               std::function<bool()> keep_in_tray,
                               std::optional<std::filesystem::path> icon_image)
    : backend_(std::move(backend)),
      window_(std::move(window)),
      events_(std::move(events)),
      keep_in_tray_(std::move(keep_in_tray)),
      icon_image_(std::move(icon_image)) {}

bool TrayController::on_main_window_close() {
    if (!keep_in_tray_ || !keep_in_tray_()) return false;
    {
        std::lock_guard lock(mutex_);
        if (!icon_) {
            if (!backend_) return false;
            TrayIconLook look;
            look.image = icon_image_;
            look.menu = {{"ouvrir", "Ouvrir Wrenlock"}, {"quitter", "Quitter Wrenlock"}};
            icon_ =
                backend_->create(look, [this](const std::string& id) { on_tray_menu_event(id); });
            // Without a tray the close goes ahead: a hidden window could not come back.
            if (!icon_) return false;
        }
    }
    window_->hide();
    events_->emit("window-hidden", Json(true));
    return true;
}

void TrayController::show_main_window() {
    window_->show();
    window_->unminimize();
    window_->focus();
    std::unique_ptr<TrayIcon> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped = std::move(icon_);
    }
    dropped.reset();  // off the panel, outside the registry's lock
    events_->emit("window-hidden", Json(false));
}

void TrayController::on_tray_menu_event(const std::string& id) {
    if (id == "ouvrir")
        show_main_window();
    else if (id == "quitter")
        window_->exit(0);
}

void TrayController::on_tray_icon_event(const TrayIconEvent& event) {
    if (event.kind == TrayIconEvent::Kind::Click && event.button == TrayButton::Left &&
        event.state == TrayButtonState::Up)
        show_main_window();
}

bool TrayController::has_tray_icon() const {
    std::lock_guard lock(mutex_);
    return icon_ != nullptr;
}

#if WRENLOCK_HAVE_GTK

namespace {

// The few entry points of the indicator library that the tray uses, declared here because
// the library is loaded at run time and may be absent.
enum IndicatorCategory { kApplicationStatus = 0 };
enum IndicatorStatus { kPassive = 0, kActive = 1 };
using IndicatorNew = void* (*)(const char* id, const char* icon_name, int category);
using IndicatorSetStatus = void (*)(void* indicator, int status);
using IndicatorSetMenu = void (*)(void* indicator, GtkMenu* menu);
using IndicatorSetTitle = void (*)(void* indicator, const char* title);
using IndicatorSetIconFull = void (*)(void* indicator, const char* icon_name, const char* desc);
using IndicatorSetIconThemePath = void (*)(void* indicator, const char* path);

struct IndicatorLibrary {
    void* handle = nullptr;
    IndicatorNew create = nullptr;
    IndicatorSetStatus set_status = nullptr;
    IndicatorSetMenu set_menu = nullptr;
    IndicatorSetTitle set_title = nullptr;
    IndicatorSetIconFull set_icon_full = nullptr;
    IndicatorSetIconThemePath set_icon_theme_path = nullptr;

    static const IndicatorLibrary* load() {
        static const IndicatorLibrary library = [] {
            IndicatorLibrary lib;
            for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
                lib.handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
                if (lib.handle) break;
            }
            if (!lib.handle) return lib;
            lib.create = reinterpret_cast<IndicatorNew>(::dlsym(lib.handle, "app_indicator_new"));
            lib.set_status = reinterpret_cast<IndicatorSetStatus>(
                ::dlsym(lib.handle, "app_indicator_set_status"));
            lib.set_menu =
                reinterpret_cast<IndicatorSetMenu>(::dlsym(lib.handle, "app_indicator_set_menu"));
            lib.set_title =
                reinterpret_cast<IndicatorSetTitle>(::dlsym(lib.handle, "app_indicator_set_title"));
            lib.set_icon_full = reinterpret_cast<IndicatorSetIconFull>(
                ::dlsym(lib.handle, "app_indicator_set_icon_full"));
            lib.set_icon_theme_path = reinterpret_cast<IndicatorSetIconThemePath>(
                ::dlsym(lib.handle, "app_indicator_set_icon_theme_path"));
            return lib;
        }();
        const bool usable = library.create && library.set_status && library.set_menu;
        return usable ? &library : nullptr;
    }
};

struct MenuChoice {
    std::string id;
    std::function<void(const std::string&)> handler;
};

class IndicatorIcon : public TrayIcon {
  public:
    IndicatorIcon(const IndicatorLibrary& lib, void* indicator, GtkWidget* menu)
        : lib_(lib), indicator_(indicator), menu_(menu) {}
    ~IndicatorIcon() override {
        lib_.set_status(indicator_, kPassive);
        g_object_unref(indicator_);
        gtk_widget_destroy(menu_);
        g_object_unref(menu_);
    }

  private:
    const IndicatorLibrary& lib_;
    void* indicator_;
    GtkWidget* menu_;
};

class IndicatorBackend : public TrayBackend {
  public:
    std::unique_ptr<TrayIcon> create(const TrayIconLook& look,
                                     std::function<void(const std::string&)> on_menu) override {
        const IndicatorLibrary* lib = IndicatorLibrary::load();
        if (!lib) return nullptr;
        // The indicator takes an icon name looked up in a theme folder: the image's own folder.
        std::string icon_name;
        if (look.image) icon_name = look.image->stem().string();
        void* indicator = lib->create(look.id.c_str(), icon_name.c_str(), kApplicationStatus);
        if (!indicator) return nullptr;
        if (look.image && lib->set_icon_theme_path)
            lib->set_icon_theme_path(indicator, look.image->parent_path().c_str());
        if (look.image && lib->set_icon_full)
            lib->set_icon_full(indicator, icon_name.c_str(), look.tooltip.c_str());
        if (lib->set_title) lib->set_title(indicator, look.tooltip.c_str());

        GtkWidget* menu = gtk_menu_new();
        g_object_ref_sink(menu);
        for (const auto& item : look.menu) {
            GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
            auto* choice = new MenuChoice{item.id, on_menu};
            g_signal_connect_data(
                entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                    // Handled once the menu is done: the choice may take the menu away.
                    auto* later = new MenuChoice(*static_cast<MenuChoice*>(data));
                    g_idle_add_full(
                        G_PRIORITY_DEFAULT,
                        +[](gpointer d) -> gboolean {
                            auto* c = static_cast<MenuChoice*>(d);
                            c->handler(c->id);
                            return G_SOURCE_REMOVE;
                        },
                        later, +[](gpointer d) { delete static_cast<MenuChoice*>(d); });
                }),
                choice, +[](gpointer data, GClosure*) { delete static_cast<MenuChoice*>(data); },
                GConnectFlags(0));
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
        }
        gtk_widget_show_all(menu);
        lib->set_menu(indicator, GTK_MENU(menu));
        lib->set_status(indicator, kActive);
        return std::make_unique<IndicatorIcon>(*lib, indicator, menu);
    }
};

}  // namespace

std::shared_ptr<TrayBackend> indicator_tray_backend() {
    return std::make_shared<IndicatorBackend>();
}

std::optional<std::filesystem::path> write_tray_image(const std::vector<std::uint8_t>& rgba,
                                                      int width, int height) {
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return std::nullopt;
    const char* runtime = g_get_user_runtime_dir();
    std::filesystem::path base = runtime && *runtime ? runtime : g_get_tmp_dir();
    std::string pattern = (base / "wrenlock-tray-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return std::nullopt;  // 0700
    const std::filesystem::path file = std::filesystem::path(pattern) / "wrenlock-tray.png";
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, width,
                                                 height, width * 4, nullptr, nullptr);
    if (!pixbuf) return std::nullopt;
    const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    if (!saved) return std::nullopt;
    return file;
}

#else

std::shared_ptr<TrayBackend> indicator_tray_backend() {
    return nullptr;
}

std::optional<std::filesystem::path> write_tray_image(const std::vector<std::uint8_t>&, int, int) {
    return std::nullopt;
}

#endif

}  // namespace wrenlock
