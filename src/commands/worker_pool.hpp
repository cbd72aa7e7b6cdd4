#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace wrenlock {

// Elastic pool: a task starts at once on an idle worker or on a new one (up to a high cap),
// since some commands wait minutes and cancel commands must never queue behind them. Idle
// workers retire after a while.
//
// A task goes to the worker that became idle last: back-to-back calls stay on one thread, its
// caches and allocator arena warm, and the others retire.
class WorkerPool {
  public:
    explicit WorkerPool(std::size_t max_workers = 512);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> task);
    // Blocks until every submitted task has finished.
    void wait_idle();

    // Called by a task on its worker once its work is done and only the hand-over of its result
    // is left: the worker counts as idle from here, so that a task submitted in answer to that
    // result is handed to it (run once the current task returns) instead of starting a thread.
    // What follows must not wait for another task. No effect off this pool's workers.
    void finishing_task();

    // From a task's last step on its worker, after finishing_task, with nothing left that waits:
    // `task` runs on this same worker as soon as the current task returns, so that a sequence of
    // calls each started by the previous one's answer goes on without waking another thread.
    // The worker is no longer idle meanwhile, so nothing else is handed to it. Anywhere else, or
    // when this worker has already been handed a task, the same as submit.
    void submit_next(std::function<void()> task);

  private:
    struct Worker;
    void worker_loop();
    void unlist(Worker& worker);

    std::mutex mutex_;
    std::condition_variable done_cv_;
    std::deque<std::function<void()>> queue_;  // no idle worker was there to take these
    std::vector<Worker*> idle_;                // the last to become idle at the back
    std::size_t max_workers_;
    std::size_t workers_ = 0;
    std::size_t running_ = 0;  // tasks taken by a worker and not returned yet
    bool stopping_ = false;
};

}  // namespace wrenlock
