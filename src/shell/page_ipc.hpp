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

}  // namespace wrenlock
