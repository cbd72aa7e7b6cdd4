#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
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

struct RoleNeed {
    std::string role;
    std::type_index type;
};

template <class T>
RoleNeed role(std::string name) {
    return {std::move(name), std::type_index(typeid(T))};
}

// What a command body sees besides its arguments: the services and the event sink.
class Call {
  public:
    Call(const ServiceRegistry& services, EventSink& events)
        : services_(services), events_(events) {}

    // A service of one of the row's roles; its presence is checked before the body runs.
    template <class T>
    T& service() const {
        return *services_.get<T>();
    }
    // A service the command can do without: null when it is not registered.
    template <class T>
    T* optional_service() const {
        return services_.get<T>();
    }

    EventSink& events() const { return events_; }

  private:
    const ServiceRegistry& services_;
    EventSink& events_;
};

// A command's result: a JSON value, or JSON text the command wrote itself (its largest, hottest
// answers), which the table, the harness and the page's channel pass on without parsing it.
class CommandValue {
  public:
    CommandValue(Json value = nullptr) : value_(std::move(value)) {}
    static CommandValue written(std::string text) {
        CommandValue v;
        v.text_ = std::move(text);
        v.written_ = true;
        return v;
    }
    bool is_written() const { return written_; }
    Json& value() { return value_; }
    std::string& text() { return text_; }

  private:
    Json value_;
    std::string text_;
    bool written_ = false;
};

using CommandOutcome = std::expected<CommandValue, AppError>;
using Checked = std::expected<void, AppError>;

// The answer of a command without a result: null, or its failure.
inline CommandOutcome null_or_error(std::expected<void, AppError> done) {
    if (!done) return std::unexpected(std::move(done.error()));
    return Json(nullptr);
}
inline CommandOutcome null_or_error(std::expected<void, GitError> done) {
    if (!done) return std::unexpected(map_git_error(std::move(done.error())));
    return Json(nullptr);
}

// One key of a command's argument object, in the order the table reads them.
struct ArgumentDecl {
    std::string key;
    bool optional = false;  // may be missing or null
    ScriptType type;
};

// A required key: the body receives `const T&`.
template <class T>
struct Key {
    using value_type = T;
    static constexpr bool optional = false;
    std::string name;
};
// A key that may be missing or null: the body receives `const std::optional<T>&`.
template <class T>
struct OptionalKey {
    using value_type = std::optional<T>;
    using decoded_type = T;
    static constexpr bool optional = true;
    std::string name;
};

template <class T>
Key<T> key(std::string name) {
    return {std::move(name)};
}
template <class T>
OptionalKey<T> optional_key(std::string name) {
    return {std::move(name)};
}
template <class... K>
std::tuple<K...> args(K... keys) {
    return {std::move(keys)...};
}

// One check of a command's arguments, run after decoding and before the body, in the row's
// order: the first that fails answers the call. A check may put a value in its checked form
// (a commit id parsed, a URL trimmed). On a key that may be absent it runs only when present.
struct CheckRule {
    std::string kind;
    std::vector<std::string> keys;
    std::vector<std::type_index> types;
    std::function<Checked(void* const* values)> run;
};

template <class... T>
CheckRule make_check(std::string kind, std::vector<std::string> keys,
                     std::type_identity_t<Checked (*)(T&...)> fn) {
    return {std::move(kind),
            std::move(keys),
            {std::type_index(typeid(T))...},
            [fn](void* const* values) {
                return [&]<std::size_t... I>(std::index_sequence<I...>) {
                    return fn(*static_cast<T*>(values[I])...);
                }
                (std::index_sequence_for<T...>{});
            }};
}

// How a call ends: resolved with JSON, failed with a CommandError object, or rejected by the
// table with a plain text.
struct CallAnswer {
    enum class Kind { Resolved, Failed, Rejected } kind;
    Json value;  // result, or the CommandError object, or the rejection text as a JSON string
    // A resolved result the command wrote as JSON text itself; `value` is then null.
    std::optional<std::string> text = std::nullopt;

    // The result or error as JSON text, whichever way it was given.
    std::string json_text() const;
    // The result or error as a value (a written result is parsed: for callers in the process).
    Json json() const;
};

using Reply = std::function<void(CallAnswer)>;

