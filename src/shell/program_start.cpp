/*
 * Runs a build function on a thread with a chosen stack size and reports whether it was built,
 * threw, or never got a thread.
 */
#include "shell/program_start.hpp"

#include <pthread.h>

namespace wrenlock {

namespace {

struct BuildJob {
    const std::function<void()>* build;
    bool failed = false;
};

void* run_build(void* data) {
    auto* job = static_cast<BuildJob*>(data);
    // An exception leaving a thread's start function would end the whole process, so it is
    // recorded instead.
    try {
        (*job->build)();
    } catch (...) {
        job->failed = true;
    }
    return nullptr;
}

}  // namespace

ContextBuild build_context_on_thread(const std::function<void()>& build, std::size_t stack) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return ContextBuild::NoThread;
    // Lives on this stack frame while the other thread writes to it; the join below keeps it
    // valid.
    BuildJob job{&build};
    pthread_t thread{};
    const bool started = pthread_attr_setstacksize(&attributes, stack) == 0 &&
                         pthread_create(&thread, &attributes, run_build, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) return ContextBuild::NoThread;
    pthread_join(thread, nullptr);
    return job.failed ? ContextBuild::Failed : ContextBuild::Built;
}

std::string launch_error_text(std::string_view reason) {
    return "erreur au lancement de Wrenlock: " + std::string(reason);
}

}  // namespace wrenlock
