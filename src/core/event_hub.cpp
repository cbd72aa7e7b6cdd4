/*
 * Keeps a list of named listeners and one page callback, and runs them for each emitted event. The
 * mutex is held for the whole of `emit`, callbacks included, so an emission from another thread
 * waits until this one has been delivered.
 */
#include "core/event_hub.hpp"

#include <algorithm>

namespace wrenlock {

std::uint64_t EventHub::listen(std::string name, Listener listener) {
    std::lock_guard lock(mutex_);
    const auto id = next_id_++;
    listeners_.push_back({id, std::move(name), std::move(listener)});
    return id;
}

void EventHub::unlisten(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
}

bool EventHub::listening(std::string_view name) {
    std::lock_guard lock(mutex_);
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [&](const Entry& e) { return e.name == name; });
}

void EventHub::set_page_delivery(PageDelivery delivery) {
    std::lock_guard lock(mutex_);
    page_ = std::move(delivery);
}

void EventHub::emit(std::string_view name, const Json& payload) {
    std::lock_guard lock(mutex_);
    // A copy: a listener may unlisten itself or another while it runs.
    std::vector<Listener> matching;
    // Listeners run in the order they were registered; one that is removed during the emission
    // still gets this event.
    for (const auto& e : listeners_)
        if (e.name == name) matching.push_back(e.listener);
    for (const auto& listener : matching) listener(payload);
    if (page_ && !back_end_only(name)) page_(name, payload);
}

}  // namespace wrenlock
