// The program's back end over HTTP on 127.0.0.1, for browser tests of the real interface: the same
// command table, services, asset table and capability check as the desktop program, with the
// window, dialogs, opener and notifications emulated. Prints one line
//   {"url":"http://127.0.0.1:PORT/","token":"HEX"}
// and runs until standard input closes or SIGTERM. Every request but asset GETs carries the
// header X-Wrenlock-Token (or, for /events, ?token=).
//   --error-reports    a recording error-reporting client: each envelope sent is listed in
//                      /test/shell as {"kind": "report", "bytesBase64"}
//   --updates VERSION  an updater as if the build had one and VERSION were published
//   --forge-build FILE build settings of the forge clients for this run, as wrenlock-invoke
//                      takes them (see read_forge_build_file)
#include <glib.h>
#include <httplib.h>
#include <openssl/rand.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "application/dialog_service.hpp"
#include "application/error_reporting.hpp"
#include "commands/application.hpp"
#include "core/base64.hpp"
#include "core/event_hub.hpp"
#include "core/json.hpp"
#include "core/program.hpp"
#include "core/subprocess.hpp"
#include "forge/forge_service.hpp"
#include "shell/asset_table.hpp"
#include "shell/emulated_updater.hpp"
#include "shell/page_calls.hpp"
#include "shell/page_dialogs.hpp"
#include "shell/page_ipc.hpp"
#include "shell/updater.hpp"

using namespace wrenlock;

namespace {

// Returns 32 lowercase hex digits from 16 random bytes, high half of each byte first: the byte
// 0xa7 becomes "a7". If the random source fails, the process ends at once with status 1, so the
// bridge never runs with a predictable token.
std::string random_token() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        std::fputs("wrenlock-test-bridge: no random source\n", stderr);
        std::_Exit(1);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

// Records of what the emulated shell was asked, in order (GET /test/shell).
class ShellRecords {
  public:
    // Request handlers run on many server threads, so both methods hold the mutex. The order of
    // the records is the order in which the callers got the lock.
    void add(Json record) {
        std::lock_guard lock(mutex_);
        records_.push_back(std::move(record));
    }
    // Returns a copy made under the lock, which the caller can serialise while others go on adding
    // records.
    Json list() {
        std::lock_guard lock(mutex_);
        return records_;
    }

  private:
    std::mutex mutex_;
    Json records_ = Json::array();
};

// The window `main`, its opener and notifications, as a test sees them.
class EmulatedShell : public ShellHost {
  public:
    // Keeps references only, so the hub and the records must outlive the shell.
    EmulatedShell(EventSink& events, ShellRecords& records) : events_(events), records_(records) {}

    bool window_decorated() override { return state(&State::decorated); }
    bool window_maximized() override { return state(&State::maximized); }
    bool window_focused() override { return state(&State::focused); }

    // Every operation is recorded, but only the two maximize toggles change the emulated state.
    // The others leave the window_ getters as they were.
    void window_operation(WindowOperation op) override {
        records_.add({{"kind", "window"}, {"op", std::string(window_operation_name(op))}});
        if (op == WindowOperation::ToggleMaximize ||
            op == WindowOperation::InternalToggleMaximize) {
            {
                // The lock ends with this inner block, before the event goes out. The mutex is not
                // recursive, so a listener that read the window state during the emit would
                // otherwise deadlock.
                std::lock_guard lock(mutex_);
                state_.maximized = !state_.maximized;
            }
            events_.emit("window:resized", nullptr);
        }
    }

    std::expected<void, std::string> open_url(const std::string& url) override {
        records_.add({{"kind", "open_url"}, {"url", url}});
        return {};
    }
    bool notification_permission_granted() override { return true; }
    std::string request_notification_permission() override { return "granted"; }
    std::expected<void, std::string> notify(const std::string& title,
                                            const std::string& body) override {
        records_.add({{"kind", "notify"}, {"title", title}, {"body", body}});
        return {};
    }
    std::expected<void, std::string> restart() override {
        records_.add({{"kind", "restart"}});
        return {};
    }

