#pragma once

#include <string>
#include <string_view>

#include "application/dialog_service.hpp"

namespace wrenlock {

// A page's own alert() and confirm(), shown as the desktop's message dialog. The page's text is
// shown as plain text; confirm() has "Ok" and "Cancel", alert() "Ok" alone.
inline MessageRequest page_dialog_request(std::string_view kind, std::string message) {
    const bool confirm = kind == "confirm";
    return MessageRequest{"Wrenlock", std::move(message),      MessageKind::Info,
                          "Ok",       confirm ? "Cancel" : "", confirm ? "confirm" : "alert"};
}

}  // namespace wrenlock
