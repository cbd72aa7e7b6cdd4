/*
 * Looks a command up by name, runs it on the caller's thread or on a pool worker, and hands the
 * resulting CallAnswer to a reply. dispatch, dispatch_next and call all lead to start, which goes
 * through find, run and run_checked: services first, then the row's `invoke`, then the mapping of
 * its outcome to Resolved, Failed or Rejected. The rows do not change after the constructor has
 * indexed them, so worker tasks can hold plain pointers to them.
 */
#include "commands/command_table.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/json_writer.hpp"
#include "infrastructure/git_cli.hpp"

namespace wrenlock {

namespace {

// Every rejection text passes here: one that echoes a mistyped value (a URL with its
// password, say) never shows the credentials.
CallAnswer rejected(std::string_view text) {
    return {CallAnswer::Kind::Rejected, Json(redact_url_credentials(text))};
}

}  // namespace

namespace detail {

std::string invalid_args(std::string_view key, std::string_view name, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, name, reason);
}

// The reason repeats both names inside the outer text: for key `path` of `open_graph` the result
// is "invalid args `path` for command `open_graph`: command open_graph missing required key path".
std::string missing_key(std::string_view key, std::string_view name) {
    return invalid_args(key, name, fmt::format("command {} missing required key {}", name, key));
}

std::string bytes_payload(std::string_view key, std::string_view name) {
    return invalid_args(
        key, name,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                    name, key));
}

// For mistakes in the rows themselves, which no caller could handle. The lengths are passed along
// because a string_view need not end in a null character.
void bad_row(std::string_view name, std::string_view what) {
    std::fprintf(stderr, "command table: %.*s: %.*s\n", static_cast<int>(name.size()), name.data(),
                 static_cast<int>(what.size()), what.data());
    std::abort();
}

}  // namespace detail

std::string unknown_command_text(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

CommandTable::CommandTable(std::shared_ptr<ServiceRegistry> services,
                           std::shared_ptr<EventSink> events, std::vector<CommandRow> rows)
    : services_(std::move(services)), events_(std::move(events)), rows_(std::move(rows)) {
    // The index stores positions in rows_. emplace leaves an existing entry alone and reports
    // false, which is how a repeated name is caught.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (!by_name_.emplace(rows_[i].name, i).second)
            detail::bad_row(rows_[i].name, "declared twice");
}

std::string CallAnswer::json_text() const {
    if (text) return *text;
    // The same text as the library's, made faster: a string result can be megabytes.
    if (value.is_string()) {
        const auto& string = value.get_ref<const std::string&>();
        std::string out;
        // Two more for the quotes; escaped characters can still make the string grow beyond this.
        out.reserve(string.size() + 2);
        append_json_string(out, string);
        return out;
    }
    return dump_json(value);
}

Json CallAnswer::json() const {
    return text ? Json::parse(*text) : value;
}

CommandTable::~CommandTable() {
    // Queued tasks hold `this` and pointers into rows_, so they must end before the members are
    // destroyed.
    pool_.wait_idle();
}

const CommandRow* CommandTable::find(std::string_view name) const {
    auto it = by_name_.find(name);
    // A row without `invoke` is treated like an unknown name, so `invoke` can be called on
    // whatever find returns.
    if (it == by_name_.end() || !rows_[it->second].invoke) return nullptr;
    return &rows_[it->second];
}

CallAnswer CommandTable::run(const CommandRow& row, const Json& payload) const {
    // Whatever escapes decoding or the body still answers the call, exactly once.
    try {
        return run_checked(row, payload);
    } catch (const std::exception& ex) {
        return rejected(fmt::format("command {} failed: {}", row.name, ex.what()));
    } catch (...) {
        return rejected(fmt::format("command {} failed", row.name));
    }
}

CallAnswer CommandTable::run_checked(const CommandRow& row, const Json& payload) const {
    // Must come before the body, since Call::service dereferences what it finds without a test.
    for (const auto& r : row.roles) {
        if (!services_->find(r.type))
            return rejected(fmt::format(
                "the service of role `{}` for command `{}` is not available", r.role, row.name));
    }
    const Call call(*services_, *events_);
    auto outcome = row.invoke(call, payload);
    // The outer result fails with the table's own text (a payload that did not decode); the inner
    // one, tested next, fails with the AppError of a check or of the body.
    if (!outcome) return rejected(std::move(outcome.error()));
    if (*outcome) {
        CommandValue& value = **outcome;
        if (value.is_written())
            return {CallAnswer::Kind::Resolved, nullptr, std::move(value.text())};
        return {CallAnswer::Kind::Resolved, std::move(value.value())};
    }
    return {CallAnswer::Kind::Failed,
            serialize_command_error(into_command_error(std::move(outcome->error())))};
}

bool CommandTable::dispatch(std::string_view name, const Json& payload, Reply reply) {
    return start(name, payload, std::move(reply), false);
}

bool CommandTable::dispatch_next(std::string_view name, const Json& payload, Reply reply) {
    return start(name, payload, std::move(reply), true);
}

bool CommandTable::runs_on_worker(std::string_view name) const {
    const CommandRow* row = find(name);
    return row != nullptr && row->runs == RunsOn::Task;
}

bool CommandTable::start(std::string_view name, const Json& payload, Reply reply,
                         bool on_this_worker) {
    const CommandRow* row = find(name);
    if (!row) return false;
    if (row->runs == RunsOn::Main) {
        reply(run(*row, payload));
        return true;
    }
    // The payload is copied because the caller's may be gone by the time a worker gets to it; the
    // row pointer stays valid as long as the table.
    auto task = [this, row, payload, reply = std::move(reply)]() mutable {
        auto answer = run(*row, payload);
        // The call this answer sets off (the next one of a batch, say) finds this worker.
        pool_.finishing_task();
        reply(std::move(answer));
    };
    if (on_this_worker)
        pool_.submit_next(std::move(task));
    else
        pool_.submit(std::move(task));
    return true;
}

CallAnswer CommandTable::call(std::string_view name, const Json& payload) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<CallAnswer> answer;
    const bool known = dispatch(name, payload, [&](CallAnswer a) {
        std::lock_guard lock(m);
        answer = std::move(a);
        // Notified with the lock held: `m` and `cv` live on the waiting caller's stack, and it
        // cannot return and destroy them until the lock is released.
        cv.notify_one();
    });
    if (!known) return rejected(unknown_command_text(name));
    std::unique_lock lock(m);
    // For a Main command the answer is already there and this returns at once.
    cv.wait(lock, [&] { return answer.has_value(); });
    return std::move(*answer);
}

}  // namespace wrenlock
