#pragma once

#include <functional>
#include <memory>

#include "application/startup.hpp"
#include "commands/command_table.hpp"
#include "commands/environment.hpp"
#include "commands/service_registry.hpp"
#include "core/event_hub.hpp"

namespace wrenlock {

// What the host of the command table brings: the desktop program its windows, the harness and
// the test bridge their stand-ins.
struct HostSettings {
    std::shared_ptr<StartupShell> startup_shell;  // none: a start-up without windows
    bool updater_configured = false;              // the build (or a test switch) has an updater
    // Brings the main window to the front (a browser sign-in came back); none: the pages are
    // told "window-hidden" false.
    std::function<void()> show_main_window;
};

// Every shared service, created once, and the command table bound to them: what the desktop
// shell and the command-line harness both run.
class Application {
  public:
    static std::unique_ptr<Application> create(Environment env, std::shared_ptr<EventSink> events,
                                               HostSettings host = {});

    CommandTable& table() { return *table_; }
    const Environment& environment() const { return env_; }
    // Where every event goes: the back end's listeners, then the pages (through the sink given
    // to create, when it is not a hub itself).
    EventHub& events() { return *hub_; }
    // A shared service by type; null when none was created.
    template <class T>
    T* service() const {
        return services_->get<T>();
    }

  private:
    Application(Environment env, std::shared_ptr<EventSink> events, HostSettings host);

    Environment env_;
    std::shared_ptr<ServiceRegistry> services_;
    std::shared_ptr<EventHub> hub_;
    std::unique_ptr<CommandTable> table_;
};

}  // namespace wrenlock