    // POST /test/window: each given member changes the state; each change emits its event.
    void set(const Json& request) {
        // Event names are collected under the lock and emitted after it is released, for the same
        // reason as in window_operation. From the default state, {"maximized": true, "focused":
        // false} emits window:resized and then window:blur.
        std::vector<const char*> events;
        {
            std::lock_guard lock(mutex_);
            // A member that is absent or not a boolean leaves its part of the state alone. A
            // change of decorated is stored without an event.
            if (auto* v = json_member(request, "decorated"); v && v->is_boolean())
                state_.decorated = v->get<bool>();
            if (auto* v = json_member(request, "maximized"); v && v->is_boolean()) {
                // The comparison has to come before the assignment below it. Setting the value the
                // window already has emits nothing.
                if (state_.maximized != v->get<bool>()) events.push_back("window:resized");
                state_.maximized = v->get<bool>();
            }
            if (auto* v = json_member(request, "focused"); v && v->is_boolean()) {
                if (state_.focused != v->get<bool>())
                    events.push_back(v->get<bool>() ? "window:focus" : "window:blur");
                state_.focused = v->get<bool>();
            }
        }
        for (auto* name : events) events_.emit(name, nullptr);
    }

  private:
    struct State {
        bool decorated = true;
        bool maximized = false;
        bool focused = true;
    };
    // Takes a pointer to one of the flags in State, so that the three getters share a single
    // locked read.
    bool state(bool State::*member) {
        std::lock_guard lock(mutex_);
        return state_.*member;
    }

    EventSink& events_;
    ShellRecords& records_;
    std::mutex mutex_;
    State state_;
};

// An error-reporting client of the tests' own: it keeps each envelope instead of sending it.
class RecordingReports : public ErrorReportingClient {
  public:
    explicit RecordingReports(ShellRecords& records) : records_(records) {}
    // The host ends in .invalid, a top-level name reserved so that it never resolves. Envelopes
    // end up in the records and not on the network.
    std::optional<std::string> dsn() const override { return "https://bridge@reports.invalid/1"; }
    std::optional<std::string> release() const override {
        return "wrenlock@" + std::string(kProgramVersion);
    }
    std::optional<std::string> environment() const override { return "test-bridge"; }
    // Envelope bytes need not be valid UTF-8, which a JSON string must be, so they are stored as
    // Base64.
    void send_envelope(std::string bytes) override {
        records_.add({{"kind", "report"}, {"bytesBase64", base64_encode(bytes)}});
    }

  private:
    ShellRecords& records_;
};

// Native dialogs answered from a script (POST /test/dialogs); nothing ever waits for a person.
class ScriptedDialogs : public DialogService {
  public:
    // Appends to the answers still waiting, so a test can script in several requests without
    // losing earlier ones.
    void script(const Json& answers) {
        std::lock_guard lock(mutex_);
        for (const auto& a : answers) scripted_.push_back(a);
    }
    Json asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

    std::optional<PickedLocation> pick_folder(const std::string& title) override {
        return pick("pick_directory", title);
    }
    // Takes its answer from entries of kind "pick_icon_image" and ignores the file filters, so a
    // test may script any path.
    std::optional<PickedLocation> pick_file(const std::string& title,
                                            const std::vector<FileFilter>&) override {
        return pick("pick_icon_image", title);
    }
    // Takes the first waiting answer whose kind equals asked_by and logs the question with it.
    // Only a scripted true counts as consent: false, null, another type or no script at all
    // returns false.
    bool show_message(const MessageRequest& request) override {
        Json labels = Json::array({request.ok_label});
        if (!request.cancel_label.empty()) labels.push_back(request.cancel_label);
        auto answer = take(request.asked_by);
        const bool ok = answer && answer->is_boolean() && answer->get<bool>();
        // An alert has nothing to choose, so its answer is logged as null whatever the script
        // said.
        Json record = {{"kind", request.asked_by},
                       {"title", request.title},
                       {"message", request.message},
                       {"labels", labels},
                       {"answer", request.asked_by == "alert" ? Json(nullptr) : Json(ok)}};
        // Marks a question that no script entry matched, which tells it apart from one that was
        // deliberately answered with null or false.
        if (!answer) record["unscripted"] = true;
        log(std::move(record));
        return ok;
    }

