// The real program under the test's X server, each run on a session bus of its own where the
// test plays the desktop's tray host (a StatusNotifierWatcher).
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "core/json.hpp"
#include "support/fixtures.hpp"

// Last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

extern char** environ;

namespace wrenlock {
namespace {

using namespace std::chrono_literals;
using fixtures::TempDir;
namespace fs = std::filesystem;

// Polls every 20 ms and asks once more after the limit, so a condition met during the last sleep
// still counts. With a limit of 1 ms, `done` is therefore normally asked twice. After a true
// answer it is not called again, which matters to callers whose `done` has side effects, such as
// reaping a child.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// A private session bus, and on it the panel's tray host as the indicator library expects it.
class TestDesktopBus {
  public:
    TestDesktopBus() {
        // Nothing is started on demand: a service activated here (the accessibility bus, a
        // portal) would outlive the bus and leave its traces on the shared display.
        fixtures::write_file(config_ / "bus.conf",
                             "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                             "<auth>EXTERNAL</auth><policy context='default'>"
                             "<allow send_destination='*' eavesdrop='true'/>"
                             "<allow eavesdrop='true'/><allow own='*'/></policy></busconfig>");
        // Kept in a named string because argv points into its buffer until the spawn.
        const std::string config_arg = "--config-file=" + (config_ / "bus.conf").string();
        int out[2];
        if (pipe(out) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The daemon prints its address on descriptor 1, so the pipe's write end is put there.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config_arg.c_str()),
                        const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"),
                        nullptr};
        if (posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, argv, environ) != 0)
            std::abort();
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // Blocks until the daemon has printed its address, so the connection below finds it
        // listening. It stops at the newline because the daemon keeps its output open; if the
        // daemon dies first, the read ends at end of file, since this process has closed its own
        // write end.
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') address_.push_back(c);
        ::close(out[0]);

        // GDBus delivers calls on an exported object to the context that was the thread default at
        // registration. With a context of its own, the watcher is served by thread_ while the test
        // thread sleeps or blocks in a synchronous call.
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        g_main_context_push_thread_default(context_);
        bus_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        // Without a connection nothing is exported, and ready() lets the fixture stop the test
        // before bus_ is used.
        if (bus_) export_watcher();
        g_main_context_pop_thread_default(context_);
        // Started last, once the watcher is registered. From here on the handlers run on this
        // thread, so what they share with the test thread needs mutex_.
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
    }

    // The loop's thread is joined first, so no handler can run while the objects it uses are
    // released. The daemon is ended and reaped last, after this side has dropped its connection.
    ~TestDesktopBus() {
        g_main_loop_quit(loop_);
        thread_.join();
        if (bus_) g_object_unref(bus_);
        if (info_) g_dbus_node_info_unref(info_);
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
        ::kill(daemon_, SIGTERM);
        ::waitpid(daemon_, nullptr, 0);
    }

    const std::string& address() const { return address_; }
    bool ready() const { return bus_ != nullptr; }

    // The items registered so far: (bus name of the sender, object path).
    std::vector<std::pair<std::string, std::string>> items() {
        // Registrations arrive on the bus thread. The caller gets a copy, so it can index or
        // iterate it without the lock.
        std::lock_guard lock(mutex_);
        return items_;
    }

