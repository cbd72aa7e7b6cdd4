// The indicator tray over a stand-in for the indicator library that behaves as the real one does
// when it loses its own race for the session bus (see tray.cpp).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "shell/tray.hpp"

namespace wrenlock {
namespace {

// What the stand-in was asked, per indicator it made.
struct Made {
    GObject* object = nullptr;
    bool disposed = false;
    int status = -1;
    std::string title;
    std::vector<std::string> menu;
};

// Kept for the whole run: the indicators it made outlive the tests (as the real library's do).
struct Library {
    std::vector<Made> made;
    std::size_t losing_until = 0;  // the indicators made before this one lose the race
    int lost = 0;
    std::size_t base = 0;  // the first of the running test

    void start(std::size_t losing) {
        base = made.size();
        losing_until = base + losing;
    }
    std::size_t count() const { return made.size() - base; }
    Made& operator[](std::size_t i) { return made[base + i]; }
};
Library library;

GType indicator_type() {
    static const GType type = [] {
        GType t = g_type_register_static_simple(
            G_TYPE_OBJECT, "WrenlockStandInIndicator", sizeof(GObjectClass),
            [](gpointer klass, gpointer) {
                g_signal_new("connection-changed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0,
                             nullptr, nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_BOOLEAN);
            },
            sizeof(GObject), nullptr, GTypeFlags(0));
        return t;
    }();
    return type;
}

Made* made_of(void* indicator) {
    for (auto& m : library.made)
        if (m.object == indicator) return &m;
    return nullptr;
}

void* create(const char*, const char*, int) {
    auto* object = G_OBJECT(g_object_new(indicator_type(), nullptr));
    const std::size_t index = library.made.size();
    Made record;
    record.object = object;
    library.made.push_back(record);
    g_object_weak_ref(
        object, [](gpointer i, GObject*) { library.made[GPOINTER_TO_SIZE(i)].disposed = true; },
        GSIZE_TO_POINTER(index));
    const bool loses = index < library.losing_until;
    // What the library does once the host's name is looked up: with the bus not there yet it
    // never makes its proxy (and keeps a reference), else the item reaches the host.
    g_idle_add_full(G_PRIORITY_DEFAULT,
                    loses ? G_SOURCE_FUNC(+[](gpointer o) -> gboolean {
                        g_object_ref(o);
                        ++library.lost;
                        g_log("GLib-GIO", G_LOG_LEVEL_CRITICAL, "%s: assertion '%s' failed",
                              "g_dbus_proxy_new", "G_IS_DBUS_CONNECTION (connection)");
                        return G_SOURCE_REMOVE;
                    })
                          : G_SOURCE_FUNC(+[](gpointer o) -> gboolean {
                                g_signal_emit_by_name(o, "connection-changed", TRUE);
                                return G_SOURCE_REMOVE;
                            }),
                    g_object_ref(object), g_object_unref);
    return object;
}

const IndicatorApi kStandIn = {
    create,
    [](void* i, int status) { made_of(i)->status = status; },
    [](void* i, void* menu) {
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList* l = items; l; l = l->next)
            made_of(i)->menu.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
        g_list_free(items);
    },
    [](void* i, const char* title) { made_of(i)->title = title; },
    nullptr,
    nullptr,
};

bool spin_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < end)
        g_main_context_iteration(nullptr, FALSE);
    return done();
}

void spin_a_while() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
}

class IndicatorTray : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        library.start(0);
        look.menu = {{"ouvrir", "Ouvrir Wrenlock"}, {"quitter", "Quitter Wrenlock"}};
    }
    std::unique_ptr<TrayIcon> create_icon() {
        return indicator_tray_backend(kStandIn)->create(look, [](const std::string&) {});
    }
    TrayIconLook look;
};

TEST_F(IndicatorTray, AnItemStuckWithoutItsBusIsTakenDownAndMadeAgain) {
    library.start(2);
    auto icon = create_icon();
    ASSERT_TRUE(icon);
    ASSERT_TRUE(spin_until([] { return library.count() == 3; }));
    spin_a_while();
    ASSERT_EQ(library.count(), 3u) << "an item that reached the host is kept";
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(library[i].disposed) << i;
        EXPECT_EQ(library[i].status, 0) << i;
    }
    const Made& last = library[2];
    EXPECT_FALSE(last.disposed);
    EXPECT_EQ(last.status, 1);
    EXPECT_EQ(last.title, "Wrenlock");
    EXPECT_EQ(last.menu, (std::vector<std::string>{"Ouvrir Wrenlock", "Quitter Wrenlock"}));

    // The same critical once the item is on the panel (another component's) changes nothing.
    g_log("GLib-GIO", G_LOG_LEVEL_CRITICAL, "%s: assertion '%s' failed", "g_dbus_proxy_new",
          "G_IS_DBUS_CONNECTION (connection)");
    spin_a_while();
    EXPECT_EQ(library.count(), 3u);

    icon.reset();
    EXPECT_TRUE(library[2].disposed);
}

TEST_F(IndicatorTray, AnItemThatReachesTheHostIsMadeOnceAndAlwaysStuckOnesStopAfterThreeTries) {
    {
        auto icon = create_icon();
        spin_a_while();
        EXPECT_EQ(library.count(), 1u);
    }
    EXPECT_TRUE(library[0].disposed);

    library.start(100);
    auto icon = create_icon();
    ASSERT_TRUE(spin_until([] { return library.count() == 4; }));
    spin_a_while();
    EXPECT_EQ(library.count(), 4u);

    // An icon dropped while its rebuild is still to come is not touched again.
    library.start(1);
    const int lost = library.lost;
    icon = create_icon();
    ASSERT_TRUE(spin_until([&] { return library.lost == lost + 1; }));
    icon.reset();
    spin_a_while();
    EXPECT_EQ(library.count(), 1u);
}

}  // namespace
}  // namespace wrenlock
