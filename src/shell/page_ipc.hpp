#pragma once

#include <string>
#include <string_view>

#include "commands/command_table.hpp"
#include "core/json.hpp"

namespace wrenlock {

// The name of the main view's script message handler.
inline constexpr std::string_view kIpcHandler = "wrenlock";
// The attribute that marks the interface's own title bar as the window's drag region.
inline constexpr std::string_view kDragRegionAttribute = "data-wrenlock-drag-region";

// Installs window.__WRENLOCK_IPC__ before any page script of the main view.
const std::string& ipc_init_script();

// The page's call of its listeners of one event; built with the JSON writer.
std::string event_script(std::string_view name, const Json& payload);

// The reply text the page unwraps: {"ok": value} or {"err": value}. A result written as text
// is put in as it stands.
std::string reply_envelope(const CallAnswer& answer);

// A reply on its way to the page: whether it resolves, and its value as JSON text or, for a
// large result that is one string, that string itself.
struct PageReply {
    bool ok = false;
    bool string = false;  // `text` is the resulting string (valid UTF-8), not JSON
    std::string text;
};
// Takes the result over without copying it.
PageReply page_reply(CallAnswer&& answer);

// From this size on, a reply reaches the page as an object made in the view's context: {value:
// string} for a string result, which the page then neither parses nor needs escaped, otherwise
// {ok: text} or {err: text}, the page parsing the text. A text envelope around megabytes would
// copy them once more for nothing. Smaller replies stay one envelope text.
inline constexpr std::size_t kLargeReply = 256 * 1024;

}  // namespace wrenlock
