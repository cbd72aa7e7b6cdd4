#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.hpp"

namespace wrenlock {

// The program's one road for events: each emission reaches the back end's listeners of its name,
// then the pages (every name but the back-end-only ones), in emission order even when several
// threads emit at once.
class EventHub : public EventSink {
  public:
    using Listener = std::function<void(const Json& payload)>;
    using PageDelivery = std::function<void(std::string_view name, const Json& payload)>;

    // Names the pages never see.
    static bool back_end_only(std::string_view name) { return name == kDeepLinkEvent; }

    std::uint64_t listen(std::string name, Listener listener);
    void unlisten(std::uint64_t id);
    // Whether a back-end listener of `name` is registered.
    bool listening(std::string_view name);
    // Where page events go; called under the hub's lock, so it must only hand the event on.
    void set_page_delivery(PageDelivery delivery);

    void emit(std::string_view name, const Json& payload) override;

  private:
    struct Entry {
        std::uint64_t id;
        std::string name;
        Listener listener;
    };
    std::recursive_mutex mutex_;  // a listener may emit in turn
    std::vector<Entry> listeners_;
    std::uint64_t next_id_ = 1;
    PageDelivery page_;
};

}  // namespace wrenlock
