/*
 * Runs submitted tasks on detached threads, up to a maximum, which are started on demand and
 * retire after 30 idle seconds. A task is either handed straight to a listed worker or put in the
 * queue; mutex_ guards both, along with the counters. running_ counts a handed task from the
 * moment it is given, so wait_idle and the destructor cannot overlook it.
 */
#include "commands/worker_pool.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

namespace wrenlock {

struct WorkerPool::Worker {
    WorkerPool* pool = nullptr;
    std::condition_variable wake;
    std::function<void()> handed;  // given while idle
    bool listed = false;           // in idle_
    bool in_task = false;
};

namespace {

// One per thread and shared by all pools, hence the checks of self->pool before a worker is
// treated as one's own.
thread_local void* current_worker = nullptr;

}  // namespace

WorkerPool::WorkerPool(std::size_t max_workers) : max_workers_(max_workers) {}

WorkerPool::~WorkerPool() {
    std::unique_lock lock(mutex_);
    // Work is drained before stopping_ is set. The second wait is needed because detached threads
    // cannot be joined and still use the pool.
    done_cv_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
    stopping_ = true;
    for (Worker* worker : idle_) worker->wake.notify_one();
    done_cv_.wait(lock, [&] { return workers_ == 0; });
}

// The caller must hold mutex_.
void WorkerPool::unlist(Worker& worker) {
    if (!worker.listed) return;
    idle_.erase(std::find(idle_.begin(), idle_.end(), &worker));
    worker.listed = false;
}

void WorkerPool::submit(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    // Never the submitting worker itself: it may be waiting for this very task.
    auto* self = static_cast<Worker*>(current_worker);
    // Searches from the newest entry, so workers idle for longest are left to time out.
    for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
        Worker* worker = *it;
        if (worker == self) continue;
        unlist(*worker);
        worker->handed = std::move(task);
        ++running_;
        worker->wake.notify_one();
        return;
    }
    queue_.push_back(std::move(task));
    if (workers_ >= max_workers_) return;  // the next worker to finish takes it
    ++workers_;
    try {
        std::thread([this] { worker_loop(); }).detach();
    } catch (const std::system_error&) {
        --workers_;
        if (workers_ > 0) return;  // a running worker will take it
        // No thread at all: run it here rather than leave the call unanswered.
        auto own = std::move(queue_.back());
        queue_.pop_back();
        ++running_;
        lock.unlock();
        current_worker = nullptr;  // its finishing_task() must not list the caller's worker
        own();
        current_worker = self;
        lock.lock();
        --running_;
        if (queue_.empty() && running_ == 0) done_cv_.notify_all();
    }
}

void WorkerPool::wait_idle() {
    std::unique_lock lock(mutex_);
    done_cv_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

// Lets a running task offer its worker early: a task handed over now starts once the current one
// returns.
void WorkerPool::finishing_task() {
    auto* self = static_cast<Worker*>(current_worker);
    if (self == nullptr || self->pool != this) return;
    std::lock_guard lock(mutex_);
    // Queued tasks are this worker's next ones anyway.
    if (!self->in_task || self->listed || self->handed || !queue_.empty() || stopping_) return;
    idle_.push_back(self);
    self->listed = true;
}

void WorkerPool::submit_next(std::function<void()> task) {
    auto* self = static_cast<Worker*>(current_worker);
    if (self != nullptr && self->pool == this) {
        std::lock_guard lock(mutex_);
        if (self->in_task && !self->handed && !stopping_) {
            // Taken off the list so that no other submit can overwrite the handed task.
            unlist(*self);
            self->handed = std::move(task);
            ++running_;
            return;
        }
    }
    submit(std::move(task));
}

void WorkerPool::worker_loop() {
    Worker self;
    self.pool = this;
    current_worker = &self;
    std::unique_lock lock(mutex_);
    for (;;) {
        std::function<void()> task;
        if (self.handed) {
            task = std::move(self.handed);
            // A moved-from std::function has an unspecified state, and the loop tests this one
            // again.
            self.handed = nullptr;
        } else if (!queue_.empty()) {
            unlist(self);
            task = std::move(queue_.front());
            queue_.pop_front();
            ++running_;
        } else if (stopping_) {
            break;
        } else {
            if (!self.listed) {
                idle_.push_back(&self);
                self.listed = true;
            }
            const bool woke = self.wake.wait_for(lock, std::chrono::seconds(30), [&] {
                return stopping_ || self.handed || !queue_.empty();
            });
            if (!woke) break;  // retire
            continue;
        }
        self.in_task = true;
        lock.unlock();
        task();
        // Destroys the captures without the lock and before running_ drops, so wait_idle returns
        // only after they are gone.
        task = nullptr;
        lock.lock();
        self.in_task = false;
        --running_;
        if (queue_.empty() && running_ == 0) done_cv_.notify_all();
    }
    unlist(self);
    current_worker = nullptr;
    --workers_;
    // Notified with the lock held, so the destructor cannot finish first.
    done_cv_.notify_all();
}

}  // namespace wrenlock
