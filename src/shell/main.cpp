// The desktop program: the window `main` with the interface, over the command table and every
// shared service.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "application/workspace_service.hpp"
#include "commands/application.hpp"
#include "core/event_hub.hpp"
#include "core/subprocess.hpp"
#include "shell/asset_table.hpp"
#include "shell/gtk_dialog_service.hpp"
#include "shell/main_window.hpp"
#include "shell/theme_background.hpp"
#include "shell/web_context.hpp"

using namespace wrenlock;

int main(int argc, char** argv) {
    ignore_sigpipe();
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("Wrenlock a besoin d'un affichage graphique.\n", stderr);
        return 1;
    }
    DesktopDialogs::provide(std::make_shared<GtkDialogService>());
    auto events = std::make_shared<EventHub>();
    auto env = Environment::from_process();
    const auto config = env.config_directory();
    auto app = Application::create(std::move(env), events);

    WebContext context(compiled_assets());
    MainWindow main_window(context, app->table(), *events, DesktopDialogs::get());
    events->set_page_delivery([&main_window](std::string_view name, const Json& payload) {
        main_window.deliver_event(name, payload);
    });
    auto stored = load_workspace(config / "workspace.json");
    apply_theme_background(&main_window, stored ? stored->theme : Theme::System);

    g_signal_connect(main_window.window(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // The router routes by the path: the page is asked for as "/", which the table serves as
    // index.html.
    main_window.load("/");
    main_window.show_when_loaded();
    gtk_main();

    events->set_page_delivery({});
    std::fflush(stdout);
    std::fflush(stderr);
    // Commands still waiting (a sign-in, a clone) end with the process.
    std::_Exit(0);
}
