#pragma once

#include <string_view>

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

}  // namespace wrenlock
