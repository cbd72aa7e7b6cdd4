#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wrenlock {

// One running instance per session: the first launch owns the bus name; a later one hands its
// arguments (program name first) and working folder to it and ends.
class SingleInstance {
  public:
    using OnSecondInstance =
        std::function<void(std::vector<std::string> arguments, std::string working_directory)>;

    enum class Role {
        Primary,     // this process owns the name; later launches reach `on_second_instance`
        HandedOver,  // another instance runs and has received the arguments
        Alone,       // no session bus: run without the single-instance guarantee
        Failed,      // another instance owns the name but did not take the arguments
    };

    // Calls arrive on the main context current on the calling thread (the desktop's main
    // loop); callers from another user on the bus are refused.
    static std::unique_ptr<SingleInstance> claim(const std::string& bus_name,
                                                 const std::vector<std::string>& arguments,
                                                 const std::string& working_directory,
                                                 OnSecondInstance on_second_instance, Role& role);
    ~SingleInstance();

  private:
    struct State;
    explicit SingleInstance(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace wrenlock
