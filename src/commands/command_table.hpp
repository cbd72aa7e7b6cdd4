#pragma once

#include <any>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "commands/arguments.hpp"
#include "commands/service_registry.hpp"
#include "commands/worker_pool.hpp"
#include "core/app_error.hpp"
#include "core/events.hpp"
#include "core/git_error.hpp"
#include "core/json.hpp"

namespace wrenlock {

enum class RunsOn { Main, Task };

struct RoleSpec {
    std::string role;
    std::type_index type;
};

template <class T>
RoleSpec role(std::string name) {
    return {std::move(name), std::type_index(typeid(T))};
}

// One call as a command body sees it: its services and decoded arguments.
class Call {
  public:
    Call(const ServiceRegistry& services, EventSink& events)
        : services_(services), events_(events) {}

    template <class T>
    T& service() const {
        auto* s = services_.get<T>();
        return *s;  // presence checked before the body runs
    }

    template <class T>
    const T& arg(std::string_view key) const {
        return std::any_cast<const T&>(args_.at(std::string(key)));
    }

    // An optional argument: empty when its key was missing or null.
    template <class T>
    std::optional<T> opt(std::string_view key) const {
        auto it = args_.find(std::string(key));
        if (it == args_.end()) return std::nullopt;
        return std::any_cast<const std::optional<T>&>(it->second);
    }

    EventSink& events() const { return events_; }
    void set(std::string key, std::any value) { args_[std::move(key)] = std::move(value); }

  private:
    const ServiceRegistry& services_;
    EventSink& events_;
    std::map<std::string, std::any> args_;
};

using CommandOutcome = std::expected<Json, AppError>;
using CommandBody = std::function<CommandOutcome(const Call&)>;

// The answer of a command without a result: null, or its failure.
inline CommandOutcome null_or_error(std::expected<void, AppError> done) {
    if (!done) return std::unexpected(std::move(done.error()));
    return Json(nullptr);
}
inline CommandOutcome null_or_error(std::expected<void, GitError> done) {
    if (!done) return std::unexpected(map_git_error(std::move(done.error())));
    return Json(nullptr);
}

struct CommandDef {
    std::string name;
    std::vector<RoleSpec> roles;
    std::vector<ArgSpec> args;
    CommandBody body;
};

// How a call ends: resolved with JSON, failed with a CommandError object, or rejected by the
// table with a plain text.
struct CallAnswer {
    enum class Kind { Resolved, Failed, Rejected } kind;
    Json value;  // result, or the CommandError object, or the rejection text as a JSON string
};

using Reply = std::function<void(CallAnswer)>;

// The names in the table's order with where each runs; the one list every command is declared in.
struct CommandSlot {
    std::string_view name;
    RunsOn runs;
};
const std::vector<CommandSlot>& command_order();

class CommandTable {
  public:
    CommandTable(std::shared_ptr<ServiceRegistry> services, std::shared_ptr<EventSink> events);
    ~CommandTable();

    // Bodies come from each subsystem's bind function; a name outside `command_order` is a
    // programming error and aborts. A name of the order without a body stays unknown.
    void bind(CommandDef def);

    // Matches the name byte for byte. False: the name is not a command and `reply` was not
    // called (the caller rejects it). True: `reply` has been or will be called exactly once.
    bool dispatch(std::string_view name, const Json& payload, Reply reply);

    // Dispatches and waits for the answer; unknown names are rejected with the shell's text.
    CallAnswer call(std::string_view name, const Json& payload);

    struct Entry {
        CommandDef def;
        RunsOn runs;
        std::size_t position;
    };
    // The bound commands in the table's order.
    std::vector<const Entry*> entries() const;

    ServiceRegistry& services() { return *services_; }
    EventSink& events() { return *events_; }
    void wait_idle() { pool_.wait_idle(); }

  private:
    const Entry* find(std::string_view name) const;
    CallAnswer run(const Entry& entry, const Json& payload) const;
    CallAnswer run_checked(const Entry& entry, const Json& payload) const;

    std::shared_ptr<ServiceRegistry> services_;
    std::shared_ptr<EventSink> events_;
    std::map<std::size_t, std::vector<Entry>> by_length_;
    WorkerPool pool_;
};

std::string unknown_command_text(std::string_view name);

}  // namespace wrenlock