    // A property of an item's org.kde.StatusNotifierItem; none when the item is gone.
    std::optional<Json> item_property(const std::pair<std::string, std::string>& item,
                                      const char* name) {
        // The reply is one boxed value, for example (<'wrenlock'>), which is unpacked into a
        // reference of its own; both references are dropped below. A failed call, not only a
        // vanished item, gives none.
        GVariant* reply = call(item.first, item.second, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
        if (!reply) return std::nullopt;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // A value that is neither a string nor an object path leaves the default Json, so the
        // caller can still tell it from a property that could not be read.
        Json out;
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
            g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
            out = std::string(g_variant_get_string(value, nullptr));
        g_variant_unref(value);
        g_variant_unref(reply);
        return out;
    }

    // The labels of an item's menu, with their ids, in order.
    std::vector<std::pair<int, std::string>> menu(const std::pair<std::string, std::string>& item) {
        // Stays empty on any failure, as when the item has not published its menu yet, so tests
        // wait for the expected size instead of reading it once.
        std::vector<std::pair<int, std::string>> out;
        auto path = item_property(item, "Menu");
        if (!path || !path->is_string()) return out;
        // Asks from the root (0), at any depth (-1), with no filter on the properties.
        GVariant* reply =
            call(item.first, path->get<std::string>(), "com.canonical.dbusmenu", "GetLayout",
                 g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        if (!reply) return out;
        guint revision = 0;
        GVariant* layout = nullptr;
        g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
        // The layout is (id, properties, children), hence index 2. Only the root's direct children
        // are read; `grand`, their own submenus, is unpacked just to be released.
        GVariant* children = g_variant_get_child_value(layout, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            // Each child is itself wrapped in a variant, so it takes two steps to reach the (id,
            // properties, children) tuple.
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            gint id = 0;
            GVariant* props = nullptr;
            GVariant* grand = nullptr;
            g_variant_get(child, "(i@a{sv}@av)", &id, &props, &grand);
            const char* label = nullptr;
            // Entries without a label, such as separators, are left out, so an index in the result
            // may differ from the position in the menu. The label is borrowed from props and must
            // be copied before props is released.
            if (g_variant_lookup(props, "label", "&s", &label) && label)
                out.emplace_back(id, label);
            g_variant_unref(props);
            g_variant_unref(grand);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(layout);
        g_variant_unref(reply);
        return out;
    }

    // Chooses a menu item as the panel does when it is clicked.
    bool choose(const std::pair<std::string, std::string>& item, int id) {
        // The menu's path is asked again each time, so an item that has gone gives false here. A
        // true result only says that the event was answered, not that the program acted on it.
        auto path = item_property(item, "Menu");
        if (!path || !path->is_string()) return false;
        GVariant* reply =
            call(item.first, path->get<std::string>(), "com.canonical.dbusmenu", "Event",
                 g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
        if (reply) g_variant_unref(reply);
        return reply != nullptr;
    }

  private:
    // Waits up to 5 seconds and returns null on any error or timeout. The caller owns the reply; a
    // floating `args`, as g_variant_new makes it, is consumed by the call.
    GVariant* call(const std::string& name, const std::string& path, const char* interface,
                   const char* method, GVariant* args) {
        return g_dbus_connection_call_sync(bus_, name.c_str(), path.c_str(), interface, method,
                                           args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                           nullptr);
    }

    void export_watcher() {
        info_ = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.kde.StatusNotifierWatcher'>"
            "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
            "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
            "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
            "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
            "<property name='ProtocolVersion' type='i' access='read'/>"
            "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
            "</interface></node>",
            nullptr);
        // These lambdas capture nothing, as C function pointers require; the object comes back
        // through `self`, the `this` given at registration.
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const char* sender, const char*, const char*, const char* method,
               GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
                auto* me = static_cast<TestDesktopBus*>(self);
                if (g_str_equal(method, "RegisterStatusNotifierItem")) {
                    const char* what = nullptr;
                    g_variant_get(params, "(&s)", &what);
                    std::string path = what ? what : "";
                    std::string name = sender;
                    // The argument may be an object path or a bus name. "/org/item" sent by ":1.5"
                    // is kept as (":1.5", "/org/item"), while ":1.7" is kept as (":1.7",
                    // "/StatusNotifierItem").
                    if (!path.starts_with("/")) {
                        name = path;
                        path = "/StatusNotifierItem";
                    }
                    std::lock_guard lock(me->mutex_);
                    me->items_.emplace_back(name, path);
                }
                // Both methods get the same empty reply, without which the caller would wait until
                // its timeout. The lock above is already released here.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            [](GDBusConnection*, const char*, const char*, const char*, const char* property,
               GError**, gpointer self) -> GVariant* {
                auto* me = static_cast<TestDesktopBus*>(self);
                // Answers as a desktop whose panel is already there, whether or not a host has
                // registered.
                if (g_str_equal(property, "IsStatusNotifierHostRegistered"))
                    return g_variant_new_boolean(TRUE);
                if (g_str_equal(property, "ProtocolVersion")) return g_variant_new_int32(0);
                GVariantBuilder names;
                g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
                std::lock_guard lock(me->mutex_);
                // Name and path are joined into one string: (":1.5", "/org/item") is listed as
                // ":1.5/org/item".
                for (const auto& [name, path] : me->items_)
                    g_variant_builder_add(&names, "s", (name + path).c_str());
                return g_variant_builder_end(&names);
            },
            nullptr,
            {}};
        // The object is registered before the name is requested, so a program that sees the name
        // appear can call the watcher at once.
        g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", info_->interfaces[0],
                                          &vtable, this, nullptr, nullptr);
        g_bus_own_name_on_connection(bus_, "org.kde.StatusNotifierWatcher",
                                     G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr,
                                     nullptr);
    }

