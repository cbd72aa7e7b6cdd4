#pragma once

namespace wrenlock {

// Starts the desktop toolkit's main loop on a thread of its own when a display is present, so
// that commands opening native dialogs work from the command-line harness. Without a display
// (or without the toolkit) it does nothing.
void start_shell_main_loop_if_display();

}  // namespace wrenlock
