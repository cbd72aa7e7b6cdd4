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

}  // namespace wrenlock
