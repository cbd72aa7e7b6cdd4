// Runs commands through the same command table and services as the desktop program.
//   wrenlock-invoke [--events] [--forge-build FILE] [--stay MS] [--updater] COMMAND [JSON]
//   wrenlock-invoke [--events] [--forge-build FILE] --batch   (calls as JSON lines on stdin)
// --updater: as if the build had an updater (`updates_supported` then follows APPIMAGE).
//
// A batch line is a call {"command": NAME, "args": VALUE}, run to its end before the next line's
// call starts (the next line is read meanwhile); with "id": TEXT it starts and the batch reads on
// at once, its answer line (with the id) coming when it ends. {"emit": NAME, "payload": VALUE}
// hands an event to the back end's listeners as the shell would, and answers {"emitted": NAME,
// "ms": N}. End of input waits for every started call.
//
// --forge-build FILE replaces, for this run, build settings of the forge clients (client ids
// and secrets, relay, the hosts no variable moves) with the members of a JSON object; see
// apply_forge_build_overrides. Only test tools read it.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "commands/application.hpp"
#include "core/atomic_file.hpp"
#include "core/json.hpp"
#include "core/subprocess.hpp"
#include "forge/forge_service.hpp"
#include "infrastructure/git_cli.hpp"
#include "shell/main_loop.hpp"
#include "shell/updater.hpp"

using namespace wrenlock;

namespace {

class LineSink : public EventSink {
  public:
    LineSink(FILE* out, bool enabled) : out_(out), enabled_(enabled) {}
    void emit(std::string_view name, const Json& payload) override {
        if (!enabled_) return;
        Json line = Json::object();
        line["event"] = std::string(name);
        line["payload"] = payload;
        write_line(dump_json(line));
    }
    // One write for the whole line where the stream is unbuffered (a batch's answers): the
    // reader is woken once per answer, not once for its text and again for its newline.
    void write_line(std::string text) {
        text.push_back('\n');
        std::lock_guard lock(mutex_);
        std::fwrite(text.data(), 1, text.size(), out_);
        std::fflush(out_);
    }

  private:
    std::mutex mutex_;
    FILE* out_;
    bool enabled_;
};

int usage() {
    std::fputs(
        "usage: wrenlock-invoke [--events] [--forge-build FILE] [--stay MS] [--updater] COMMAND "
        "[JSON]\n"
        "       wrenlock-invoke [--events] [--forge-build FILE] --batch < calls.jsonl\n",
        stderr);
    return 2;
}

[[noreturn]] void finish(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

using Clock = std::chrono::steady_clock;

long long elapsed_ms(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Puts the answer first in the reply; a result written as text is returned to be put in as it
// stands (see reply_line), "ok" holding its place meanwhile.
std::optional<std::string> put_answer(Json& reply, CallAnswer answer) {
    switch (answer.kind) {
        case CallAnswer::Kind::Resolved:
            reply["ok"] = std::move(answer.value);
            if (answer.text) return std::move(answer.text);
            break;
        case CallAnswer::Kind::Failed:
            reply["error"] = std::move(answer.value);
            break;
        case CallAnswer::Kind::Rejected:
            reply["rejected"] = std::move(answer.value);
            break;
    }
    return std::nullopt;
}

// With room for every key, so that adding "ms" and "id" never moves the answer: a member of an
// ordered object is copied, not moved, when its vector grows.
Json reply_object() {
    Json reply = Json::object();
    reply.get_ref<Json::object_t&>().reserve(3);
    return reply;
}

std::string reply_line(const Json& reply, const std::optional<std::string>& written) {
    std::string line = dump_json(reply);
    if (!written) return line;
    constexpr std::string_view kPlaceholder = R"({"ok":null)";
    constexpr std::string_view kOk = R"({"ok":)";
    const std::string_view rest = std::string_view(line).substr(kPlaceholder.size());
    std::string out;
    out.reserve(kOk.size() + written->size() + rest.size() + 1);  // and write_line's newline
    out.append(kOk).append(*written).append(rest);
    return out;
}

// The answer line of a call that began at `start`, with its id when it has one.
std::string answer_line(CallAnswer answer, Clock::time_point start, const Json* id) {
    Json reply = reply_object();
    const auto written = put_answer(reply, std::move(answer));
    reply["ms"] = elapsed_ms(start);
    if (id != nullptr) reply["id"] = *id;
    return reply_line(reply, written);
}

// The calls of a batch that have no id and run on a worker, one after another. While one runs,
// the reading thread reads and parses the next line and leaves that call here; the worker that
// writes an answer then starts the waiting call itself, on itself, so that two calls follow each
// other without waking another thread.
class CallSequence {
  public:
    CallSequence(CommandTable& table, LineSink& out) : table_(table), out_(out) {}

    // Starts the call once every earlier one has answered. Returns once it has started or waits
    // its turn (one call at most waits: a second waits here for the first's place).
    void add(std::string name, Json args) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !next_; });
        if (running_) {
            next_ = Pending{std::move(name), std::move(args)};
            return;
        }
        running_ = true;
        lock.unlock();
        start(Pending{std::move(name), std::move(args)}, false);
    }