    // Outlives the daemon, which the destructor's body ends before the members are destroyed.
    TempDir config_;
    pid_t daemon_ = -1;
    std::string address_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    std::thread thread_;
    // Guards items_, which the bus thread fills and the test thread reads.
    std::mutex mutex_;
    // Only grows: an item that leaves the panel stays listed. The tests can thus rely on an index
    // once the size is reached, but must read a property to learn whether an item is still alive.
    std::vector<std::pair<std::string, std::string>> items_;
};

// One run of build/wrenlock with its own home, configuration folder and trace.
class ProgramRun {
  public:
    // Starts the program at once and does not wait for its window; the tests follow it through the
    // trace.
    ProgramRun(const TestDesktopBus& bus, const TempDir& home,
               std::vector<std::string> extra = {}) {
        std::vector<std::string> vars;
        for (char** e = environ; *e; ++e) {
            const std::string_view v = *e;
            if (!v.starts_with("DBUS_SESSION_BUS_ADDRESS=") && !v.starts_with("HOME=") &&
                !v.starts_with("CONFIG_DIR="))
                vars.emplace_back(v);
        }
        // Runs given the same bus meet on it even when their homes differ, which the second-launch
        // test relies on.
        vars.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
        vars.push_back("HOME=" + home.path().string());
        vars.push_back("CONFIG_DIR=" + (home / "config").string());
        vars.push_back("XDG_DATA_HOME=" + (home / "data").string());
        vars.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
        vars.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
        // Each run writes to a folder of its own, so the records of two launches never mix.
        vars.push_back("WRENLOCK_SHELL_TRACE=" + trace_.string());
        // The accessibility bus is not on the test's bus: its lookup would stall the start.
        vars.push_back("NO_AT_BRIDGE=1");
        // Filled only when vars is complete: adding a string could move the others and leave these
        // pointers dangling. The same holds for args and argv below.
        std::vector<char*> envp;
        for (auto& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        // The program's path comes first, as argv[0], so an extra argument such as a deep link is
        // argv[1].
        std::vector<std::string> args{WRENLOCK_PROGRAM};
        for (auto& e : extra) args.push_back(std::move(e));
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // A group of its own, so the web processes it starts go with it: one left behind keeps
        // the test's output open and the test runner waiting.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        // 0 makes the child the leader of a new group whose id is its own process id, which is why
        // group_ can be copied from pid_ below.
        posix_spawnattr_setpgroup(&attr, 0);
        const int spawned =
            posix_spawn(&pid_, WRENLOCK_PROGRAM, nullptr, &attr, argv.data(), envp.data());
        posix_spawnattr_destroy(&attr);
        if (spawned != 0) std::abort();
        group_ = pid_;
    }
    // pid_ is positive only while the program has not been reaped by wait_exit, so a finished one
    // is neither killed nor waited for here.
    ~ProgramRun() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        // The negative id addresses the whole group. This runs even when the program ended by
        // itself, since its helper processes may still be there.
        if (group_ > 0) ::kill(-group_, SIGKILL);
    }

    pid_t pid() const { return pid_; }

    // Reads the whole file afresh at each call, because the program may still be writing it. No
    // file yet means no records.
    std::vector<Json> trace() const {
        std::vector<Json> out;
        std::error_code error;
        if (!fs::exists(trace_, error)) return out;
        std::string text = fixtures::read_file(trace_);
        std::size_t start = 0;
        // Only text closed by a newline is parsed: of "{...}\n{...}\n{par" the first two records
        // are returned, and the third waits for a later read. A line that does not parse is passed
        // over.
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            if (auto line = parse_json_strict(text.substr(start, end - start)))
                out.push_back(*line);
        return out;
    }
    // Compares whole records: one key more or another payload is no match, so the two
    // window-hidden events stay distinct.
    bool traced(const Json& record) const {
        for (const auto& r : trace())
            if (r == record) return true;
        return false;
    }
    std::size_t count(const Json& record) const {
        std::size_t n = 0;
        // The comparison adds 1 for an equal record and 0 otherwise.
        for (const auto& r : trace()) n += r == record;
        return n;
    }

