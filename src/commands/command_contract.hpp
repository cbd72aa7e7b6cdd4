#pragma once

#include <string>
#include <vector>

#include "commands/command_table.hpp"

namespace wrenlock {

// The UI's command contract, ui/src/lib/shell/commands.generated.ts: every command with a body,
// in the table's order, with its argument object type (keys, types, optional keys).
std::string command_contract_typescript(const std::vector<CommandRow>& rows);

}  // namespace wrenlock
