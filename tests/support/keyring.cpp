/*
 * Reads one environment variable to tell whether keyring tests may run, and builds distinct
 * service names for them.
 */
#include "support/keyring.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

namespace wrenlock::fixtures {

bool keyring_available() {
    const char* flag = std::getenv("WRENLOCK_TEST_KEYRING");
    return flag != nullptr && std::string(flag) == "1";
}

std::string unique_secret_service(std::string_view tag) {
    // Separates calls within one process, even from several threads; the pid and clock tell
    // processes apart.
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return "wrenlock.test." + std::string(tag) + "." + std::to_string(::getpid()) + "." +
           std::to_string(now) + "." + std::to_string(counter++);
}

}  // namespace wrenlock::fixtures
