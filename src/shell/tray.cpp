/*
 * Keeps the program reachable from the panel while its main window is hidden. TrayController
 * creates the icon when a close is turned into hiding and drops it when the window comes back;
 * menu choices return to it as ids. The icons sit on an indicator library opened at run time
 * through a table of function pointers. An icon not yet connected to its host is kept in a
 * process-wide list, so that a certain GLib critical can have it rebuilt from the main loop.
 * Builds without GTK get stubs that return nothing, and closing then really closes.
 */
#include "shell/tray.hpp"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    // The setting is read before the mutex is taken, so the callback runs unlocked. An empty
    // function counts as "no".
    if (!keep_in_tray_ || !keep_in_tray_()) return false;
    {
        std::lock_guard lock(mutex_);
        // An icon left from an earlier close is reused, so a second close request does not put
        // another one on the panel.
        if (!icon_) {
            if (!backend_) return false;
            TrayIconLook look;
            look.image = icon_image_;
            look.menu = {{"ouvrir", "Ouvrir Wrenlock"}, {"quitter", "Quitter Wrenlock"}};
            // The handler holds a bare pointer to this controller, which therefore has to outlive
            // the icon.
            icon_ =
                backend_->create(look, [this](const std::string& id) { on_tray_menu_event(id); });
            // Without a tray the close goes ahead: a hidden window could not come back.
            if (!icon_) return false;
        }
    }
    // Hidden only once an icon exists, and after the lock is released, so the host and the event
    // sink may call back into this class.
    window_->hide();
    events_->emit("window-hidden", Json(true));
    return true;
}

void TrayController::show_main_window() {
    // The window comes back before the icon goes, so one way to reach the program remains
    // throughout.
    window_->show();
    window_->unminimize();
    window_->focus();
    std::unique_ptr<TrayIcon> dropped;
    {
        std::lock_guard lock(mutex_);
        // From here has_tray_icon() answers false, although the icon itself is destroyed further
        // down. Without an icon this moves a null pointer and the reset does nothing.
        dropped = std::move(icon_);
    }
    dropped.reset();  // off the panel, outside the registry's lock
    events_->emit("window-hidden", Json(false));
}

void TrayController::on_tray_menu_event(const std::string& id) {
    // These ids must match the ones put in the menu by on_main_window_close(); any other id is
    // ignored.
    if (id == "ouvrir")
        show_main_window();
    else if (id == "quitter")
        window_->exit(0);
}

void TrayController::on_tray_icon_event(const TrayIconEvent& event) {
    // Reacts to the release alone, so the press and release of one click show the window once.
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

enum IndicatorCategory { kApplicationStatus = 0 };
enum IndicatorStatus { kPassive = 0, kActive = 1 };

const IndicatorApi* installed_indicator_api() {
    // The static initialiser runs once, so a failed search is remembered too: a library installed
    // later is noticed at the next start. The handle is never closed because the function pointers
    // lead into the library.
    static const IndicatorApi api = [] {
        IndicatorApi lib;
        void* handle = nullptr;
        for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
            handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (handle) break;
        }
        // The table is still all null here, which usable() turns down.
        if (!handle) return lib;
        // dlsym gives null for an absent symbol, so an older library leaves just that entry empty.
        auto symbol = [handle](const char* name) { return ::dlsym(handle, name); };
        lib.create = reinterpret_cast<decltype(lib.create)>(symbol("app_indicator_new"));
        lib.set_status =
            reinterpret_cast<decltype(lib.set_status)>(symbol("app_indicator_set_status"));
        lib.set_menu = reinterpret_cast<decltype(lib.set_menu)>(symbol("app_indicator_set_menu"));
        lib.set_title =
            reinterpret_cast<decltype(lib.set_title)>(symbol("app_indicator_set_title"));
        lib.set_icon_full =
            reinterpret_cast<decltype(lib.set_icon_full)>(symbol("app_indicator_set_icon_full"));
        lib.set_icon_theme_path = reinterpret_cast<decltype(lib.set_icon_theme_path)>(
            symbol("app_indicator_set_icon_theme_path"));
        return lib;
    }();
    return &api;
}

// The other three entries may be null; build() tests each before calling it.
bool usable(const IndicatorApi& api) {
    return api.create && api.set_status && api.set_menu;
}

// Owns copies of the id and the handler, so it depends on neither the look nor the icon it came
// from.
struct MenuChoice {
    std::string id;
    std::function<void(const std::string&)> handler;
};

