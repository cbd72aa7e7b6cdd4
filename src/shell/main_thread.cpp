/*
 * Collects work under a mutex and runs it from one idle source, scheduled by the first post and
 * kept until the queue is empty. The state is shared with that source, so it can outlive the queue
 * object.
 */
#include "shell/main_thread.hpp"

#include <glib.h>

namespace wrenlock {

struct MainThreadQueue::State {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
    bool scheduled = false;
    bool closed = false;
};

namespace {

gboolean drain(gpointer data) {
    auto* holder = static_cast<std::shared_ptr<MainThreadQueue::State>*>(data);
    auto& state = **holder;
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(state.mutex);
            // The flag is lowered under the lock that found the queue empty, so a concurrent post
            // is either taken by this loop or schedules a new source.
            if (state.work.empty() || state.closed) {
                state.scheduled = false;
                break;
            }
            next = std::move(state.work.front());
            state.work.pop_front();
        }
        // Run outside the lock, so the work may itself call post.
        next();
    }
    return G_SOURCE_REMOVE;
}

void release(gpointer data) {
    delete static_cast<std::shared_ptr<MainThreadQueue::State>*>(data);
}

}  // namespace

MainThreadQueue::MainThreadQueue() : state_(std::make_shared<State>()) {}

MainThreadQueue::~MainThreadQueue() {
    // Work that hasn't started is dropped.
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->work.clear();
}

void MainThreadQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return;
        state_->work.push_back(std::move(work));
        if (state_->scheduled) return;
        state_->scheduled = true;
    }
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, new std::shared_ptr<State>(state_), release);
}

}  // namespace wrenlock