    // The exit code once the program has ended by itself; none while it still runs.
    std::optional<int> wait_exit(std::chrono::milliseconds limit = 15s) {
        // Also stays empty when the limit passes, so with 1 ms this serves as a quick look inside
        // another wait.
        std::optional<int> code;
        wait_until(
            [&] {
                int status = 0;
                // With WNOHANG, waitpid returns 0 while the child still runs, which keeps the wait
                // going.
                if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
                // The child is reaped now and its id may be reused, so the destructor must not
                // signal it. The code is handed out this once; callers store it and stop asking.
                pid_ = -1;
                // An end by signal is told apart as a shell does it: SIGKILL, signal 9, gives 137.
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            },
            limit);
        return code;
    }

  private:
    TempDir dir_;
    // Built from dir_, which must therefore be declared before it.
    fs::path trace_ = dir_ / "trace.jsonl";
    pid_t pid_ = -1;
    // Kept apart from pid_, which goes back to -1 once the program is reaped while the group may
    // still have members.
    pid_t group_ = -1;
};

// Records as the program traces them. They are matched whole, so they must list exactly the keys
// that the program writes.
const Json kMainShown = {{"kind", "window"}, {"label", "main"}, {"op", "show"}};
const Json kMainHidden = {{"kind", "window"}, {"label", "main"}, {"op", "hide"}};
Json hidden_event(bool hidden) {
    return {{"kind", "event"}, {"event", "window-hidden"}, {"payload", hidden}};
}
// Holds no payload: the trace tells that a link was reported, not which one.
const Json kDeepLink = {{"kind", "event"}, {"event", "deep-link://new-url"}};

// Asks the program's top-level windows to close, as a window manager's close button does.
void request_close(pid_t pid) {
    // A window can go between the listing and the reading of its properties: Xlib's default
    // handler would then end this process and leave the program holding the runner's output.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Display* display = XOpenDisplay(nullptr);
    // A fatal assertion leaves only this function; close_until goes on polling until its own
    // limit.
    ASSERT_NE(display, nullptr);
    const Atom wm_pid = XInternAtom(display, "_NET_WM_PID", False);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root_return, parent;
    Window* children = nullptr;
    unsigned count = 0;
    // Lists the root's direct children, which is where top-level windows are as long as no window
    // manager puts them in frames of its own.
    XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count);
    for (unsigned i = 0; i < count; ++i) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        // A window without the property reads successfully but leaves data null, so both cases are
        // checked.
        if (XGetWindowProperty(display, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) != Success ||
            !data)
            continue;
        // Xlib hands 32-bit properties over as an array of unsigned long, even where long has 64
        // bits, so the value is read through that type.
        const auto owner = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
        XWindowAttributes attributes;
        // Other processes' windows, unmapped ones and those narrower than 900 pixels are skipped,
        // so a small window of the same program is not asked to close.
        if (owner != pid || !XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable || attributes.width < 900)
            continue;
        // The message is only a request: the program decides whether to hide or to end. Destroying
        // the window from here would bypass the very choice under test.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = children[i];
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(delete_window);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, children[i], False, NoEventMask, &event);
    }
    if (children) XFree(children);
    XFlush(display);
    XCloseDisplay(display);
}

// The trace as text, one record a line, for failure messages.
std::string dump(const ProgramRun& run) {
    std::string out;
    for (const auto& r : run.trace()) out += r.dump() + "\n";
    return out;
}

// Closes until `done`: a window just shown may not be mapped yet, and a hidden one is not asked.
bool close_until(pid_t pid, const std::function<bool()>& done) {
    // `done` is checked before each request, so no further close is sent once the effect is seen.
    // The 100 ms pause gives the program time to react before the next one.
    return wait_until([&] {
        if (done()) return true;
        request_close(pid);
        std::this_thread::sleep_for(100ms);
        return done();
    });
}

