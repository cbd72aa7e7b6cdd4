/*
 * Runs the bridge program as a child process and talks to it over HTTP on the loopback address.
 * The constructor spawns it with a config folder of its own and reads one JSON line from its
 * stdout, which gives the URL and token used by the later calls. get(), post() and invoke() are
 * blocking requests, while an EventReader follows the event stream on a thread of its own. The
 * child's stdin stays open as long as the TestBridge lives, and closing it begins the shutdown.
 */
#include "support/test_bridge.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

extern char** environ;

namespace wrenlock::fixtures {

std::string bridge_path() {
    return WRENLOCK_TEST_BRIDGE;
}

std::string BridgeReply::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

// A body that is not valid JSON gives null instead of an exception.
Json BridgeReply::json() const {
    auto parsed = parse_json_strict(body);
    return parsed ? *parsed : Json(nullptr);
}

TestBridge::TestBridge(const EnvPairs& env, const std::vector<std::string>& switches) {
    int in[2], out[2];
    // Close-on-exec leaves the child with only the copies made by dup2. If it inherited the write
    // end of its own stdin, it would never see end of file there.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> vars;
    // A variable given here replaces the inherited one (getenv takes the first of a name).
    for (char** e = environ; *e; ++e) {
        const std::string_view var = *e;
        bool replaced = var.starts_with("CONFIG_DIR=");
        // The "=" is part of the comparison so that replacing PATH does not also drop a variable
        // such as PATH_EXTRA.
        for (const auto& [k, v] : env) replaced = replaced || var.starts_with(k + "=");
        if (!replaced) vars.emplace_back(var);
    }
    vars.push_back("CONFIG_DIR=" + config_.path().string());
    for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
    std::vector<char*> envp;
    // These pointers refer to the strings inside `vars`, which must not change until the spawn is
    // done.
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = bridge_path();
    std::vector<std::string> args{program};
    args.insert(args.end(), switches.begin(), switches.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        std::abort();
    // The parent then closes its copies of the child's pipe ends. With out[1] still open here, the
    // read loop below would hang if the child exited without printing a line.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_fd_ = in[1];
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    auto first = parse_json_strict(line);
    if (!first || !first->is_object()) {
        ADD_FAILURE() << "the bridge printed: " << line;
        return;
    }
    url_ = (*first)["url"].get<std::string>();
    token_ = (*first)["token"].get<std::string>();
    port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
}

// The close must come before the wait. No signal is sent, so waitpid returns only once the bridge
// has ended by itself after its stdin closed.
TestBridge::~TestBridge() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
    if (pid_ > 0) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

namespace {

httplib::Headers token_header(const TestBridge& b, bool with_token) {
    httplib::Headers h;
    if (with_token) h.emplace("X-Wrenlock-Token", b.token());
    return h;
}

BridgeReply reply_of(const httplib::Result& r) {
    BridgeReply out;
    // Without a response, for example after a refused connection or a timeout, the caller gets a
    // default-constructed reply.
    if (!r) return out;
    out.status = r->status;
    out.body = r->body;
    out.headers = r->headers;
    return out;
}

}  // namespace

BridgeReply TestBridge::get(const std::string& path, bool with_token) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(120, 0);
    return reply_of(client.Get(path.c_str(), token_header(*this, with_token)));
}

BridgeReply TestBridge::post(const std::string& path, const std::string& body,
                             bool with_token) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(120, 0);
    return reply_of(
        client.Post(path.c_str(), token_header(*this, with_token), body, "application/json"));
}

Json TestBridge::invoke(const std::string& cmd, const Json& args, const std::string& window) const {
    Json body = {{"cmd", cmd}, {"args", args}};
    // The window is sent only when it differs from "main".
    if (window != "main") body["window"] = window;
    return post("/invoke", dump_json(body)).json();
}

// Shared by the reader thread and the test. The mutex guards the buffer, the events and both
// flags; `changed` is signalled after each chunk received.
struct TestBridge::EventReader::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::string buffer;
    std::vector<Json> events;
    bool ready = false;
    bool stop = false;
    std::thread thread;
};

TestBridge::EventReader::EventReader(const TestBridge& bridge) : state_(std::make_shared<State>()) {
    // The thread captures this shared pointer and not `this`, so it holds its own reference to the
    // state.
    auto state = state_;
    const int port = bridge.port();
    const std::string path = "/events?token=" + bridge.token();
    state->thread = std::thread([state, port, path] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(60, 0);
        client.Get(path.c_str(), [&](const char* data, std::size_t size) {
            std::lock_guard lock(state->mutex);
            state->buffer.append(data, size);
            std::size_t end;
            // A chunk can end in the middle of an event. Only blocks closed by a blank line are
            // taken out; the rest stays in the buffer until more data arrives.
            while ((end = state->buffer.find("\n\n")) != std::string::npos) {
                std::string block = state->buffer.substr(0, end);
                state->buffer.erase(0, end + 2);
                if (block.starts_with(": ready")) state->ready = true;
                if (block.starts_with("data: "))
                    if (auto j = parse_json_strict(block.substr(6))) state->events.push_back(*j);
            }
            state->changed.notify_all();
            // Returning false makes httplib cancel the request, which ends the thread.
            return !state->stop;
        });
    });
    // Waiting for the ready line means that events caused after construction are not missed. After
    // 10 seconds the constructor returns even without it.
    std::unique_lock lock(state->mutex);
    state->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state->ready; });
}

TestBridge::EventReader::~EventReader() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
    }
    // The stream sends a heartbeat every second, which lets the reader see the stop.
    state_->thread.join();
}

// Returns a copy of all events since the start and removes none, so `count` is a running total: to
// wait for one more after taking 2, ask for 3. On a timeout the result holds fewer.
std::vector<Json> TestBridge::EventReader::take(std::size_t count, std::chrono::milliseconds wait) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, wait, [&] { return state_->events.size() >= count; });
    return state_->events;
}

}  // namespace wrenlock::fixtures
