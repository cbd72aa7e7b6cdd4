/*
 * Runs GTK on a detached thread and makes the caller wait until that loop turns or GTK has failed
 * to initialise. The dialog service is provided only in the first case, since its requests from
 * other threads are answered by that loop.
 */
#include "shell/main_loop.hpp"

#if WRENLOCK_HAVE_GTK

#include <gtk/gtk.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/gtk_dialog_service.hpp"

namespace wrenlock {

namespace {

// A variable that is set but empty counts as absent.
bool set_in_environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

gboolean signal_running(gpointer data) {
    static_cast<std::promise<bool>*>(data)->set_value(true);
    return G_SOURCE_REMOVE;
}

}  // namespace

void start_shell_main_loop_if_display() {
    static std::once_flag once;
    // Concurrent callers wait for the first one to finish, and later calls do nothing.
    std::call_once(once, [] {
        if (!set_in_environment("DISPLAY") && !set_in_environment("WAYLAND_DISPLAY")) return;
        auto running = std::make_shared<std::promise<bool>>();
        auto started = running->get_future();
        // GTK belongs to the thread that initialises it; that thread turns the loop for good.
        std::thread([running] {
            if (!gtk_init_check(nullptr, nullptr)) {
                running->set_value(false);
                return;
            }
            // The raw pointer stays valid because the thread's lambda holds the shared promise
            // while gtk_main runs.
            g_idle_add(signal_running, running.get());
            gtk_main();
        }).detach();
        if (started.get()) DesktopDialogs::provide(std::make_shared<GtkDialogService>());
    });
}

}  // namespace wrenlock

#else

namespace wrenlock {

void start_shell_main_loop_if_display() {}

}  // namespace wrenlock

#endif