// Chooses a menu item until `done`: a busy panel library may drop an event that comes early.
bool choose_until(TestDesktopBus& bus, const std::pair<std::string, std::string>& item, int id,
                  const std::function<bool()>& done) {
    return wait_until([&] {
        if (done()) return true;
        // The result is ignored because only the effect counts: the program may act on the choice
        // and end before it answers.
        bus.choose(item, id);
        std::this_thread::sleep_for(200ms);
        return done();
    });
}

// Replaces the whole workspace file in the folder that ProgramRun passes as CONFIG_DIR. It may be
// called before a run or during one.
void keep_in_tray(const TempDir& home, bool on) {
    fs::create_directories(home / "config");
    fixtures::write_file(home / "config" / "workspace.json",
                         Json{{"version", 1},
                              {"repositories", Json::array()},
                              {"openTabs", Json::array()},
                              {"theme", "light"},
                              {"notifications", {{"keepInTray", on}}}}
                             .dump());
}

// Gives each test a bus and a home of its own. The runs are locals of the test bodies, so they are
// killed before the bus and the home go away.
class Program : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip or a fatal failure in SetUp keeps the test's body from running.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        ASSERT_TRUE(bus_.ready());
        fs::create_directories(home_ / "runtime");
        fs::create_directories(home_ / "cache");
        // The XDG rules want the runtime folder open to its owner alone.
        fs::permissions(home_ / "runtime", fs::perms::owner_all);
    }
    TestDesktopBus bus_;
    TempDir home_;
};

TEST_F(Program, CloseToTrayFollowsTheSettingReadAtEachClose) {
    // Starts with the setting off, so the hiding close below can only come from the change made
    // while the program runs.
    keep_in_tray(home_, false);
    ProgramRun run(bus_, home_);
    ASSERT_TRUE(wait_until([&] { return run.traced(kMainShown); }));

    // Turned on while the program runs: the next close hides to the tray.
    keep_in_tray(home_, true);
    // On failure the message shows the trace and the exit code, with -1 for a program that is
    // still running.
    ASSERT_TRUE(close_until(run.pid(), [&] { return run.traced(hidden_event(true)); }))
        << dump(run) << "exit " << run.wait_exit(1ms).value_or(-1);
    EXPECT_TRUE(run.traced(kMainHidden));
    // The item is registered over the bus, perhaps after the hiding is traced, so it is waited
    // for; its menu may come later still.
    ASSERT_TRUE(wait_until([&] { return bus_.items().size() == 1; }));
    const auto item = bus_.items().front();
    EXPECT_EQ(bus_.item_property(item, "Id"), Json("wrenlock"));
    EXPECT_EQ(bus_.item_property(item, "Title"), Json("Wrenlock"));
    std::vector<std::pair<int, std::string>> menu;
    ASSERT_TRUE(wait_until([&] { return (menu = bus_.menu(item)).size() == 2; }));
    EXPECT_EQ(menu[0].second, "Ouvrir Wrenlock");
    EXPECT_EQ(menu[1].second, "Quitter Wrenlock");

    // "Ouvrir Wrenlock": the window comes back and the item leaves the panel.
    ASSERT_TRUE(
        choose_until(bus_, item, menu[0].first, [&] { return run.traced(hidden_event(false)); }));
    // One show from the start and at least one from the menu choice.
    EXPECT_GE(run.count(kMainShown), 2u);
    // The watcher's list keeps items that have gone, so the item itself is asked until it no
    // longer answers.
    EXPECT_TRUE(wait_until([&] { return !bus_.item_property(item, "Id"); }));

    // Turned off again: the close ends the program, with no tray.
    keep_in_tray(home_, false);
    std::optional<int> code;
    // The code is stored inside the condition because wait_exit gives it only once.
    ASSERT_TRUE(close_until(run.pid(), [&] { return (code = run.wait_exit(1ms)).has_value(); }));
    EXPECT_EQ(code, 0);
    // Still the one hiding from the first close: the last close did not go through the tray.
    EXPECT_EQ(run.count(hidden_event(true)), 1u);
}