    // Until the last call added has written its answer.
    void wait_idle() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !running_; });
    }

  private:
    struct Pending {
        std::string name;
        Json args;
    };

    void start(const Pending& call, bool on_this_worker) {
        const auto begun = Clock::now();
        auto reply = [this, begun](CallAnswer answer) { answered(std::move(answer), begun); };
        const bool known = on_this_worker ? table_.dispatch_next(call.name, call.args, reply)
                                          : table_.dispatch(call.name, call.args, reply);
        // The reading thread sends only names of worker commands.
        if (!known) answered({CallAnswer::Kind::Rejected, unknown_command_text(call.name)}, begun);
    }

    void answered(CallAnswer answer, Clock::time_point begun) {
        out_.write_line(answer_line(std::move(answer), begun, nullptr));
        std::optional<Pending> next;
        {
            std::lock_guard lock(mutex_);
            if (next_) {
                next = std::move(next_);
                next_.reset();
            } else {
                running_ = false;
            }
            changed_.notify_all();  // under the lock: once idle, the sequence may be gone
        }
        if (next) start(*next, true);
    }

    CommandTable& table_;
    LineSink& out_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false;
    std::optional<Pending> next_;
};

// Calls whose answer is not written yet.
class StartedCalls {
  public:
    void begin() {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    void end() {
        std::lock_guard lock(mutex_);
        if (--running_ == 0) idle_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return running_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t running_ = 0;
};

int run_batch(Application& app, LineSink& out) {
    // A reply can be hundreds of kilobytes: in a pipe of the default 64 KiB every such reply
    // would wait for the reader to drain it. (Nothing happens when stdout is no pipe.)
    (void)::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    // Lines read through the stream's own buffer, not a character at a time through stdio's.
    // Nothing else reads standard input.
    std::ios::sync_with_stdio(false);
    std::setvbuf(stdout, nullptr, _IONBF, 0);  // each answer in one write (LineSink)
    StartedCalls started;
    CallSequence sequence(app.table(), out);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto parsed = parse_json_strict(line);
        const Json* id = parsed && parsed->is_object() ? json_member(*parsed, "id") : nullptr;
        const Json* emit = parsed && parsed->is_object() ? json_member(*parsed, "emit") : nullptr;
        const Json* command =
            parsed && parsed->is_object() ? json_member(*parsed, "command") : nullptr;
        const Json* given = parsed && parsed->is_object() ? json_member(*parsed, "args") : nullptr;
        const auto args = [&] { return given != nullptr ? *given : Json::object(); };
        if (id == nullptr && emit == nullptr && command != nullptr && command->is_string() &&
            app.table().runs_on_worker(command->get_ref<const std::string&>())) {
            sequence.add(command->get<std::string>(), args());
            continue;
        }
        // Whatever else the line holds comes after every earlier call's answer.
        sequence.wait_idle();
        const auto start = Clock::now();
        Json reply = reply_object();
        if (id != nullptr && !id->is_string()) {
            reply["rejected"] = "\"id\" is a text";
        } else if (emit != nullptr && emit->is_string()) {
            const std::string name = emit->get<std::string>();
            const Json* payload = json_member(*parsed, "payload");
            const Json value = payload != nullptr ? *payload : Json();
            // As the shell delivers it: the back end's listeners, then (printed with --events)
            // the pages, which never see a deep link.
            app.events().emit(name, value);
            reply["emitted"] = name;
        } else if (command == nullptr || !command->is_string()) {
            reply["rejected"] =
                "a call is a JSON object {\"command\": NAME, \"args\": VALUE} or "
                "{\"emit\": NAME, \"payload\": VALUE}";
        } else if (id != nullptr) {
            const std::string name = command->get<std::string>();
            started.begin();
            const bool known = app.table().dispatch(
                name, args(), [&out, &started, start, id = *id](CallAnswer answer) {
                    out.write_line(answer_line(std::move(answer), start, &id));
                    started.end();
                });
            if (known) continue;
            started.end();
            reply["rejected"] = unknown_command_text(name);
        } else {
            // A command of the main thread, or no command: answered here.
            out.write_line(answer_line(
                app.table().call(command->get_ref<const std::string&>(), args()), start, nullptr));
            continue;
        }
        reply["ms"] = elapsed_ms(start);
        if (id != nullptr) reply["id"] = *id;
        out.write_line(dump_json(reply));
    }
    sequence.wait_idle();
    started.wait();
    return 0;
}

// The build settings of the forge clients for this run, from --forge-build.
std::shared_ptr<const ForgeBuildSettings> read_forge_build(const char* path) {
    auto build = read_forge_build_file(path);
    if (!build) {
        std::fprintf(stderr, "--forge-build: %s\n", build.error().c_str());
        finish(2);
    }
    return std::make_shared<const ForgeBuildSettings>(std::move(*build));
}

}  // namespace