  private:
    // Shared by both pickers. A scripted string becomes the picked path, while any other answer,
    // or none, counts as a cancelled dialog and returns nullopt.
    std::optional<PickedLocation> pick(const char* kind, const std::string& title) {
        auto answer = take(kind);
        std::optional<PickedLocation> picked;
        if (answer && answer->is_string())
            picked = PickedLocation{PickedLocation::Kind::Path, answer->get<std::string>()};
        Json record = {{"kind", kind},
                       {"title", title},
                       {"message", nullptr},
                       {"labels", Json::array()},
                       {"answer", picked ? Json(picked->value) : Json(nullptr)}};
        if (!answer) record["unscripted"] = true;
        log(std::move(record));
        return picked;
    }

    // Finds and removes the oldest scripted answer of the given kind, and leaves entries of other
    // kinds in place. With a confirm entry followed by an alert entry, take("alert") removes the
    // second and the confirm keeps waiting. An entry without "answer" yields a JSON null, whereas
    // nullopt means that nothing was scripted.
    std::optional<Json> take(std::string_view kind) {
        std::lock_guard lock(mutex_);
        for (auto it = scripted_.begin(); it != scripted_.end(); ++it) {
            const auto* k = json_member(*it, "kind");
            if (!k || !k->is_string() || k->get<std::string>() != kind) continue;
            const auto* a = json_member(*it, "answer");
            // Copied before the erase, which destroys the entry that both k and a point into.
            Json answer = a ? *a : Json(nullptr);
            scripted_.erase(it);
            return answer;
        }
        return std::nullopt;
    }
    // Takes the lock anew, so it must be called after take() has returned and never with the mutex
    // held.
    void log(Json record) {
        std::lock_guard lock(mutex_);
        asked_.push_back(std::move(record));
    }

    std::mutex mutex_;
    std::deque<Json> scripted_;
    Json asked_ = Json::array();
};

// Values of secret-bearing keys, at any depth, as "***".
Json masked(const Json& value) {
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            const auto& key = it.key();
            const bool secret =
                key == "password" || key == "token" || key == "secret" || key == "apiToken";
            // A secret key's whole value is replaced, even if it is an object or an array, so
            // nothing nested below it reaches the log.
            out[key] = secret ? Json("***") : masked(it.value());
        }
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& e : value) out.push_back(masked(e));
        return out;
    }
    return value;
}

// The event stream's subscribers, each with its own queue of "data:" lines.
class EventStreams {
  public:
    // One open /events response. The mutex guards lines and closed, and ready is signalled when
    // either changes. The list of clients and the response's content provider share ownership, so
    // a client outlives its removal from the list while a reader still uses it.
    struct Client {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::string> lines;
        bool closed = false;
    };

