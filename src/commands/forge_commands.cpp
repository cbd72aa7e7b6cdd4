#include <memory>

#include "commands/bindings.hpp"
#include "forge/forge_service.hpp"

namespace wrenlock {

void install_forge_commands(CommandTable& table, const Environment& env) {
    table.services().add(std::make_shared<ForgeService>(env.vars, env.config_directory()));
}

}  // namespace wrenlock
