#pragma once

#include <memory>

#include "commands/command_table.hpp"
#include "commands/environment.hpp"

namespace wrenlock {

// Every shared service, created once, and the command table bound to them: what the desktop
// shell and the command-line harness both run.
class Application {
  public:
    static std::unique_ptr<Application> create(Environment env, std::shared_ptr<EventSink> events);

    CommandTable& table() { return *table_; }
    const Environment& environment() const { return env_; }

  private:
    Application(Environment env, std::shared_ptr<EventSink> events);

    Environment env_;
    std::shared_ptr<ServiceRegistry> services_;
    std::unique_ptr<CommandTable> table_;
};

}  // namespace wrenlock
