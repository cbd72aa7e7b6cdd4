#pragma once

#include <string_view>

namespace wrenlock {

// A point of the program's start on the monotonic clock: one line {"mark", "ms"} into the file
// named by WRENLOCK_START_MARKS, for the start benchmark. Nothing without it.
void start_mark(std::string_view name);

}  // namespace wrenlock
