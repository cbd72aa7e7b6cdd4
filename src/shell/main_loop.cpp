#include "shell/main_loop.hpp"

namespace wrenlock {

void start_shell_main_loop_if_display() {}

}  // namespace wrenlock
