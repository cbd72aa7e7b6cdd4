// The desktop program: one instance per session, the window `main` with the interface over the
// command table and every shared service, the splash while the interface loads, close to tray.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "application/startup.hpp"
#include "application/workspace_service.hpp"
#include "commands/application.hpp"
#include "core/event_hub.hpp"
#include "core/program.hpp"
#include "core/start_marks.hpp"
#include "core/subprocess.hpp"
#include "shell/asset_table.hpp"
#include "shell/deep_link.hpp"
#include "shell/desktop_startup.hpp"
#include "shell/gtk_dialog_service.hpp"
#include "shell/main_window.hpp"
#include "shell/process_restart.hpp"
#include "shell/program_start.hpp"
#include "shell/single_instance.hpp"
#include "shell/theme_background.hpp"
#include "shell/tray.hpp"
#include "shell/updater.hpp"
#include "shell/web_context.hpp"
#include "shell/window_icon.hpp"

using namespace wrenlock;

namespace {

int exit_code = 0;

void quit(int code) {
    exit_code = code;
    gtk_main_quit();
}

[[noreturn]] void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    // Commands still waiting (a sign-in, a clone) and the services' threads end with the process.
    std::_Exit(code);
}

[[noreturn]] void fail_start(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    end_process(kStartupFailureCode);
}

// `main` as the tray sees it.
class TrayWindow : public MainWindowHost {
  public:
    explicit TrayWindow(MainWindow& window) : window_(window) {}
    void show() override {
        window_.show();
        shell_trace({{"kind", "window"}, {"label", "main"}, {"op", "show"}});
    }
    void unminimize() override { window_.unminimize(); }
    void focus() override { window_.focus(); }
    void hide() override {
        window_.hide();
        shell_trace({{"kind", "window"}, {"label", "main"}, {"op", "hide"}});
    }
    void exit(int code) override { quit(code); }

  private:
    MainWindow& window_;
};

std::string working_directory() {
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    return error ? std::string() : cwd.string();
}

void emit_deep_link(EventSink& events, const std::vector<std::string>& arguments) {
    auto url = deep_link_in_arguments(arguments);
    if (!url) return;
    // Back-end listeners only: the URL may carry a sign-in code.
    shell_trace({{"kind", "event"}, {"event", std::string(kDeepLinkEvent)}});
    events.emit(kDeepLinkEvent, deep_link_payload(*url));
}

std::shared_ptr<UpdaterPlugin> build_updater(const Environment& env) {
    auto build = updater_build();
    if (!build) return nullptr;
    UpdaterSettings settings;
    settings.endpoint = build->endpoint;
    settings.public_key = build->public_key;
    settings.current_version = std::string(kProgramVersion);
    settings.target = env.get("APPIMAGE").value_or("");
    return std::make_shared<UpdaterPlugin>(std::make_shared<HttpsUpdater>(std::move(settings)));
}

