#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace wrenlock {

// Work handed to the GTK main thread from any thread, run in the order it was posted.
class MainThreadQueue {
  public:
    MainThreadQueue();
    ~MainThreadQueue();
    void post(std::function<void()> work);

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace wrenlock
