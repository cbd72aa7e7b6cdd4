#include "commands/bindings.hpp"

namespace wrenlock {

void install_history_commands(CommandTable& table, const Environment& env) {
    (void)table;
    (void)env;
}

}  // namespace wrenlock
