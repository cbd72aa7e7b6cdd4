#pragma once

namespace wrenlock {

// glibc gives the free memory at the top of a heap back to the system once it exceeds the trim
// threshold, and the thread faults those pages in again on its next command. In a fresh process
// that threshold is 128 KiB, so a command that frees a few hundred kilobytes (a forge listing's
// pages, records and answer) pays for it on every call. glibc raises it on its own, and keeps
// adapting it, once it frees a mapped block above its mapping threshold (that threshold becomes
// the block's size, the trim threshold twice that): one 4 MiB block freed at start puts a fresh
// process where one that has already read a larger diff stands. Once a process; any thread.
void settle_heap_thresholds();

}  // namespace wrenlock