int main(int argc, char** argv) {
    ignore_sigpipe();
    bool events = false, batch = false, updater = false;
    long stay_ms = 0;
    const char* forge_build = nullptr;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--events") {
            events = true;
        } else if (a == "--batch") {
            batch = true;
        } else if (a == "--updater") {
            updater = true;
        } else if (a == "--forge-build" && i + 1 < argc) {
            forge_build = argv[++i];
        } else if (a == "--stay" && i + 1 < argc) {
            stay_ms = std::strtol(argv[++i], nullptr, 10);
        } else if (a == "--help" || a == "-h") {
            return usage();
        } else {
            break;
        }
    }
    if (!batch && i >= argc) return usage();

    auto env = Environment::from_process();
    if (forge_build != nullptr) env.forge_build = read_forge_build(forge_build);
    auto sink = std::make_shared<LineSink>(batch ? stdout : stderr, events);
    start_shell_main_loop_if_display();
    HostSettings host;
    host.updater_configured = updater || updater_build().has_value();
    auto app = Application::create(std::move(env), sink, std::move(host));

    if (batch) finish(run_batch(*app, *sink));

    const std::string name = argv[i];
    Json payload = Json::object();
    if (i + 1 < argc) {
        auto parsed = parse_json_strict(argv[i + 1]);
        if (!parsed) {
            std::fprintf(stderr, "the arguments are not valid JSON: %s\n",
                         redact_url_credentials(parsed.error()).c_str());
            finish(2);
        }
        payload = std::move(*parsed);
    }
    auto answer = app->table().call(name, payload);
    int code = 0;
    switch (answer.kind) {
        case CallAnswer::Kind::Resolved:
            std::fputs((answer.json_text() + "\n").c_str(), stdout);
            break;
        case CallAnswer::Kind::Failed:
            std::fputs((dump_json(answer.value) + "\n").c_str(), stdout);
            code = 1;
            break;
        case CallAnswer::Kind::Rejected:
            std::fputs((answer.value.get<std::string>() + "\n").c_str(), stderr);
            code = 2;
            break;
    }
    std::fflush(stdout);
    if (stay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(stay_ms));
    finish(code);
}
