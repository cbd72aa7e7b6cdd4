#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace wrenlock {

// Where back-end events go: every web view in the desktop program, stderr or stdout in the
// command-line harness. Safe to call from any thread.
class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view name, const Json& payload) = 0;
};

// The name of the event through which the shell hands deep-link URLs to the back end (a JSON
// array of URL texts); it never reaches a web view.
inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

// The back end's own listeners of events the shell delivers (deep links). Handlers run on the
// thread that delivers the event, one after the other in the order they were added; a handler
// may not add listeners.
class EventListeners {
  public:
    using Handler = std::function<void(const Json& payload)>;

    void listen(std::string_view name, Handler handler) {
        std::lock_guard lock(mutex_);
        handlers_[std::string(name)].push_back(std::move(handler));
    }

    // Runs every handler of `name`; false when there is none.
    bool deliver(std::string_view name, const Json& payload) const {
        std::vector<Handler> handlers;
        {
            std::lock_guard lock(mutex_);
            auto it = handlers_.find(name);
            if (it == handlers_.end()) return false;
            handlers = it->second;
        }
        for (const auto& handler : handlers) handler(payload);
        return true;
    }

    bool has_listener(std::string_view name) const {
        std::lock_guard lock(mutex_);
        return handlers_.find(name) != handlers_.end();
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Handler>, std::less<>> handlers_;
};

}  // namespace wrenlock