    std::shared_ptr<Client> subscribe() {
        auto c = std::make_shared<Client>();
        std::lock_guard lock(mutex_);
        clients_.push_back(c);
        return c;
    }
    void unsubscribe(const std::shared_ptr<Client>& c) {
        std::lock_guard lock(mutex_);
        std::erase(clients_, c);
    }
    // Formats the event once and queues it for every subscriber without writing to any connection,
    // so a slow reader does not hold up the emitter. The blank line at the end is what completes
    // an event in the event-stream format.
    void publish(std::string_view name, const Json& payload) {
        const std::string line =
            "data: " + dump_json(Json{{"event", std::string(name)}, {"payload", payload}}) + "\n\n";
        std::lock_guard lock(mutex_);
        for (auto& c : clients_) {
            // Lock order is the list's mutex first, then the client's. Code that holds a client's
            // mutex must therefore not call subscribe, unsubscribe or publish.
            std::lock_guard client_lock(c->mutex);
            c->lines.push_back(line);
            c->ready.notify_one();
        }
    }
    // Wakes every waiting reader so that its response can end. Clients stay in the list until
    // their response unsubscribes them.
    void close_all() {
        std::lock_guard lock(mutex_);
        for (auto& c : clients_) {
            std::lock_guard client_lock(c->mutex);
            c->closed = true;
            c->ready.notify_one();
        }
    }

  private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<Client>> clients_;
};

void answer_text(httplib::Response& res, std::string text, int status = 200) {
    res.status = status;
    res.set_content(std::move(text), "application/json");
}

void answer_json(httplib::Response& res, const Json& value, int status = 200) {
    answer_text(res, dump_json(value), status);
}

// On a parse failure the 400 response is already filled in, so a handler that gets nullopt only
// has to return.
std::optional<Json> json_body(const httplib::Request& req, httplib::Response& res) {
    auto parsed = parse_json_strict(req.body);
    if (!parsed) {
        res.status = 400;
        res.set_content("the body is not JSON: " + parsed.error(), "text/plain");
        return std::nullopt;
    }
    return std::move(*parsed);
}

