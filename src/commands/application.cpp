#include "commands/application.hpp"

#include <variant>

#include "application/dialog_service.hpp"
#include "application/graph_service.hpp"
#include "application/remote_service.hpp"
#include "application/workspace_service.hpp"
#include "commands/services.hpp"
#include "core/heap.hpp"
#include "core/program.hpp"
#include "forge/forge_service.hpp"
#include "forge/sign_in.hpp"
#include "infrastructure/history_reader.hpp"
#include "infrastructure/repository_watcher.hpp"

namespace wrenlock {

namespace {

// The forge step: the clients and OAuth settings of the build (or of a test tool's replacement)
// and, in relay mode, the listener through which browser sign-ins come back as deep links. In
// loopback mode the receiver on the loopback port takes them and nothing listens.
void install_forge_service(ServiceRegistry& services, EventHub& hub, const Environment& env,
                           std::function<void()> show_main_window) {
    const ForgeBuildSettings build =
        env.forge_build ? *env.forge_build : ForgeBuildSettings::from_build();
    auto forge = std::make_shared<ForgeService>(env.vars, env.config_directory(), build);
    services.add(forge);
    auto* relay = std::get_if<RelayRedirect>(&forge->redirect());
    if (relay == nullptr) return;
    if (!show_main_window)
        // Without windows of its own the host only tells the pages, as the tray does.
        show_main_window = [&hub] { hub.emit("window-hidden", Json(false)); };
    hub.listen(std::string(kDeepLinkEvent),
               [cell = relay->cell, show = std::move(show_main_window)](const Json& payload) {
                   handle_deep_link(*cell, payload, show);
               });
}

// Every shared service, once, in this order: the start-up first so that the splash and the
// start-up commands always find it, then the workspace before the forge, then the rest.
void install_services(ServiceRegistry& services, const Environment& env,
                      const std::shared_ptr<EventHub>& events, HostSettings host) {
    // Whether this installation may update itself is fixed once, before any command runs.
    services.add(std::make_shared<UpdatesSupport>(
        UpdatesSupport{host.updater_configured && env.get("APPIMAGE").has_value()}));
    if (!host.startup_shell) host.startup_shell = windowless_startup_shell();
    services.add(std::make_shared<Startup>(host.startup_shell, std::string(kProgramVersion)));
    services.add(std::make_shared<WorkspaceService>(env.config_directory()));
    install_forge_service(services, *events, env, std::move(host.show_main_window));
    init_history_reader();
    services.add(std::make_shared<GraphService>());
    services.add(std::make_shared<CommitService>());
    services.add(std::make_shared<WorkingTreeService>());
    services.add(std::make_shared<ReferenceService>());
    services.add(std::make_shared<RemoteService>());
    services.add(std::make_shared<HistoryService>());
    services.add(std::make_shared<ExtrasService>());
    auto emitter = std::make_shared<const WatchEmitter>(
        [events](const std::string& path) { emit_working_tree_changed(*events, path); });
    services.add(std::make_shared<RepositoryWatcher>(std::move(emitter)));
    if (auto desktop = DesktopDialogs::get()) services.add<DialogService>(desktop);
}

// The hub itself, or one that hands the pages' events to `sink`.
std::shared_ptr<EventHub> hub_for(std::shared_ptr<EventSink> sink) {
    if (auto hub = std::dynamic_pointer_cast<EventHub>(sink)) return hub;
    auto hub = std::make_shared<EventHub>();
    if (sink)
        hub->set_page_delivery(
            [sink](std::string_view name, const Json& payload) { sink->emit(name, payload); });
    return hub;
}

}  // namespace

Application::Application(Environment env, std::shared_ptr<EventSink> events, HostSettings host)
    : env_(std::move(env)),
      services_(std::make_shared<ServiceRegistry>()),
      hub_(hub_for(std::move(events))) {
    settle_heap_thresholds();
    install_services(*services_, env_, hub_, std::move(host));
    table_ = std::make_unique<CommandTable>(services_, hub_, command_rows());
}

std::unique_ptr<Application> Application::create(Environment env, std::shared_ptr<EventSink> events,
                                                 HostSettings host) {
    return std::unique_ptr<Application>(
        new Application(std::move(env), std::move(events), std::move(host)));
}

}  // namespace wrenlock
