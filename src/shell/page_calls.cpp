/*
 * Decides what becomes of each call a page makes and turns the outcome into one CallAnswer for the
 * given Reply. PageCalls::call checks the origin first, then sends the call down one of three
 * paths: the updater on a thread of its own, a fixed table of shell operations run against the
 * ShellHost, or the command table. The first two paths look the id up in the capability list
 * before anything runs. Updater calls are rejected until set_updater has been given an updater.
 */
#include "shell/page_calls.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/capabilities.hpp"
#include "shell/updater.hpp"

namespace wrenlock {

namespace {

CallAnswer rejected(std::string text) {
    return {CallAnswer::Kind::Rejected, Json(std::move(text))};
}

CallAnswer resolved(Json value) {
    return {CallAnswer::Kind::Resolved, std::move(value)};
}

using OperationRun = std::function<CallAnswer(ShellHost&, const CapabilityGrant&,
                                              std::string_view id, const Json& payload)>;

// The id is only a view, so it must point at text that lives as long as the table; the entries
// below use string literals.
struct ShellOperation {
    std::string_view id;
    OperationRun run;
};

// An argument read as the command table reads one, with the same rejection texts.
template <class T>
std::expected<T, std::string> read_arg(std::string_view id, const char* name, const Json& payload) {
    return detail::read_key(key<T>(name), id, payload);
}

// Wraps a query that needs neither arguments nor the grant. The returned closure owns the query,
// so it can stay in the static table after this call ends.
OperationRun answer(std::function<Json(ShellHost&)> query) {
    return [query = std::move(query)](ShellHost& host, const CapabilityGrant&, std::string_view,
                                      const Json&) { return resolved(query(host)); };
}

// The host reports nothing back for a window operation, so the page gets null whatever the window
// did with the request.
OperationRun window_op(WindowOperation op) {
    return answer([op](ShellHost& host) {
        host.window_operation(op);
        return Json(nullptr);
    });
}

CallAnswer open_url(ShellHost& host, const CapabilityGrant& grant, std::string_view id,
                    const Json& payload) {
    auto url = read_arg<std::string>(id, "url", payload);
    if (!url) return rejected(std::move(url.error()));
    // A grant without a scope refuses every URL instead of allowing all of them. The test must
    // stay ahead of host.open_url, since ShellHost counts on receiving only URLs that passed it.
    if (!grant.scope || !url_in_scope(*grant.scope, *url))
        return rejected(std::string(kUrlNotAllowed));
    auto opened = host.open_url(*url);
    if (!opened) return rejected(std::move(opened.error()));
    return resolved(nullptr);
}

CallAnswer notify(ShellHost& host, const CapabilityGrant&, std::string_view id,
                  const Json& payload) {
    // Both arguments are read before the host is asked, so a bad body shows no half-filled
    // notification. When both are bad, the page hears about the title.
    auto title = read_arg<std::string>(id, "title", payload);
    if (!title) return rejected(std::move(title.error()));
    auto body = read_arg<std::string>(id, "body", payload);
    if (!body) return rejected(std::move(body.error()));
    auto shown = host.notify(*title, *body);
    if (!shown) return rejected(std::move(shown.error()));
    return resolved(nullptr);
}

const std::vector<ShellOperation>& shell_operations() {
    // Built on the first call and shared from then on. An entry here is not enough to make an
    // operation callable: shell_operation also wants a capability grant for the same id. The
    // updater's ids are absent because call() takes them out earlier.
    static const std::vector<ShellOperation> ops = {
        {"plugin:app|version", answer([](ShellHost&) { return Json(std::string(kAppVersion)); })},
        {"plugin:window|is_decorated",
         answer([](ShellHost& h) { return Json(h.window_decorated()); })},
        {"plugin:window|is_maximized",
         answer([](ShellHost& h) { return Json(h.window_maximized()); })},
        {"plugin:window|is_focused", answer([](ShellHost& h) { return Json(h.window_focused()); })},
        {"plugin:window|minimize", window_op(WindowOperation::Minimize)},
        {"plugin:window|toggle_maximize", window_op(WindowOperation::ToggleMaximize)},
        {"plugin:window|close", window_op(WindowOperation::Close)},
        {"plugin:window|start_dragging", window_op(WindowOperation::StartDragging)},
        {"plugin:window|internal_toggle_maximize",
         window_op(WindowOperation::InternalToggleMaximize)},
        {"plugin:opener|open_url", open_url},
        {"plugin:notification|is_permission_granted",
         answer([](ShellHost& h) { return Json(h.notification_permission_granted()); })},
        {"plugin:notification|request_permission",
         answer([](ShellHost& h) { return Json(h.request_notification_permission()); })},
        {"plugin:notification|notify", notify},
        {"plugin:process|restart",
         [](ShellHost& host, const CapabilityGrant&, std::string_view, const Json&) {
             auto restarted = host.restart();
             if (!restarted) return rejected(std::move(restarted.error()));
             return resolved(nullptr);
         }},
    };
    return ops;
}

}  // namespace

std::string_view window_operation_name(WindowOperation op) {
    switch (op) {
        case WindowOperation::Minimize:
            return "minimize";
        case WindowOperation::ToggleMaximize:
            return "toggle_maximize";
        case WindowOperation::Close:
            return "close";
        case WindowOperation::StartDragging:
            return "start_dragging";
        case WindowOperation::InternalToggleMaximize:
            return "internal_toggle_maximize";
    }
    // Reached only by a value outside the enumerators. Having no default case lets the compiler
    // warn when a new enumerator is not handled.
    return "";
}

std::string not_allowed_in_window_text(std::string_view name, std::string_view window) {
    return fmt::format("Command {} not allowed in window {}", name, window);
}

std::string not_allowed_text(std::string_view id) {
    return fmt::format("Command {} not allowed", id);
}

PageCalls::PageCalls(CommandTable& table, std::shared_ptr<ShellHost> host)
    : table_(table), host_(std::move(host)) {}

// The sink is kept by address and used from the updater's threads, so it must outlive every
// download still running.
void PageCalls::set_updater(std::shared_ptr<UpdaterPlugin> updater, EventSink& events) {
    updater_ = std::move(updater);
    updater_events_ = &events;
}

// Answers on the calling thread when it refuses, otherwise on the new one, so a Reply must cope
// with both. The thread is detached and gets its own copies of the id and payload, because the
// caller's may be gone before it runs. The shared updater pointer keeps the plugin alive, and
// `this` is not captured.
void PageCalls::updater_operation(std::string_view id, const Json& payload, Reply reply) {
    // Without an updater its operations are not granted at all.
    if (!updater_ || !find_capability(id)) {
        reply(rejected(not_allowed_text(id)));
        return;
    }
    // A check and a download reach the network: never on the calling (main) thread.
    std::thread([updater = updater_, events = updater_events_, id = std::string(id), payload,
                 reply = std::move(reply)] {
        // call() lets just two ids through to here, so anything other than the check is the
        // download.
        if (id == "plugin:updater|check")
            reply(updater->check());
        else
            reply(updater->download_and_install(payload, *events));
    }).detach();
}

// Three things must hold: the id has a grant, one of the grant's window patterns matches the main
// window, and the table has the operation. A miss in any of them gives the same text. The window
// is the constant kMainWindow because call() has already turned other windows away.
CallAnswer PageCalls::shell_operation(std::string_view id, const Json& payload) {
    const CapabilityGrant* grant = find_capability(id);
    bool window_granted = false;
    if (grant)
        for (auto pattern : grant->windows)
            if (glob_match(pattern, kMainWindow)) window_granted = true;
    const ShellOperation* op = nullptr;
    for (const auto& candidate : shell_operations())
        if (candidate.id == id) op = &candidate;
    if (!grant || !window_granted || !op) return rejected(not_allowed_text(id));
    // An exception from the host becomes a rejection, so the page still gets its answer.
    try {
        return op->run(*host_, *grant, id, payload);
    } catch (const std::exception& ex) {
        return rejected(fmt::format("command {} failed: {}", id, ex.what()));
    }
}

void PageCalls::call(const CallOrigin& origin, std::string_view name, const Json& payload,
                     Reply reply) {
    if (origin.window != kMainWindow) {
        reply(rejected(not_allowed_in_window_text(name, origin.window)));
        return;
    }
    if (!origin.own_page) {
        reply(rejected(not_allowed_text(name)));
        return;
    }
    // Must come before the prefix test below: these two ids also start with "plugin:" and would be
    // rejected by shell_operation, whose table does not hold them.
    if (name == "plugin:updater|check" || name == "plugin:updater|download_and_install") {
        updater_operation(name, payload, std::move(reply));
        return;
    }
    if (name.starts_with("plugin:")) {
        reply(shell_operation(name, payload));
        return;
    }
    // The reply is needed both in the dispatch callback and for an unknown name, so the two share
    // one holder. Moving it into the callback alone would leave nothing to answer with when
    // dispatch returns false.
    auto shared = std::make_shared<Reply>(std::move(reply));
    if (!table_.dispatch(name, payload, [shared](CallAnswer a) { (*shared)(std::move(a)); }))
        (*shared)(rejected(unknown_command_text(name)));
}

CallAnswer PageCalls::call_and_wait(const CallOrigin& origin, std::string_view name,
                                    const Json& payload) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<CallAnswer> answer;
    // The callback uses this function's locals by reference, which holds because the function does
    // not return before the answer is there. Notifying under the lock keeps the waiter from
    // leaving and destroying `cv` while it is still in use.
    call(origin, name, payload, [&](CallAnswer a) {
        std::lock_guard lock(m);
        answer = std::move(a);
        cv.notify_one();
    });
    // Locked only after call() returns: a reply made on this same thread takes the mutex itself
    // and would deadlock otherwise. Such an early answer is not missed, since the wait tests
    // `answer` before sleeping.
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return answer.has_value(); });
    return std::move(*answer);
}

}  // namespace wrenlock
