#include "commands/bindings.hpp"

namespace wrenlock {

void install_operation_commands(CommandTable& table, const Environment& env) {
    (void)table;
    (void)env;
}

}  // namespace wrenlock