// Checks the alphabet first because g_base64_decode skips characters it does not know instead of
// reporting them. With this check, a line break or the URL-safe '-' and '_' give nullopt.
std::optional<std::string> base64_decode(const std::string& text) {
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='))
            return std::nullopt;
    gsize length = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &length);
    // The explicit length keeps zero bytes within the data, which a plain C-string copy would cut
    // off.
    std::string out(reinterpret_cast<const char*>(bytes), length);
    // GLib allocated the buffer, so it must be released with g_free once the copy is made.
    g_free(bytes);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    ignore_sigpipe();
    bool error_reports = false;
    std::optional<std::string> offered_update;
    auto env = Environment::from_process();
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--error-reports") {
            error_reports = true;
        } else if (arg == "--updates" && i + 1 < argc) {
            offered_update = argv[++i];
        } else if (arg == "--forge-build" && i + 1 < argc) {
            auto build = read_forge_build_file(argv[++i]);
            if (!build) {
                std::fprintf(stderr, "--forge-build: %s\n", build.error().c_str());
                return 2;
            }
            // Must be set before env is moved into Application::create below.
            env.forge_build = std::make_shared<const ForgeBuildSettings>(std::move(*build));
        } else {
            // An option that needs a value but comes last also ends up here, because its i + 1 <
            // argc test fails.
            std::fprintf(stderr, "wrenlock-test-bridge: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    // SIGTERM and SIGINT are taken by sigwait below, never delivered to a thread.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // A new thread inherits the signal mask of the thread that starts it, so the signals are
    // blocked before the server and the other threads start. One started earlier could still take
    // SIGTERM with its default action and end the process without the orderly stop.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    const std::string token = random_token();
    // The program and the /test/dialogs routes share this one object, so answers scripted over
    // HTTP reach the dialogs that the program opens.
    auto dialogs = std::make_shared<ScriptedDialogs>();
    DesktopDialogs::provide(dialogs);
    auto hub = std::make_shared<EventHub>();
    EventStreams streams;
    // Every event delivered to the page goes to all open /events streams. The callback holds a
    // reference to streams, which therefore has to live as long as the hub can deliver.
    hub->set_page_delivery(
        [&streams](std::string_view name, const Json& payload) { streams.publish(name, payload); });
    ShellRecords records;
    if (error_reports) ErrorReporting::install(std::make_shared<RecordingReports>(records));
    // Consumes env, so nothing below may read it. The second host setting is true only when
    // --updates was given.
    auto app = Application::create(std::move(env), hub,
                                   HostSettings{nullptr, offered_update.has_value(), {}});
    auto shell = std::make_shared<EmulatedShell>(*hub, records);
    PageCalls calls(app->table(), shell);
    // Without --updates no updater is set on calls. With it, an install is noted in the records
    // with its version, where a test can look for it.
    if (offered_update)
        calls.set_updater(std::make_shared<UpdaterPlugin>(std::make_shared<EmulatedUpdater>(
                              *offered_update, std::string(kProgramVersion),
                              [&records](const std::string& version) {
                                  records.add({{"kind", "update_install"}, {"version", version}});
                              })),
                          *hub);

    // Guards call_log, which /invoke appends to and /test/log reads from different server threads.
    std::mutex log_mutex;
    Json call_log = Json::array();

    httplib::Server server;
    // A worker stays with its connection while that is open: an /events stream keeps one for its
    // whole life, and an /invoke keeps one until the command has answered. A small pool could be
    // used up by open streams, leaving no thread for the calls that would make progress. The
    // server takes ownership of the pool.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // A runner's calls come one after another on kept-alive connections: answers go out at once
    // (a header and a body written apart would otherwise wait for a delayed ACK, ~40 ms), and a
    // connection stays open while its client uses it. An idle one closes after the timeout,
    // which the Keep-Alive header tells the client so that it closes first.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1'000'000);
    server.set_keep_alive_timeout(5);
    // The query form exists because a browser's EventSource cannot set request headers. Only
    // /events passes query_too as true.
    auto authorised = [&token](const httplib::Request& req, bool query_too) {
        if (req.get_header_value("X-Wrenlock-Token") == token) return true;
        return query_too && req.get_param_value("token") == token;
    };
    // Wraps a handler so that it runs only after the token check; otherwise the reply is 403 and
    // the handler is not called. The handler is copied into the wrapper, but main's locals are
    // captured by reference, so they must stay alive while the server runs.
    auto guarded = [&](bool query_too, auto handler) {
        return [&, query_too, handler](const httplib::Request& req, httplib::Response& res) {
            if (!authorised(req, query_too)) {
                res.status = 403;
                res.set_content("forbidden", "text/plain");
                return;
            }
            handler(req, res);
        };
    };

    server.Post(
        "/invoke", guarded(false, [&](const httplib::Request& req, httplib::Response& res) {
            auto body = json_body(req, res);
            if (!body) return;
            const auto* cmd = json_member(*body, "cmd");
            if (!body->is_object() || !cmd || !cmd->is_string()) {
                res.status = 400;
                res.set_content("a call is {\"cmd\": NAME, \"args\": {...}}", "text/plain");
                return;
            }
            const std::string name = cmd->get<std::string>();
            // A call that names no window is treated as coming from "main".
            std::string window = "main";
            if (auto w = json_string_member(*body, "window")) window = *w;
            Json payload = Json::object();
            Json logged = {{"cmd", name}};
            // A binary payload takes precedence: when bytesBase64 is present, args is not looked
            // at. Only the number of bytes goes into the log, not their content.
            if (auto b64 = json_string_member(*body, "bytesBase64")) {
                auto bytes = base64_decode(*b64);
                if (!bytes) {
                    res.status = 400;
                    res.set_content("bytesBase64 is not Base64", "text/plain");
                    return;
                }
                logged["bytes"] = bytes->size();
                payload = Json::binary(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
            } else {
                if (const auto* args = json_member(*body, "args")) payload = *args;
                // Only the logged copy is masked. The command itself receives the real values.
                logged["args"] = masked(payload);
            }
            {
                // Logged before the call runs, so a command that fails or is still waiting already
                // shows up in /test/log. The lock is released before the call, which may take
                // long.
                std::lock_guard lock(log_mutex);
                call_log.push_back(std::move(logged));
            }
            // Blocks this worker thread until the command has answered.
            auto answer = calls.call_and_wait({window, true}, name, payload);
            // What the emulated start-up was told, as the splash would have shown it.
            if (answer.kind == CallAnswer::Kind::Resolved && name == "startup_progress") {
                // A missing fraction or label is recorded as null.
                records.add({{"kind", "startup_progress"},
                             {"fraction", payload.value("fraction", Json(nullptr))},
                             {"label", payload.value("label", Json(nullptr))}});
            } else if (answer.kind == CallAnswer::Kind::Resolved && name == "startup_ready") {
                records.add({{"kind", "startup_ready"}});
            }
            // The HTTP status is 200 whatever kind of answer came back. A failed command shows in
            // the envelope, and 400 is kept for malformed requests.
            answer_text(res, reply_envelope(answer));
        }));

    server.Get("/events", guarded(true, [&](const httplib::Request&, httplib::Response& res) {
                   auto client = streams.subscribe();
                   res.set_header("Cache-Control", "no-store");
                   // The server calls the provider again and again, and each call writes one
                   // batch, until it finishes the sink or returns false. The releaser given last
                   // then unsubscribes the client, whether the stream ended in order or broke off.
                   res.set_chunked_content_provider(
                       "text/event-stream",
                       [client, first = true](std::size_t, httplib::DataSink& sink) mutable {
                           if (first) {
                               // Subscribed before this line: a reader that sees it sees every
                               // later event.
                               first = false;
                               // A line that starts with a colon is a comment in the event-stream
                               // format, so EventSource ignores it while a test runner can wait
                               // for it.
                               static const std::string ready = ": ready\n\n";
                               return sink.write(ready.data(), ready.size());
                           }
                           std::deque<std::string> lines;
                           {
                               std::unique_lock lock(client->mutex);
                               // Wakes for a new line, for closing, or after one second without
                               // either. The condition is checked again on every wake-up, so a
                               // spurious one does no harm.
                               client->ready.wait_for(lock, std::chrono::seconds(1), [&] {
                                   return client->closed || !client->lines.empty();
                               });
                               // Closing is tested before the queue, so lines still waiting at
                               // shutdown are dropped. Finishing the sink ends the chunked body
                               // properly, hence the return value true.
                               if (client->closed) {
                                   sink.done();
                                   return true;
                               }
                               // Takes the whole queue in one step, so the writes below run
                               // without the lock and publish() can go on queueing meanwhile.
                               lines.swap(client->lines);
                           }
                           if (lines.empty()) lines.push_back(": \n\n");  // notices a gone reader
                           for (const auto& line : lines)
                               if (!sink.write(line.data(), line.size())) return false;
                           return sink.is_writable();
                       },
                       [&streams, client](bool) { streams.unsubscribe(client); });
               }));

    server.Post("/test/dialogs",
                guarded(false, [&](const httplib::Request& req, httplib::Response& res) {
                    auto body = json_body(req, res);
                    if (!body) return;
                    if (!body->is_array()) {
                        res.status = 400;
                        res.set_content("scripted answers are a JSON array", "text/plain");
                        return;
                    }
                    dialogs->script(*body);
                    answer_json(res, nullptr);
                }));
    server.Get("/test/dialogs",
               guarded(false, [&](const httplib::Request&, httplib::Response& res) {
                   answer_json(res, dialogs->asked());
               }));
    // A page's alert() or confirm(), handed on by the browser test runner.
    server.Post("/test/page-dialog",
                guarded(false, [&](const httplib::Request& req, httplib::Response& res) {
                    auto body = json_body(req, res);
                    if (!body) return;
                    const auto kind = json_string_member(*body, "kind").value_or("");
                    if (kind != "alert" && kind != "confirm") {
                        res.status = 400;
                        res.set_content("kind is alert or confirm", "text/plain");
                        return;
                    }
                    // Goes through the same show_message as the program's own dialogs, so it uses
                    // up a scripted answer and is listed in GET /test/dialogs.
                    const bool answer = dialogs->show_message(page_dialog_request(
                        kind, json_string_member(*body, "message").value_or("")));
                    answer_json(res, {{"answer", answer}});
                }));
    server.Get("/test/log", guarded(false, [&](const httplib::Request&, httplib::Response& res) {
                   std::lock_guard lock(log_mutex);
                   answer_json(res, call_log);
               }));
    server.Post(
        "/test/emit", guarded(false, [&](const httplib::Request& req, httplib::Response& res) {
            auto body = json_body(req, res);
            if (!body) return;
            auto name = json_string_member(*body, "event");
            if (!name) {
                res.status = 400;
                res.set_content("an event is {\"event\": NAME, \"payload\": VALUE}", "text/plain");
                return;
            }
            const auto* payload = json_member(*body, "payload");
            // Emitted through the hub like the program's own events, so it takes the usual way to
            // the /events streams. An absent payload is sent as null.
            hub->emit(*name, payload ? *payload : Json(nullptr));
            answer_json(res, nullptr);
        }));
    server.Post("/test/window",
                guarded(false, [&](const httplib::Request& req, httplib::Response& res) {
                    auto body = json_body(req, res);
                    if (!body) return;
                    shell->set(*body);
                    answer_json(res, nullptr);
                }));
    server.Get("/test/shell", guarded(false, [&](const httplib::Request&, httplib::Response& res) {
                   answer_json(res, records.list());
               }));

    const AssetTable& assets = compiled_assets();
    // Has to be registered last: handlers are tried in the order of registration, and this pattern
    // would otherwise swallow /events and the GET routes under /test. It has no token check
    // because a browser cannot add the header when it loads a page or its scripts.
    server.Get(".*", [&assets](const httplib::Request& req, httplib::Response& res) {
        auto asset = assets.serve(req.path);
        if (!asset) {
            res.status = 404;
            return;
        }
        if (asset->content_security_policy)
            res.set_header("Content-Security-Policy", *asset->content_security_policy);
        std::string type = asset->mime_type;
        // For example, text/html becomes "text/html; charset=utf-8", while image/png stays as it
        // is.
        if (type.starts_with("text/") || type == "application/json") type += "; charset=utf-8";
        res.set_content(std::move(asset->body), type);
    });

    // Binding is separate from serving because the system picks the port. The socket already
    // listens once this returns, so a client may connect as soon as it reads the line printed
    // below, even if the listener thread has not begun to accept.
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fputs("wrenlock-test-bridge: cannot listen on 127.0.0.1\n", stderr);
        return 1;
    }
    std::thread listener([&server] { server.listen_after_bind(); });
    std::printf("{\"url\":\"http://127.0.0.1:%d/\",\"token\":\"%s\"}\n", port, token.c_str());
    // Standard output is fully buffered when it is a pipe, so without the flush the runner would
    // wait for a line still held in the buffer.
    std::fflush(stdout);

    // Standard input closing ends the bridge like SIGTERM does.
    std::thread([] {
        char buffer[256];
        // Input is read and thrown away. Zero means end of input and a negative value an error,
        // and both lead to the SIGTERM that wakes sigwait.
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        ::kill(::getpid(), SIGTERM);
    }).detach();
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);

    // The order matters. Open streams are told to finish first, stop() then ends the accept loop,
    // and join() waits for the server to wind down. A stream left open would keep its worker, and
    // so the join, waiting.
    streams.close_all();
    server.stop();
    listener.join();
    // _Exit does not flush the stdio buffers, so both are flushed by hand.
    std::fflush(stdout);
    std::fflush(stderr);
    // The services' threads (watcher, workers) end with the process.
    std::_Exit(0);
}
