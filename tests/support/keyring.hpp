#pragma once

#include <string>
#include <string_view>

namespace wrenlock::fixtures {

// True inside the private D-Bus session with an unlocked gnome-keyring that scripts/run-tests
// starts; tests of the secret store skip elsewhere, so that they never touch a user's keyring.
bool keyring_available();

// A secret-store service name that no other test (nor an earlier run) uses.
std::string unique_secret_service(std::string_view tag);

}  // namespace wrenlock::fixtures

// Skips the current test outside the test keyring.
#define WRENLOCK_REQUIRE_KEYRING()                                                    \
    do {                                                                              \
        if (!::wrenlock::fixtures::keyring_available())                               \
            GTEST_SKIP() << "needs the test keyring (run through scripts/run-tests)"; \
    } while (0)
