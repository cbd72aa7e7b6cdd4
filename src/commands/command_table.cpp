#include "commands/command_table.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace wrenlock {

namespace {

CallAnswer rejected(std::string text) {
    return {CallAnswer::Kind::Rejected, Json(std::move(text))};
}

std::string invalid_args(std::string_view key, std::string_view name, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, name, reason);
}

}  // namespace

std::string unknown_command_text(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

CommandTable::CommandTable(std::shared_ptr<ServiceRegistry> services,
                           std::shared_ptr<EventSink> events)
    : services_(std::move(services)), events_(std::move(events)) {}

CommandTable::~CommandTable() {
    pool_.wait_idle();
}

void CommandTable::bind(CommandDef def) {
    const auto& order = command_order();
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i].name != def.name) continue;
        auto& bucket = by_length_[def.name.size()];
        for (auto& e : bucket)
            if (e.def.name == def.name) {
                e.def = std::move(def);
                return;
            }
        bucket.push_back(Entry{std::move(def), order[i].runs, i});
        return;
    }
    std::fprintf(stderr, "command %s is not in the command table\n", def.name.c_str());
    std::abort();
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
    auto it = by_length_.find(name.size());
    if (it == by_length_.end()) return nullptr;
    for (const auto& e : it->second)
        if (e.def.name == name) return &e;
    return nullptr;
}

std::vector<const CommandTable::Entry*> CommandTable::entries() const {
    std::vector<const Entry*> out;
    for (const auto& [_, bucket] : by_length_)
        for (const auto& e : bucket) out.push_back(&e);
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->position < b->position; });
    return out;
}

CallAnswer CommandTable::run(const Entry& entry, const Json& payload) const {
    // Whatever escapes decoding or the body still answers the call, exactly once.
    try {
        return run_checked(entry, payload);
    } catch (const std::exception& ex) {
        return rejected(fmt::format("command {} failed: {}", entry.def.name, ex.what()));
    } catch (...) {
        return rejected(fmt::format("command {} failed", entry.def.name));
    }
}

CallAnswer CommandTable::run_checked(const Entry& entry, const Json& payload) const {
    const auto& def = entry.def;
    for (const auto& r : def.roles) {
        if (!services_->find(r.type))
            return rejected(fmt::format(
                "the service of role `{}` for command `{}` is not available", r.role, def.name));
    }
    Call call(*services_, *events_);
    for (const auto& a : def.args) {
        if (payload.is_binary())
            return rejected(invalid_args(
                a.key, def.name,
                fmt::format(
                    "command {} expected a value for key {} but the IPC call used a bytes payload",
                    def.name, a.key)));
        const Json* value = payload.is_object() ? json_member(payload, a.key) : nullptr;
        if (!value || (a.optional && value->is_null())) {
            if (a.optional) continue;
            return rejected(
                invalid_args(a.key, def.name,
                             fmt::format("command {} missing required key {}", def.name, a.key)));
        }
        auto decoded = a.decode(*value);
        if (!decoded) return rejected(invalid_args(a.key, def.name, decoded.error()));
        call.set(a.key, std::move(*decoded));
    }
    auto outcome = def.body(call);
    if (outcome) return {CallAnswer::Kind::Resolved, std::move(*outcome)};
    return {CallAnswer::Kind::Failed,
            serialize_command_error(into_command_error(std::move(outcome.error())))};
}

bool CommandTable::dispatch(std::string_view name, const Json& payload, Reply reply) {
    const Entry* entry = find(name);
    if (!entry) return false;
    if (entry->runs == RunsOn::Main) {
        reply(run(*entry, payload));
        return true;
    }
    pool_.submit([this, entry, payload, reply = std::move(reply)]() mutable {
        reply(run(*entry, payload));
    });
    return true;
}

CallAnswer CommandTable::call(std::string_view name, const Json& payload) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<CallAnswer> answer;
    const bool known = dispatch(name, payload, [&](CallAnswer a) {
        std::lock_guard lock(m);
        answer = std::move(a);
        cv.notify_one();
    });
    if (!known) return rejected(unknown_command_text(name));
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return answer.has_value(); });
    return std::move(*answer);
}

}  // namespace wrenlock