// One command: its name, where it runs, the services it needs, its arguments, its checks and
// its body. `invoke` decodes a payload, runs the checks and the body; an unexpected text is the
// table's rejection. A row without `invoke` is a name declared before its body exists.
struct CommandRow {
    std::string name;
    RunsOn runs = RunsOn::Task;
    std::vector<RoleNeed> roles;
    std::vector<ArgumentDecl> args;
    std::vector<CheckRule> checks;
    std::function<std::expected<CommandOutcome, std::string>(const Call&, const Json&)> invoke;
    bool whole_payload = false;  // reads the payload itself (text or bytes), not keys
};

namespace detail {

std::string invalid_args(std::string_view key, std::string_view name, std::string_view reason);
std::string missing_key(std::string_view key, std::string_view name);
std::string bytes_payload(std::string_view key, std::string_view name);
[[noreturn]] void bad_row(std::string_view name, std::string_view what);

template <class K>
std::expected<typename K::value_type, std::string> read_key(const K& k, std::string_view name,
                                                            const Json& payload) {
    if (payload.is_binary()) return std::unexpected(bytes_payload(k.name, name));
    const Json* value = payload.is_object() ? json_member(payload, k.name) : nullptr;
    if constexpr (K::optional) {
        if (!value || value->is_null()) return typename K::value_type{};
        auto v = ArgDecoder<typename K::decoded_type>::decode(*value);
        if (!v) return std::unexpected(invalid_args(k.name, name, v.error()));
        return typename K::value_type(std::move(*v));
    } else {
        if (!value) return std::unexpected(missing_key(k.name, name));
        auto v = ArgDecoder<typename K::value_type>::decode(*value);
        if (!v) return std::unexpected(invalid_args(k.name, name, v.error()));
        return std::move(*v);
    }
}

template <class K>
ArgumentDecl argument_decl(const K& k) {
    if constexpr (K::optional)
        return {k.name, true, ArgDecoder<typename K::decoded_type>::script_type()};
    else
        return {k.name, false, ArgDecoder<typename K::value_type>::script_type()};
}

// Where each check finds its values: the index of every key, and whether that key may be
// absent (then the check is skipped when it is).
struct BoundCheck {
    std::vector<std::size_t> slots;
    std::vector<bool> optional;
};

template <class T>
struct OptionalOf {
    using type = void;
};
template <class T>
struct OptionalOf<std::optional<T>> {
    using type = T;
};

template <class... V>
std::vector<BoundCheck> bind_checks(std::string_view name,
                                    const std::vector<ArgumentDecl>& declared,
                                    const std::vector<CheckRule>& checks) {
    const std::array<std::type_index, sizeof...(V)> plain{std::type_index(typeid(V))...};
    const std::array<std::type_index, sizeof...(V)> inner{
        std::type_index(typeid(typename OptionalOf<V>::type))...};
    std::vector<BoundCheck> out;
    for (const auto& c : checks) {
        BoundCheck bound;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            std::size_t slot = declared.size();
            for (std::size_t s = 0; s < declared.size(); ++s)
                if (declared[s].key == c.keys[i]) slot = s;
            if (slot == declared.size())
                bad_row(name, "check " + c.kind + " names no key " + c.keys[i]);
            const bool is_optional = inner[slot] == c.types[i];
            if (plain[slot] != c.types[i] && !is_optional)
                bad_row(name, "check " + c.kind + " does not read key " + c.keys[i] + "'s type");
            bound.slots.push_back(slot);
            bound.optional.push_back(is_optional);
        }
        out.push_back(std::move(bound));
    }
    return out;
}

// The value inside an optional one, or null (absent, or not an optional).
template <class T>
void* inner_pointer(T& value) {
    if constexpr (std::is_void_v<typename OptionalOf<T>::type>)
        return nullptr;
    else
        return value ? static_cast<void*>(&*value) : nullptr;
}

}  // namespace detail