GtkWidget* build_menu(const TrayIconLook& look,
                      const std::function<void(const std::string&)>& on_menu) {
    GtkWidget* menu = gtk_menu_new();
    // A new menu has a floating reference; sinking it makes this code an owner, and destroy_menu()
    // gives that reference back.
    g_object_ref_sink(menu);
    for (const auto& item : look.menu) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
        // Belongs to the signal connection: its destroy notify deletes the choice when the entry
        // goes away.
        auto* choice = new MenuChoice{item.id, on_menu};
        g_signal_connect_data(
            entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                // Handled once the menu is done: the choice may take the menu away.
                auto* later = new MenuChoice(*static_cast<MenuChoice*>(data));
                // The idle call works on its own copy, since the entry's choice is deleted along
                // with the menu. The notify frees the copy whether or not the call ever ran.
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
    return menu;
}

void destroy_menu(GtkWidget* menu) {
    // Destroying takes the entries and their choices down; the unref then releases the reference
    // taken in build_menu().
    gtk_widget_destroy(menu);
    g_object_unref(menu);
}

// The indicator library looks the tray host up and fetches the session bus with two separate
// asynchronous requests, and makes its proxy to the host with the bus the second one brings.
// When the host's answer comes first, that proxy is never made (GLib reports this critical):
// the item never reaches the panel and the library keeps a reference to it for good. Such an
// item is taken down and made again.
constexpr std::string_view kLostBusCritical =
    "g_dbus_proxy_new: assertion 'G_IS_DBUS_CONNECTION (connection)' failed";
constexpr int kMaxRebuilds = 3;

class IndicatorIcon;

// The icons not yet known to have reached the host, to which that critical can belong.
struct AwaitingIcons {
    // Needed because GLib runs a log handler on whichever thread logged the message, while icons
    // come and go on the main loop.
    std::mutex mutex;
    std::vector<IndicatorIcon*> icons;

    static AwaitingIcons& get() {
        static AwaitingIcons awaiting;
        return awaiting;
    }
    void add(IndicatorIcon* icon) {
        std::lock_guard lock(mutex);
        icons.push_back(icon);
    }
    void remove(IndicatorIcon* icon) {
        std::lock_guard lock(mutex);
        std::erase(icons, icon);
    }
    bool contains(IndicatorIcon* icon) {
        std::lock_guard lock(mutex);
        // Compares addresses without following them, so it can be asked about an icon that no
        // longer exists.
        return std::find(icons.begin(), icons.end(), icon) != icons.end();
    }
};

void on_gio_critical(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer);

void watch_for_lost_bus() {
    static std::once_flag once;
    // The handler serves the whole process and is never removed, so one installation covers every
    // icon.
    std::call_once(once, [] {
        g_log_set_handler(
            "GLib-GIO",
            GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
            on_gio_critical, nullptr);
    });
}

class IndicatorIcon : public TrayIcon {
  public:
    IndicatorIcon(const IndicatorApi& api, TrayIconLook look,
                  std::function<void(const std::string&)> on_menu)
        : api_(api), look_(std::move(look)), on_menu_(std::move(on_menu)) {}

    ~IndicatorIcon() override {
        // Leaves the list first: a rebuild already queued for this icon then finds it gone and
        // does nothing.
        AwaitingIcons::get().remove(this);
        take_down(false);
    }

    bool build() {
        // The indicator takes an icon name looked up in a theme folder: the image's own folder.
        std::string icon_name;
        // For an image ending in /wrenlock-tray.png the name is "wrenlock-tray", and the folder
        // goes in as the theme path below.
        if (look_.image) icon_name = look_.image->stem().string();
        indicator_ = api_.create(look_.id.c_str(), icon_name.c_str(), kApplicationStatus);
        if (!indicator_) return false;
        if (look_.image && api_.set_icon_theme_path)
            api_.set_icon_theme_path(indicator_, look_.image->parent_path().c_str());
        if (look_.image && api_.set_icon_full)
            api_.set_icon_full(indicator_, icon_name.c_str(), look_.tooltip.c_str());
        if (api_.set_title) api_.set_title(indicator_, look_.tooltip.c_str());
        // Connecting to a signal the type does not have would make GLib warn, hence the lookup. An
        // icon without the signal simply stays on the awaiting list.
        if (g_signal_lookup("connection-changed", G_OBJECT_TYPE(indicator_)))
            g_signal_connect(indicator_, "connection-changed",
                             G_CALLBACK(+[](GObject*, gboolean connected, gpointer self) {
                                 // Once connected, the icon can no longer be the one a later
                                 // critical is about, so it must not be rebuilt for it.
                                 if (connected)
                                     AwaitingIcons::get().remove(static_cast<IndicatorIcon*>(self));
                             }),
                             this);
        // The handler is passed as a copy and on_menu_ stays filled, because rebuild() comes
        // through here again.
        menu_ = build_menu(look_, on_menu_);
        api_.set_menu(indicator_, menu_);
        // Made active last, when the icon, title and menu are all in place.
        api_.set_status(indicator_, kActive);
        watch_for_lost_bus();
        AwaitingIcons::get().add(this);
        return true;
    }

    // On the main loop, after the critical: a new indicator in place of the stuck one.
    void rebuild() {
        // The counter goes 1, 2, 3 for the permitted rebuilds; a fourth call sees 4 > 3, stops
        // waiting and leaves the indicator as it is.
        if (++rebuilds_ > kMaxRebuilds) {
            AwaitingIcons::get().remove(this);
            return;
        }
        AwaitingIcons::get().remove(this);
        // Must come before build(), which overwrites both pointers and would lose the old
        // indicator and menu.
        take_down(true);
        build();
    }

  private:
    void take_down(bool stuck) {
        // Covers an icon whose build() got no indicator: there is no menu either.
        if (!indicator_) return;
        // Comes first, so that no signal set off by the steps below reaches this object.
        g_signal_handlers_disconnect_by_data(indicator_, this);
        api_.set_status(indicator_, kPassive);
        if (stuck)
            // The library's own reference never goes, so its item leaves the bus only by being
            // disposed here; ours stays, so it is never disposed twice.
            g_object_run_dispose(G_OBJECT(indicator_));
        else
            g_object_unref(indicator_);
        indicator_ = nullptr;
        destroy_menu(menu_);
        menu_ = nullptr;
    }

    IndicatorApi api_;
    TrayIconLook look_;
    std::function<void(const std::string&)> on_menu_;
    void* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    int rebuilds_ = 0;
};

void on_gio_critical(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    // This handler replaces GLib's own for the domain, so each message is passed on to keep it in
    // the log.
    g_log_default_handler(domain, level, message, nullptr);
    // The match is on the whole text, so a differently worded critical triggers no rebuild.
    if (!message || std::string_view(message) != kLostBusCritical) return;
    std::vector<IndicatorIcon*> stuck;
    {
        auto& awaiting = AwaitingIcons::get();
        std::lock_guard lock(awaiting.mutex);
        // The message does not say which icon it concerns, so all awaited ones are taken. The copy
        // lets the lock go before anything is queued.
        stuck = awaiting.icons;
    }
    // Only queued here, since the handler runs in the middle of the library's own call and perhaps
    // on another thread. The bare pointer may be stale by the time the idle call runs, so it is
    // looked up before use.
    for (IndicatorIcon* icon : stuck)
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer data) -> gboolean {
                auto* icon = static_cast<IndicatorIcon*>(data);
                // Icons are made and dropped on the main loop, as this runs: one still awaited
                // is still alive.
                if (AwaitingIcons::get().contains(icon)) icon->rebuild();
                return G_SOURCE_REMOVE;
            },
            icon, nullptr);
}