[[noreturn]] void run(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);

    // The compiled-in context (the asset table) is built once, on a thread with a large stack.
    start_mark("run");
    switch (build_context_on_thread([] { (void)compiled_assets(); })) {
        case ContextBuild::Built:
            break;
        case ContextBuild::NoThread:
            fail_start(std::string(kNoContextThread));
        case ContextBuild::Failed:
            fail_start(std::string(kContextFailed));
    }

    // One instance per session, claimed before any window or service: a later launch hands its
    // arguments over and ends.
    std::function<void(std::vector<std::string>)> second_instance;
    SingleInstance::Role role{};
    auto instance = SingleInstance::claim(
        std::string(kBundleIdentifier), arguments, working_directory(),
        [&second_instance](std::vector<std::string> args, std::string) {
            if (second_instance) second_instance(std::move(args));
        },
        role);
    if (role == SingleInstance::Role::HandedOver) end_process(0);
    if (role == SingleInstance::Role::Failed)
        fail_start("Wrenlock est déjà lancé mais ne répond pas");
    start_mark("single instance");

    // The program reads no options: GTK gets none of the arguments either.
    int gtk_argc = 1;
    char* gtk_args[] = {argv[0], nullptr};
    char** gtk_argv = gtk_args;
    GError* error = nullptr;
    if (!gtk_init_with_args(&gtk_argc, &gtk_argv, nullptr, nullptr, nullptr, &error)) {
        std::string reason = error ? error->message : "no display";
        if (error) g_error_free(error);
        fail_start(launch_error_text(reason));
    }
    start_mark("gtk");

    // setup: the configuration folder, the services in their order, the theme, the splash.
    auto env = Environment::from_process();
    if (!env.get("CONFIG_DIR") && env.config_directory().is_relative())
        fail_start(
            "Failed to setup app: no configuration folder (neither XDG_CONFIG_HOME nor HOME)");
    const auto config = env.config_directory();
    // The stored theme now: with the system theme, the desktop's preference is read while the
    // rest of the program starts.
    auto stored = load_workspace(config / "workspace.json");
    const Theme theme = stored ? stored->theme : Theme::System;
    auto desktop_scheme = theme == Theme::System ? DesktopColorSchemeRead::start() : nullptr;
    auto updater = build_updater(env);
    DesktopDialogs::provide(std::make_shared<GtkDialogService>());
    auto events = std::make_shared<EventHub>();
    WebContext context(compiled_assets());
    start_mark("web context");
    auto startup_shell = std::make_shared<DesktopStartupShell>(context);
    // The way back to the window for the back end (a browser sign-in came back), from any
    // thread; the tray controller, made below, does it on the main loop.
    auto show_main = std::make_shared<std::function<void()>>();
    auto app = Application::create(
        std::move(env), events,
        HostSettings{startup_shell, updater != nullptr, [show_main] {
                         auto* held = new std::function<void()>(*show_main);
                         g_main_context_invoke_full(
                             nullptr, G_PRIORITY_DEFAULT,
                             [](gpointer f) {
                                 auto& show = *static_cast<std::function<void()>*>(f);
                                 if (show) show();
                                 return G_SOURCE_REMOVE;
                             },
                             held,
                             [](gpointer f) { delete static_cast<std::function<void()>*>(f); });
                     }});

    start_mark("services");
    MainWindow main_window(context, app->table(), *events, DesktopDialogs::get());
    start_mark("window");
    events->set_page_delivery([&main_window](std::string_view name, const Json& payload) {
        shell_trace({{"kind", "event"}, {"event", std::string(name)}, {"payload", payload}});
        main_window.deliver_event(name, payload);
    });
    if (updater) main_window.set_updater(updater);
    main_window.set_restart([arguments] { return restart_program(arguments); });

    // The page loads while the rest of setup runs: its web process starts now, and no call of
    // the page is answered before the main loop runs, once setup is over. The router routes by
    // the path: the page is asked for as "/", which the table serves as index.html. The start-up
    // reveals the window once the page says it is ready.
    g_signal_connect(main_window.view(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_COMMITTED) start_mark("page committed");
                         if (event == WEBKIT_LOAD_FINISHED) start_mark("page loaded");
                     }),
                     nullptr);
    main_window.load("/");
    start_mark("load");

    auto* startup = app->service<Startup>();
    startup_shell->attach(&main_window, startup->weak_from_this());
    // Light until the desktop has answered (the window is still hidden), at once when it has;
    // the splash takes what is known when it is built.
    apply_theme_background(&main_window, theme, DesktopColorScheme::Unknown);
    if (desktop_scheme)
        desktop_scheme->when_known([&main_window, theme](DesktopColorScheme scheme) {
            apply_theme_background(&main_window, theme, scheme);
        });
    const auto desktop = [desktop_scheme] {
        auto known = desktop_scheme ? desktop_scheme->answer() : std::nullopt;
        return known.value_or(DesktopColorScheme::Unknown);
    };
    start_mark("theme");
    startup->start_splash(theme, [theme, desktop] { return theme_is_dark(theme, desktop()); });

    // Close to tray, read afresh at every close.
    const auto& pixels = window_icon_pixels();
    auto tray = std::make_shared<TrayController>(
        indicator_tray_backend(), std::make_shared<TrayWindow>(main_window), events,
        [workspace = config / "workspace.json"] {
            auto ws = load_workspace(workspace);
            return ws && ws->notifications.keepInTray;
        },
        write_tray_image(std::vector<std::uint8_t>(pixels.begin(), pixels.end()), 32, 32));
    main_window.set_close_request([tray] { return tray->on_main_window_close(); });
    *show_main = [tray] { tray->show_main_window(); };
    g_signal_connect(main_window.window(), "destroy",
                     G_CALLBACK(+[](GtkWidget*, gpointer) { quit(0); }), nullptr);
    g_signal_connect_swapped(
        main_window.window(), "destroy",
        G_CALLBACK(+[](DesktopStartupShell* shell) { shell->main_window_gone(); }),
        startup_shell.get());

    second_instance = [events, tray](std::vector<std::string> args) {
        emit_deep_link(*events, args);
        tray->show_main_window();
    };

    start_mark("setup");
    emit_deep_link(*events, arguments);
    gtk_main();

    // Ended here, with the windows and services still in place: nothing is torn down.
    events->set_page_delivery({});
    end_process(exit_code);
}

}  // namespace

int main(int argc, char** argv) {
    start_mark("main");
    ignore_sigpipe();
    run(argc, argv);
}