// Declares a command. The body receives the call and each key's value in the order of `keys`;
// its parameter types follow from the keys, so a row and its body cannot disagree.
template <class... K>
CommandRow command(std::string name, RunsOn runs, std::vector<RoleNeed> roles,
                   std::tuple<K...> keys, std::vector<CheckRule> checks,
                   std::type_identity_t<
                       std::function<CommandOutcome(const Call&, const typename K::value_type&...)>>
                       body) {
    CommandRow row{std::move(name), runs, std::move(roles), {}, std::move(checks), {}};
    std::apply([&](const auto&... k) { (row.args.push_back(detail::argument_decl(k)), ...); },
               keys);
    auto bound = detail::bind_checks<typename K::value_type...>(row.name, row.args, row.checks);
    row.invoke = [name = row.name, keys = std::move(keys), checks = row.checks,
                  bound = std::move(bound), body = std::move(body)](
                     const Call& call,
                     const Json& payload) -> std::expected<CommandOutcome, std::string> {
        std::tuple<std::optional<typename K::value_type>...> read;
        std::optional<std::string> rejection;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (([&] {
                 if (rejection) return;
                 auto v = detail::read_key(std::get<I>(keys), name, payload);
                 if (!v)
                     rejection = std::move(v.error());
                 else
                     std::get<I>(read).emplace(std::move(*v));
             }()),
             ...);
        }
        (std::index_sequence_for<K...>{});
        if (rejection) return std::unexpected(std::move(*rejection));
        return std::apply(
            [&](auto&... values) -> CommandOutcome {
                const std::array<void*, sizeof...(K)> whole{static_cast<void*>(&*values)...};
                const std::array<void*, sizeof...(K)> inner{detail::inner_pointer(*values)...};
                for (std::size_t c = 0; c < checks.size(); ++c) {
                    std::vector<void*> pointers;
                    bool absent = false;
                    for (std::size_t i = 0; i < bound[c].slots.size(); ++i) {
                        const auto slot = bound[c].slots[i];
                        void* p = bound[c].optional[i] ? inner[slot] : whole[slot];
                        absent = absent || !p;
                        pointers.push_back(p);
                    }
                    if (absent) continue;
                    if (auto ok = checks[c].run(pointers.data()); !ok)
                        return std::unexpected(std::move(ok.error()));
                }
                return body(call, *values...);
            },
            read);
    };
    return row;
}

// A name of the table whose body is not built yet: unknown to dispatch until it is.
inline CommandRow declared(std::string name, RunsOn runs) {
    return CommandRow{std::move(name), runs, {}, {}, {}, {}};
}

// The commands in the table's order (command_rows.cpp: one row per command).
const std::vector<CommandRow>& command_rows();

class CommandTable {
  public:
    CommandTable(std::shared_ptr<ServiceRegistry> services, std::shared_ptr<EventSink> events,
                 std::vector<CommandRow> rows);
    ~CommandTable();

    // Matches the name byte for byte. False: the name is not a command and `reply` was not
    // called (the caller rejects it). True: `reply` has been or will be called exactly once.
    // A task command's reply runs on its worker, which already counts as idle then: the reply
    // hands the answer over and must not wait for a call that another thread makes.
    bool dispatch(std::string_view name, const Json& payload, Reply reply);

    // The same, from a task command's reply as its last step (it must not wait after this): a
    // task command runs on that reply's worker once the reply returns (WorkerPool::submit_next).
    bool dispatch_next(std::string_view name, const Json& payload, Reply reply);

    // Whether `name` is a command that runs on a worker (not on the caller's thread).
    bool runs_on_worker(std::string_view name) const;

    // Dispatches and waits for the answer; unknown names are rejected with the shell's text.
    CallAnswer call(std::string_view name, const Json& payload);

    // Every row in the table's order, declared-only ones included.
    const std::vector<CommandRow>& rows() const { return rows_; }

    ServiceRegistry& services() { return *services_; }
    EventSink& events() { return *events_; }
    void wait_idle() { pool_.wait_idle(); }

  private:
    const CommandRow* find(std::string_view name) const;
    bool start(std::string_view name, const Json& payload, Reply reply, bool on_this_worker);
    CallAnswer run(const CommandRow& row, const Json& payload) const;
    CallAnswer run_checked(const CommandRow& row, const Json& payload) const;

    std::shared_ptr<ServiceRegistry> services_;
    std::shared_ptr<EventSink> events_;
    std::vector<CommandRow> rows_;
    std::map<std::string, std::size_t, std::less<>> by_name_;
    WorkerPool pool_;
};

std::string unknown_command_text(std::string_view name);

}  // namespace wrenlock
