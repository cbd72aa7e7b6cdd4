#include "commands/worker_pool.hpp"

#include <chrono>
#include <system_error>
#include <thread>

namespace wrenlock {

WorkerPool::WorkerPool(std::size_t max_workers) : max_workers_(max_workers) {}

WorkerPool::~WorkerPool() {
    std::unique_lock lock(mutex_);
    done_cv_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
    stopping_ = true;
    work_cv_.notify_all();
    done_cv_.wait(lock, [&] { return workers_ == 0; });
}

void WorkerPool::submit(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    if (idle_ >= queue_.size() || workers_ >= max_workers_) {
        work_cv_.notify_one();
        return;
    }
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
        own();
        lock.lock();
        --running_;
        if (queue_.empty() && running_ == 0) done_cv_.notify_all();
    }
}

void WorkerPool::wait_idle() {
    std::unique_lock lock(mutex_);
    done_cv_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

void WorkerPool::worker_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            if (stopping_) break;
            ++idle_;
            const bool woke = work_cv_.wait_for(lock, std::chrono::seconds(30),
                                                [&] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (!woke) break;  // retire
            continue;
        }
        auto task = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
        --running_;
        if (queue_.empty() && running_ == 0) done_cv_.notify_all();
    }
    --workers_;
    done_cv_.notify_all();
}

}  // namespace wrenlock
