#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace wrenlock {

// Elastic pool: a task starts at once on an idle worker or on a new one (up to a high cap),
// since some commands wait minutes and cancel commands must never queue behind them. Idle
// workers retire after a while.
class WorkerPool {
  public:
    explicit WorkerPool(std::size_t max_workers = 512);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> task);
    // Blocks until every submitted task has finished.
    void wait_idle();

  private:
    void worker_loop();

    std::mutex mutex_;
    std::condition_variable work_cv_;
    std::condition_variable done_cv_;
    std::deque<std::function<void()>> queue_;
    std::size_t max_workers_;
    std::size_t workers_ = 0;
    std::size_t idle_ = 0;
    std::size_t running_ = 0;
    bool stopping_ = false;
};

}  // namespace wrenlock
