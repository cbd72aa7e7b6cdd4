#include "core/heap.hpp"

#include <cstdlib>
#include <mutex>

namespace wrenlock {

void settle_heap_thresholds() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Through a volatile pointer, so that the pair is not left out as unused.
        void* volatile block = std::malloc(std::size_t{4} << 20);
        std::free(block);
    });
}

}  // namespace wrenlock