TEST_F(Program, EachHidingCloseAddsAnItemAndQuitterEndsTheProgram) {
    keep_in_tray(home_, true);
    ProgramRun run(bus_, home_);
    ASSERT_TRUE(wait_until([&] { return run.traced(kMainShown); }));
    ASSERT_TRUE(close_until(run.pid(), [&] { return bus_.items().size() == 1; }));
    std::vector<std::pair<int, std::string>> menu;
    ASSERT_TRUE(wait_until([&] { return (menu = bus_.menu(bus_.items()[0])).size() == 2; }));
    ASSERT_TRUE(choose_until(bus_, bus_.items()[0], menu[0].first,
                             [&] { return run.traced(hidden_event(false)); }));

    ASSERT_TRUE(close_until(run.pid(), [&] { return bus_.items().size() == 2; }));
    // The second hiding registers anew and is appended, so index 1 is the item now on the panel.
    const auto second = bus_.items()[1];
    // The menu is read again from the new item, since the ids used below must be its own.
    ASSERT_TRUE(wait_until([&] { return (menu = bus_.menu(second)).size() == 2; }));
    // The program may end before it answers the choice.
    std::optional<int> code;
    ASSERT_TRUE(choose_until(bus_, second, menu[1].first,
                             [&] { return (code = run.wait_exit(1ms)).has_value(); }));
    EXPECT_EQ(code, 0);
}

TEST_F(Program, ASecondLaunchHandsOverAndBringsTheWindowBack) {
    keep_in_tray(home_, true);
    ProgramRun first(bus_, home_);
    ASSERT_TRUE(wait_until([&] { return first.traced(kMainShown); }));
    ASSERT_TRUE(close_until(first.pid(), [&] { return first.traced(hidden_event(true)); }));

    {
        TempDir other;
        // Another home but the same bus: the launches find each other through the bus, not through
        // files.
        ProgramRun second(bus_, other, {"wrenlock://oauth/callback?code=abc&state=s"});
        EXPECT_EQ(second.wait_exit(), 0);
        EXPECT_TRUE(second.trace().empty());  // no window, no event of its own
    }
    ASSERT_TRUE(wait_until([&] { return first.traced(hidden_event(false)); }));
    auto trace = first.trace();
    // Both positions start past the end, so a link that was never traced fails the comparison
    // below. For a trace of show, hide, hidden, link, show, they become 3 and 4.
    std::size_t link = trace.size(), shown_again = trace.size(), shows = 0;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (trace[i] == kDeepLink) link = i;
        if (trace[i] == kMainShown && ++shows == 2) shown_again = i;
    }
    EXPECT_LT(link, shown_again) << "the link is handed over before the window is shown";

    // Two arguments are no deep link; the window is still brought forward.
    {
        TempDir other;
        ProgramRun second(bus_, other, {"wrenlock://a", "wrenlock://b"});
        EXPECT_EQ(second.wait_exit(), 0);
    }
    // The third show: the first at the start, the second for the link, this one for a window that
    // was already visible.
    ASSERT_TRUE(wait_until([&] { return first.count(kMainShown) == 3; }));
    EXPECT_EQ(first.count(kDeepLink), 1u);
}

// No workspace file is written here, so the program starts from an empty home.
TEST_F(Program, ADeepLinkAtFirstLaunchIsReportedBeforeTheReveal) {
    ProgramRun run(bus_, home_, {"wrenlock://oauth/callback?code=1"});
    ASSERT_TRUE(wait_until([&] { return run.traced(kMainShown); }));
    const auto trace = run.trace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), kDeepLink), 1);
    // Compares the positions of the first link and the first show; the count above has already
    // ruled out a missing link.
    EXPECT_LT(std::find(trace.begin(), trace.end(), kDeepLink) - trace.begin(),
              std::find(trace.begin(), trace.end(), kMainShown) - trace.begin());
}

// A plain TEST, because the Program fixture would skip this case where DISPLAY is not set and
// would start a bus it does not need.
TEST(ProgramWithoutDisplay, EndsWithTheLaunchErrorAnd101) {
    TempDir home;
    auto result = fixtures::run_command(
        {WRENLOCK_PROGRAM}, std::nullopt,
        {{"HOME", home.path().string()}, {"CONFIG_DIR", (home / "config").string()}}, std::nullopt,
        {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"});
    EXPECT_EQ(result.exit_code, 101);
    // Only the prefix is fixed; the reason after it is left open.
    EXPECT_TRUE(result.err.starts_with("erreur au lancement de Wrenlock: ")) << result.err;
}

}  // namespace
}  // namespace wrenlock