class IndicatorBackend : public TrayBackend {
  public:
    explicit IndicatorBackend(const IndicatorApi& api) : api_(api) {}

    std::unique_ptr<TrayIcon> create(const TrayIconLook& look,
                                     std::function<void(const std::string&)> on_menu) override {
        if (!usable(api_)) return nullptr;
        auto icon = std::make_unique<IndicatorIcon>(api_, look, std::move(on_menu));
        // The null reaches on_main_window_close(), which then lets the window close.
        if (!icon->build()) return nullptr;
        return icon;
    }

  private:
    IndicatorApi api_;
};

}  // namespace

std::shared_ptr<TrayBackend> indicator_tray_backend() {
    return indicator_tray_backend(*installed_indicator_api());
}

std::shared_ptr<TrayBackend> indicator_tray_backend(const IndicatorApi& api) {
    return std::make_shared<IndicatorBackend>(api);
}

std::optional<std::filesystem::path> write_tray_image(const std::vector<std::uint8_t>& rgba,
                                                      int width, int height) {
    // A 2 by 2 image needs exactly 16 bytes. The casts come before the product, so large sizes do
    // not overflow an int.
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return std::nullopt;
    const char* runtime = g_get_user_runtime_dir();
    // Falls back to the temporary directory when the runtime one is null or empty.
    std::filesystem::path base = runtime && *runtime ? runtime : g_get_tmp_dir();
    std::string pattern = (base / "wrenlock-tray-XXXXXX").string();
    // mkdtemp fills in the X's in place, so `pattern` holds the real folder name from here on.
    if (!::mkdtemp(pattern.data())) return std::nullopt;  // 0700
    const std::filesystem::path file = std::filesystem::path(pattern) / "wrenlock-tray.png";
    // The pixbuf borrows the pixels without copying, so it must be saved and released while `rgba`
    // lives. Rows are packed: a width of 32 gives a stride of 128 bytes.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, width,
                                                 height, width * 4, nullptr, nullptr);
    if (!pixbuf) return std::nullopt;
    const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    if (!saved) return std::nullopt;
    return file;
}

#else

// A null backend makes on_main_window_close() return false, so the close goes ahead.
std::shared_ptr<TrayBackend> indicator_tray_backend() {
    return nullptr;
}

std::shared_ptr<TrayBackend> indicator_tray_backend(const IndicatorApi&) {
    return nullptr;
}

std::optional<std::filesystem::path> write_tray_image(const std::vector<std::uint8_t>&, int, int) {
    return std::nullopt;
}

#endif

}  // namespace wrenlock
