#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "commands/command_table.hpp"
#include "core/events.hpp"

namespace wrenlock {

inline constexpr std::string_view kAppVersion = "1.0.0";

enum class WindowOperation {
    Minimize,
    ToggleMaximize,
    Close,
    StartDragging,
    InternalToggleMaximize
};
std::string_view window_operation_name(WindowOperation op);

// What the shell operations need of the desktop: the window `main`, the system's URL handler and
// desktop notifications. The desktop program implements it on GTK; the test bridge emulates it.
class ShellHost {
  public:
    virtual ~ShellHost() = default;
    virtual bool window_decorated() = 0;
    virtual bool window_maximized() = 0;
    virtual bool window_focused() = 0;
    // `Close` is a close request, handled as the window manager's close button would be.
    virtual void window_operation(WindowOperation op) = 0;
    // Only URLs that passed the opener's scope arrive here; the error text when no handler starts.
    virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
    virtual bool notification_permission_granted() = 0;
    // "granted", "denied" or "default".
    virtual std::string request_notification_permission() = 0;
    virtual std::expected<void, std::string> notify(const std::string& title,
                                                    const std::string& body) = 0;
    // "plugin:process|restart": runs the program anew in place; returns only on failure.
    virtual std::expected<void, std::string> restart() = 0;
};

class UpdaterPlugin;

// Where a page call comes from.
struct CallOrigin {
    std::string_view window;  // label of the calling window
    bool own_page = true;     // the page is one of the program's own (the asset scheme)
};

// Every call a page makes: the window check first, then the shell operations behind the
// capability list ("plugin:…" ids), then the command table. Shell operations answer on the
// calling thread (the desktop's main thread in the program).
class PageCalls {
  public:
    PageCalls(CommandTable& table, std::shared_ptr<ShellHost> host);

    // The updater's operations exist only with an updater; its download events go to `events`.
    void set_updater(std::shared_ptr<UpdaterPlugin> updater, EventSink& events);

    void call(const CallOrigin& origin, std::string_view name, const Json& payload, Reply reply);
    // Waits for the answer (the test bridge's requests).
    CallAnswer call_and_wait(const CallOrigin& origin, std::string_view name, const Json& payload);

  private:
    CallAnswer shell_operation(std::string_view id, const Json& payload);

    void updater_operation(std::string_view id, const Json& payload, Reply reply);

    CommandTable& table_;
    std::shared_ptr<ShellHost> host_;
    std::shared_ptr<UpdaterPlugin> updater_;
    EventSink* updater_events_ = nullptr;
};

std::string not_allowed_in_window_text(std::string_view name, std::string_view window);
std::string not_allowed_text(std::string_view id);
inline constexpr std::string_view kUrlNotAllowed = "Not allowed to open url";

}  // namespace wrenlock
