#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace wrenlock {

inline constexpr int kStartupFailureCode = 101;
inline constexpr std::size_t kContextStack = std::size_t{8} << 20;
inline constexpr std::string_view kNoContextThread = "unable to create thread with 8MiB stack";
inline constexpr std::string_view kContextFailed =
    "the generated application context failed during creation";

enum class ContextBuild { Built, NoThread, Failed };

// Runs `build` on a thread of its own with a stack of `stack` bytes and waits for it; an
// exception thrown by `build` is a failed build.
ContextBuild build_context_on_thread(const std::function<void()>& build,
                                     std::size_t stack = kContextStack);

// The line written when the shell cannot build the application: "erreur au lancement de
// Wrenlock: " and the reason.
std::string launch_error_text(std::string_view reason);

}  // namespace wrenlock
