/*
 * Carries out the start-up's window requests on the GTK main loop. Show, focus, close and script
 * requests copy their label and go through on_main, which runs them at once on the loop's thread
 * and queues them from any other; the windows' state is therefore checked when the work runs, not
 * when it was asked for. Until attach is called, requests for `main` do nothing and a splash is
 * built without a view to share.
 */
#include "shell/desktop_startup.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "core/start_marks.hpp"
#include "shell/main_window.hpp"

namespace wrenlock {

void shell_trace(const Json& record) {
    static std::mutex mutex;
    // The variable is read once, at the first call; the descriptor then stays open, and -1 turns
    // later calls into no-ops.
    static const int fd = [] {
        const char* path = std::getenv("WRENLOCK_SHELL_TRACE");
        if (!path || !*path) return -1;
        return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }();
    if (fd < 0) return;
    const std::string line = dump_json(record) + "\n";
    std::lock_guard lock(mutex);
    [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
}

namespace {

// Ownership is held while a thread turns the loop, so the main thread also gets false before its
// loop runs, and on_main then queues the work.
bool on_main_thread() {
    return g_main_context_is_owner(g_main_context_default());
}

void trace_window(std::string_view label, std::string_view op) {
    shell_trace({{"kind", "window"}, {"label", std::string(label)}, {"op", std::string(op)}});
}

}  // namespace

DesktopStartupShell::DesktopStartupShell(WebContext& context) : context_(context) {}

DesktopStartupShell::~DesktopStartupShell() = default;

void DesktopStartupShell::attach(MainWindow* main, std::weak_ptr<Startup> startup) {
    main_ = main;
    main_alive_ = main != nullptr;
    startup_ = std::move(startup);
}

void DesktopStartupShell::on_main(std::function<void()> work) {
    if (on_main_thread())
        work();
    else
        queue_.post(std::move(work));
}

void DesktopStartupShell::after(std::chrono::milliseconds delay, std::function<void()> task) {
    // The timer source owns this heap copy: the callback runs it once, and the destroy
    // notification deletes it.
    auto* held = new std::function<void()>(std::move(task));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Reads atomic flags rather than the window pointers, so other threads may ask.
bool DesktopStartupShell::window_exists(std::string_view label) {
    if (label == "main") return main_alive_;
    if (label == "splash") return splash_alive_;
    return false;
}

void DesktopStartupShell::show_window(std::string_view label) {
    on_main([this, label = std::string(label)] {
        // main_ keeps its old value once the window is gone, so main_alive_ has to be tested
        // before it is dereferenced.
        if (label == "main" && main_alive_ && main_->window()) {
            main_->show();
            start_mark("main shown");
            trace_window(label, "show");
        } else if (label == "splash" && splash_) {
            splash_->show();
            start_mark("splash shown");
            trace_window(label, "show");
        }
    });
}

void DesktopStartupShell::focus_window(std::string_view label) {
    on_main([this, label = std::string(label)] {
        if (label == "main" && main_alive_) main_->focus();
    });
}

void DesktopStartupShell::close_window(std::string_view label) {
    on_main([this, label = std::string(label)] {
        if (label != "splash" || !splash_) return;
        // The flag and the pointer are cleared before the deferred delete, so a second close finds
        // nothing to do.
        splash_alive_ = false;
        // Destroyed from an idle callback: the close may come from the splash's own handler.
        auto* closing = splash_.release();
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer data) {
                delete static_cast<SplashWindow*>(data);
                return G_SOURCE_REMOVE;
            },
            closing, nullptr);
        trace_window(label, "close");
    });
}

void DesktopStartupShell::evaluate_script(std::string_view label, const std::string& script) {
    on_main([this, label = std::string(label), script] {
        if (label == "splash" && splash_) splash_->evaluate(script);
    });
}

bool DesktopStartupShell::build_splash(const SplashWindowLook& look) {
    if (!on_main_thread()) return false;  // the splash step runs on the main loop
    if (splash_) return true;
    // The splash shares the page's web process: a second one would start while the page boots
    // and compete with it for the processor.
    splash_ = std::make_unique<SplashWindow>(context_, look,
                                             main_alive_ && main_ ? main_->view() : nullptr);
    splash_alive_ = true;
    start_mark("splash built");
    trace_window("splash", "build");
    // The weak pointer lets a load that ends after the start-up is gone pass without effect.
    splash_->load([startup = startup_] {
        start_mark("splash loaded");
        if (auto s = startup.lock()) s->on_splash_page_load();
    });
    return true;
}

}  // namespace wrenlock
