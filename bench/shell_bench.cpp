// The desktop shell against plain WebKitGTK in the same run (needs a display):
// - warm start, exec of build/wrenlock until `main` is shown, against this program showing the
//   same index.html from file:// in one window, its page booting to `startup_ready` on the
//   program's recorded answers (see `peer_window`), with where each side's time goes;
// - a 16 MiB result through the page's invoke, against JSON.parse of the same text in that view;
// - index.html and its modules through the asset scheme, against the same files from file://.
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "commands/application.hpp"
#include "core/event_hub.hpp"
#include "core/json.hpp"
#include "core/start_marks.hpp"
#include "shell/asset_table.hpp"
#include "shell/gtk_dialog_service.hpp"
#include "shell/main_window.hpp"
#include "shell/page_ipc.hpp"
#include "shell/web_context.hpp"
#include "support/bench_support.hpp"
#include "support/fixtures.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace wrenlock;

namespace {

const fs::path kUiBuild = fs::path(WRENLOCK_SOURCE_DIR) / "ui" / "build";
constexpr int kStarts = 6;  // the first of each side warms the caches and is not counted

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(200);
    }
    return true;
}

void append_line(const char* path, const std::string& line) {
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fputs((line + "\n").c_str(), f);
        std::fclose(f);
    }
}

Json run_js(WebKitWebView* view, const std::string& body) {
    struct Result {
        bool done = false;
        Json value;
    } result;
    const std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
    webkit_web_view_call_async_javascript_function(
        view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* r = static_cast<Result*>(data);
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), res, nullptr);
            if (v && jsc_value_is_string(v)) {
                char* text = jsc_value_to_string(v);
                auto parsed = parse_json_strict(text);
                if (parsed) r->value = *parsed;
                g_free(text);
            }
            if (v) g_object_unref(v);
            r->done = true;
        },
        &result);
    if (!spin_until([&] { return result.done; }, std::chrono::seconds(120)))
        bench::fail("a script never answered");
    return result.value;
}

// The peer of the start: one WebKitGTK window showing the same index.html from file://, its
// modules loading and running. It has no back end: the page's IPC is our own init script over the
// same message channel, each call answered from what the program answered to the same call (see
// `record_answers`), so the page boots along the same path to the same first screen. It counts as
// shown when the page says `startup_ready`, the moment the program's start-up reveals `main`.
// With `sandboxed`, its web process is confined as the program's is.
struct PeerPage {
    std::map<std::string, std::string> answers;  // the call as JSON → its reply envelope
    std::string trace;
    int misses = 0;
};

// A call as a key: its JSON with sorted names, since the message channel and the page's own
// JSON.stringify name the fields in different orders.
std::string call_key(const char* message_json) {
    auto parsed = nlohmann::json::parse(message_json ? message_json : "null", nullptr, false);
    return parsed.is_discarded() ? std::string() : parsed.dump();
}

bool is_ready_call(const std::string& key) {
    const auto call = nlohmann::json::parse(key, nullptr, false);
    return call.is_object() && call.value("cmd", "") == "startup_ready";
}

gboolean answer_peer_call(WebKitUserContentManager*, JSCValue* message,
                          WebKitScriptMessageReply* reply, gpointer data) {
    auto* peer = static_cast<PeerPage*>(data);
    char* text = jsc_value_to_json(message, 0);
    const std::string key = call_key(text);
    g_free(text);
    const auto found = peer->answers.find(key);
    std::string envelope = R"({"err":"not recorded"})";
    if (found != peer->answers.end())
        envelope = found->second;
    else
        append_line(peer->trace.c_str(), dump_json(Json{{"kind", "miss"}, {"call", key}}));
    if (is_ready_call(key)) start_mark("main shown");
    if (is_ready_call(key))
        append_line(peer->trace.c_str(), R"({"kind":"window","label":"main","op":"show"})");
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), envelope.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
}

int peer_window(const char* page, const char* trace, const char* answers, bool sandboxed) {
    static PeerPage peer;
    peer.trace = trace;
    if (auto recorded = parse_json_strict(fixtures::read_file(answers)); recorded)
        for (const auto& call : *recorded)
            peer.answers[call.at("call").get<std::string>()] = call.at("reply").get<std::string>();
    gtk_init(nullptr, nullptr);
    start_mark("gtk");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_set_sandbox_enabled(context, sandboxed);
    start_mark("web context");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string handler(kIpcHandler);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(),
                                                                           nullptr);
    g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(),
                     G_CALLBACK(answer_peer_call), &peer);
    WebKitUserScript* ipc =
        webkit_user_script_new(ipc_init_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, ipc);
    webkit_user_script_unref(ipc);
    // The router puts its root at base + "/", a URL change file:// refuses (only the query and
    // the fragment may change): the peer keeps the state and leaves its URL as it is.
    WebKitUserScript* history = webkit_user_script_new(
        "(function () { var replace = history.replaceState.bind(history);"
        " history.replaceState = function (state, title, url) {"
        " if (url !== undefined && String(new URL(url, location.href)) === location.href + '/')"
        " return replace(state, title); return replace(state, title, url); }; })();",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
        nullptr);
    webkit_user_content_manager_add_script(content, history);
    webkit_user_script_unref(history);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
    // Module scripts from file:// need file access from file pages.
    webkit_settings_set_allow_file_access_from_file_urls(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), TRUE);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    start_mark("window");
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_COMMITTED) start_mark("page committed");
                         if (event == WEBKIT_LOAD_FINISHED) start_mark("page loaded");
                     }),
                     nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page);
    start_mark("load");
    gtk_main();
    return 0;
}

// The page the peer shows: index.html with its root-relative paths pointing into ui/build, and
// the router's base set to the copy's own path, so the router sees "/" as it does in the program.
std::string peer_page(const fs::path& folder) {
    std::string html = fixtures::read_file(kUiBuild / "index.html");
    const std::string root = "file://" + kUiBuild.string() + "/";
    for (const std::string quote : {"\"", "'"})
        for (std::size_t at = 0; (at = html.find(quote + "/", at)) != std::string::npos;)
            html.replace(at, quote.size() + 1, quote + root);
    const fs::path copy = folder / "index.html";
    const std::string base = "base: \"\"";
    const auto at = html.find(base);
    if (at == std::string::npos) bench::fail("index.html sets no router base");
    html.replace(at, base.size(), "base: " + dump_json(Json(copy.string())));
    fixtures::write_file(copy, html);
    return "file://" + copy.string();
}

// The program's answers to its page's start-up calls: the page is started over the real command
// table and shell in the environment of the timed starts, and each call it makes is kept with
// its reply until it says `startup_ready`.
int record_answers(const char* out) {
    gtk_init(nullptr, nullptr);
    WebContext context(compiled_assets());
    auto hub = std::make_shared<EventHub>();
    auto app = Application::create(Environment::from_process(), hub);
    MainWindow window(context, app->table(), *hub, std::make_shared<GtkDialogService>());
    // The IPC script keeps the handler object it found: replies are seen by wrapping its post.
    WebKitUserScript* recorder = webkit_user_script_new(
        R"JS((function () {
  var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.wrenlock;
  if (!h) return;
  var post = h.postMessage.bind(h);
  window.__recorded = [];
  h.postMessage = function (message) {
    var sent = JSON.stringify(message);
    return post(message).then(function (reply) {
      window.__recorded.push([sent, reply]);
      return reply;
    });
  };
})();)JS",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
        nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(window.view()),
                                           recorder);
    webkit_user_script_unref(recorder);
    window.load("/");
    Json recorded;
    const bool ready = spin_until(
        [&] {
            recorded = run_js(window.view(), "return window.__recorded || [];");
            for (const auto& call : recorded)
                if (is_ready_call(call_key(call[0].get<std::string>().c_str()))) return true;
            g_usleep(20000);
            return false;
        },
        std::chrono::seconds(30));
    if (!ready) bench::fail("the page never said startup_ready");
    Json calls = Json::array();
    for (const auto& call : recorded)
        calls.push_back({{"call", call_key(call[0].get<std::string>().c_str())},
                         {"reply", call[1].get<std::string>()}});
    fixtures::write_file(out, dump_json(calls));
    return 0;
}

struct StartRun {
    double ms = 0;
    bool splash = false;
    std::vector<std::pair<std::string, double>> marks;  // from exec, in the order written
};

// The points of a start as marked by the process, in milliseconds from `start`.
std::vector<std::pair<std::string, double>> read_marks(
    const fs::path& file, std::chrono::steady_clock::time_point start) {
    std::vector<std::pair<std::string, double>> out;
    std::error_code error;
    if (!fs::exists(file, error)) return out;
    const double origin =
        std::chrono::duration<double, std::milli>(start.time_since_epoch()).count();
    const std::string text = fixtures::read_file(file);
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        if (end == std::string::npos) break;
        if (auto mark = parse_json_strict(text.substr(at, end - at)))
            out.emplace_back(mark->at("mark").get<std::string>(),
                             mark->at("ms").get<double>() - origin);
        at = end + 1;
    }
    return out;
}

// The environment of every run of the start figure: one home, configuration and data folders.
std::vector<std::string> start_environment(const fixtures::TempDir& home) {
    // Ours last would lose to the inherited values: getenv finds the first of a name.
    const std::vector<std::pair<std::string, fs::path>> own = {
        {"HOME", home.path()},
        {"CONFIG_DIR", home / "config"},
        {"XDG_DATA_HOME", home / "data"},
        {"XDG_CACHE_HOME", home / "cache"},
        {"WRENLOCK_SHELL_TRACE", home / "trace.jsonl"},
        {"WRENLOCK_START_MARKS", home / "marks.jsonl"}};
    std::vector<std::string> vars;
    for (const auto& [name, value] : own) vars.push_back(name + "=" + value.string());
    for (char** e = environ; *e; ++e) {
        const std::string_view var(*e);
        bool replaced = false;
        for (const auto& [name, value] : own) replaced |= var.starts_with(name + "=");
        if (!replaced) vars.emplace_back(var);
    }
    return vars;
}

pid_t spawn_in(const std::vector<std::string>& argv, const fixtures::TempDir& home) {
    std::vector<std::string> vars = start_environment(home), owned = argv;
    std::vector<char*> envp, args;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    for (auto& a : owned) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0)
        bench::fail("cannot start " + owned[0]);
    return pid;
}

// exec → "main" shown in the program's trace; the process is then ended.
StartRun timed_start(const std::vector<std::string>& argv, const fixtures::TempDir& home) {
    const fs::path trace = home / "trace.jsonl";
    const fs::path marks = home / "marks.jsonl";
    fs::remove(trace);
    fs::remove(marks);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawn_in(argv, home);
    StartRun run;
    const std::string shown = R"("label":"main","op":"show")";
    for (;;) {
        std::error_code error;
        if (fs::exists(trace, error)) {
            const std::string text = fixtures::read_file(trace);
            if (text.find(shown) != std::string::npos) {
                run.ms = std::chrono::duration<double, std::milli>(
                             std::chrono::steady_clock::now() - start)
                             .count();
                run.splash = text.find(R"("label":"splash","op":"build")") != std::string::npos;
                // Calls after the reveal (the update check) are no part of the start.
                if (text.find(R"("kind":"miss")") < text.find(shown))
                    bench::fail("the peer's page made a call the program was not seen to answer: " +
                                text);
                break;
            }
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30))
            bench::fail(argv[0] + " never showed its window");
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    run.marks = read_marks(marks, start);
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? "" : fmt::format("{:.0f}–{:.0f} ms", v.front(), v.back());
}

// Each mark's median over the runs, in the order the marks came.
class MarkTable {
  public:
    void add(const StartRun& run) {
        for (const auto& [name, ms] : run.marks) {
            auto it = std::find_if(marks_.begin(), marks_.end(),
                                   [&](const auto& m) { return m.first == name; });
            if (it == marks_.end()) it = marks_.insert(marks_.end(), {name, {}});
            it->second.push_back(ms);
        }
    }
    std::string text() const {
        std::string out;
        for (const auto& [name, values] : marks_)
            out += fmt::format("{}{} {:.0f}", out.empty() ? "" : ", ", name, median(values));
        return out;
    }

  private:
    std::vector<std::pair<std::string, std::vector<double>>> marks_;
};

void start_figure() {
    fixtures::TempDir home;
    fs::create_directories(home / "config");
    const std::string answers = (home / "answers.json").string();
    const pid_t recorder = spawn_in({"/proc/self/exe", "--record-answers", answers}, home);
    int status = 0;
    ::waitpid(recorder, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        bench::fail("the program's answers to its page could not be recorded");
    // WRENLOCK_BENCH_PROGRAM: another build of the program, to compare two builds in one run.
    const char* other = std::getenv("WRENLOCK_BENCH_PROGRAM");
    const std::string program = other && *other ? other : WRENLOCK_PROGRAM;
    std::vector<double> ours, peer, unconfined;
    MarkTable our_marks, peer_marks;
    int splashes = 0;
    const std::string page = peer_page(home.path());
    const std::string trace = (home / "trace.jsonl").string();
    for (int i = 0; i < kStarts; ++i) {
        const auto o = timed_start({program}, home);
        const auto p = timed_start(
            {"/proc/self/exe", "--peer-window", page, trace, answers, "sandboxed"}, home);
        const auto u = timed_start({"/proc/self/exe", "--peer-window", page, trace, answers}, home);
        if (i == 0) continue;
        ours.push_back(o.ms);
        peer.push_back(p.ms);
        unconfined.push_back(u.ms);
        splashes += o.splash;
        our_marks.add(o);
        peer_marks.add(p);
    }
    bench::print_figure(
        "warm start, exec to main shown (median)", median(ours), median(peer), {},
        "one WebKitGTK window, sandboxed, the same page from file:// to startup_ready");
    std::printf("  spread: ours %s, the peer's %s\n", spread(ours).c_str(), spread(peer).c_str());
    std::printf("  the reveal came before the 300 ms splash step in %d of %d starts\n",
                kStarts - 1 - splashes, kStarts - 1);
    // The program keeps WebKit's sandbox on: the same peer without it shows what it costs.
    std::printf("  the peer with its web process not sandboxed: %.1f ms (ours / it: %.2f)\n",
                median(unconfined), median(ours) / median(unconfined));
    std::printf("  ours from exec, ms (medians): %s\n", our_marks.text().c_str());
    std::printf("  the peer's from exec, ms (medians): %s\n", peer_marks.text().c_str());
}

bool load(WebKitWebView* view, const std::string& uri) {
    bool finished = false;
    auto id = g_signal_connect(view, "load-changed",
                               G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer f) {
                                   if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(f) = true;
                               }),
                               &finished);
    webkit_web_view_load_uri(view, uri.c_str());
    const bool ok = spin_until([&] { return finished; }, std::chrono::seconds(30));
    g_signal_handler_disconnect(view, id);
    return ok;
}

void in_view_figures() {
    gtk_init(nullptr, nullptr);
    fixtures::isolate_git_environment();
    fixtures::TempDir data;
    setenv("XDG_DATA_HOME", (data / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (data / "cache").c_str(), 1);
    WebContext context(compiled_assets());
    auto hub = std::make_shared<EventHub>();
    auto app = Application::create(Environment::from_process(), hub);
    MainWindow window(context, app->table(), *hub, std::make_shared<GtkDialogService>());
    if (!load(window.view(), page_url("/index.html"))) bench::fail("index.html did not load");

    // A commit whose message is 16 MiB: the result of last_commit_message.
    auto repo = fixtures::make_linear_repo(1);
    std::string message = "grand message\n\n";
    for (int i = 0; message.size() < 16u << 20; ++i)
        message += "ligne " + std::to_string(i) + " abcdefghijklmnopqrstuvwxyz\n";
    fixtures::write_file(repo->path() / "message.txt", message);
    repo->git({"commit", "--allow-empty", "--cleanup=verbatim", "-F", "message.txt"});
    const std::string args = dump_json(Json{{"path", repo->str()}});
    // The same text as JSON, kept in the page for the peer.
    run_js(window.view(),
           "window.__bench = JSON.stringify(await window.__WRENLOCK_IPC__.invoke("
           "'last_commit_message', " +
               args + ")); return window.__bench.length;");
    std::vector<double> ours, peer, alone;
    Json length;
    for (int i = 0; i < 6; ++i) {
        // The command by itself, dispatched in the process: what invoke adds is the rest.
        bool answered = false;
        const double command_ms = bench::time_ms([&] {
            app->table().dispatch("last_commit_message", Json{{"path", repo->str()}},
                                  [&](CallAnswer) { answered = true; });
            if (!spin_until([&] { return answered; }, std::chrono::seconds(60)))
                bench::fail("last_commit_message never answered");
        });
        const Json o = run_js(window.view(),
                              "const t0 = performance.now(); const t = await "
                              "window.__WRENLOCK_IPC__.invoke('last_commit_message', " +
                                  args + "); return [performance.now() - t0, t.length];");
        const Json p = run_js(window.view(),
                              "const t0 = performance.now(); const t = JSON.parse(window.__bench);"
                              " return [performance.now() - t0, t.length];");
        if (!o.is_array() || !p.is_array() || o[1] != p[1]) bench::fail("16 MiB result differs");
        length = o[1];
        if (i == 0) continue;
        ours.push_back(o[0].get<double>());
        peer.push_back(p[0].get<double>());
        alone.push_back(command_ms);
    }
    bench::print_figure("16 MiB result through invoke (median)", median(ours), median(peer), {},
                        "JSON.parse of the same text in the view");
    std::printf("  of which the command alone (its read of the commit, in the process): %.1f ms\n",
                median(alone));

    // What WebKit alone takes: a plain view whose reply handler answers with the same result,
    // made once beforehand, in the two forms the page's channel uses: the envelope text the page
    // parses (a small reply's), and the object {value: string} (a large string's), whose string
    // needs no parse.
    struct FloorReplies {
        std::string envelope, string;
    } floor{R"({"ok":)" + run_js(window.view(), "return window.__bench;").get<std::string>() + "}",
            run_js(window.view(), "return JSON.parse(window.__bench);").get<std::string>()};
    WebKitUserContentManager* floor_content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(floor_content, "floor",
                                                                           nullptr);
    g_signal_connect(floor_content, "script-message-with-reply-received::floor",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer data) {
                         const auto* replies = static_cast<const FloorReplies*>(data);
                         const bool as_string = jsc_value_to_int32(message) == 1;
                         const std::string& text = as_string ? replies->string : replies->envelope;
                         JSCContext* context = jsc_value_get_context(message);
                         GBytes* bytes = g_bytes_new_static(text.data(), text.size());
                         JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
                         g_bytes_unref(bytes);
                         if (as_string) {
                             JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
                             jsc_value_object_set_property(object, "value", value);
                             g_object_unref(value);
                             value = object;
                         }
                         webkit_script_message_reply_return_value(reply, value);
                         g_object_unref(value);
                         return TRUE;
                     }),
                     &floor);
    GtkWidget* floor_window = gtk_offscreen_window_new();
    auto* floor_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", floor_content, nullptr));
    gtk_container_add(GTK_CONTAINER(floor_window), GTK_WIDGET(floor_view));
    gtk_widget_show_all(floor_window);
    {
        bool loaded = false;
        g_signal_connect(floor_view, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer f) {
                             if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(f) = true;
                         }),
                         &loaded);
        webkit_web_view_load_html(floor_view, "<!doctype html><title>floor</title>",
                                  "http://localhost/");
        if (!spin_until([&] { return loaded; }, std::chrono::seconds(30)))
            bench::fail("the plain view did not load");
    }
    std::vector<double> transfer, parse, string_transfer;
    for (int i = 0; i < 6; ++i) {
        const Json f = run_js(floor_view,
                              "const h = window.webkit.messageHandlers.floor;"
                              " const t0 = performance.now(); const r = await h.postMessage(0);"
                              " const t1 = performance.now(); const t = JSON.parse(r).ok;"
                              " const t2 = performance.now(); const s = await h.postMessage(1);"
                              " return [t1 - t0, t2 - t1, performance.now() - t2, t.length,"
                              " s.value.length];");
        if (!f.is_array() || f[3] != length || f[4] != length)
            bench::fail("the plain view's result differs");
        if (i == 0) continue;
        transfer.push_back(f[0].get<double>());
        parse.push_back(f[1].get<double>());
        string_transfer.push_back(f[2].get<double>());
    }
    std::printf(
        "  WebKit alone, the result made beforehand, through a plain view's reply: as the "
        "envelope text %.1f ms (transfer %.1f, the page's parse %.1f), as the string itself "
        "%.1f ms (over the peer: %.2f)\n",
        median(transfer) + median(parse), median(transfer), median(parse), median(string_transfer),
        median(string_transfer) / median(peer));
    gtk_widget_destroy(floor_window);
    g_object_unref(floor_content);

    // index.html and its modules, each loaded in the view: through the asset scheme and from
    // the files the table was packed from. Both views run no script, so both sides do the same
    // work (index.html through the scheme would otherwise start the whole interface, while from
    // file:// its root-relative module paths resolve to nothing). The peer's index.html is a copy
    // whose root-relative paths point into ui/build, so it loads the same style sheet.
    std::vector<std::string> paths;
    for (const auto& entry : compiled_assets().entries()) {
        const std::string path(entry.path);
        if (path == "/index.html" || path.ends_with(".js")) paths.push_back(path);
    }
    const auto peer_uri = [&](const std::string& path) {
        if (path != "/index.html") return "file://" + (kUiBuild / path.substr(1)).string();
        std::string html = fixtures::read_file(kUiBuild / "index.html");
        const std::string root = "file://" + kUiBuild.string() + "/";
        for (const std::string quote : {"\"", "'"})
            for (std::size_t at = 0; (at = html.find(quote + "/", at)) != std::string::npos;)
                html.replace(at, quote.size() + 1, quote + root);
        fixtures::write_file(data / "index.html", html);
        return "file://" + (data / "index.html").string();
    };
    webkit_settings_set_enable_javascript(webkit_web_view_get_settings(window.view()), FALSE);
    // The program's view refuses file:// navigation: the peer loads in a plain view.
    GtkWidget* plain_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* plain_view = webkit_web_view_new();
    webkit_settings_set_enable_javascript(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(plain_view)),
                                          FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(plain_view)), TRUE);
    gtk_container_add(GTK_CONTAINER(plain_window), plain_view);
    gtk_widget_show_all(plain_window);
    std::vector<double> scheme, files, largest_scheme, largest_files, serving;
    std::string largest;
    std::size_t largest_size = 0;
    for (const auto& path : paths)
        if (const auto* e = compiled_assets().find(path); e && e->size > largest_size) {
            largest = path;
            largest_size = e->size;
        }
    for (int i = 0; i < 6; ++i) {
        double s = 0, f = 0;
        // What the table itself does for these requests (Brotli, the policy), in the process.
        serving.push_back(bench::time_ms([&] {
            for (const auto& path : paths)
                if (!compiled_assets().serve(path)) bench::fail(path + " is not served");
        }));
        for (const auto& path : paths) {
            // A load that never finishes would be timed as the wait's limit: end instead.
            const auto timed_load = [&](WebKitWebView* view, const std::string& uri) {
                bool ok = false;
                const double ms = bench::time_ms([&] { ok = load(view, uri); });
                if (!ok) bench::fail(uri + " did not load");
                return ms;
            };
            const double ours_ms = timed_load(window.view(), page_url(path));
            const double peer_ms = timed_load(WEBKIT_WEB_VIEW(plain_view), peer_uri(path));
            s += ours_ms;
            f += peer_ms;
            if (path == largest && i > 0) {
                largest_scheme.push_back(ours_ms);
                largest_files.push_back(peer_ms);
            }
        }
        if (i == 0) continue;
        scheme.push_back(s);
        files.push_back(f);
    }
    bench::print_figure(
        fmt::format("index.html and its {} modules, loaded one by one (median)", paths.size() - 1),
        median(scheme), median(files), {}, "the same files from file://");
    std::printf("  of which the table's own serving of them all: %.1f ms\n", median(serving));
    std::printf("  the largest, %s (%zu bytes): ours %.1f ms, file:// %.1f ms\n", largest.c_str(),
                largest_size, median(largest_scheme), median(largest_files));
}

}  // namespace

int main(int argc, char** argv) {
    start_mark("main");
    if ((argc == 5 || argc == 6) && std::string_view(argv[1]) == "--peer-window")
        return peer_window(argv[2], argv[3], argv[4], argc == 6);
    if (argc == 3 && std::string_view(argv[1]) == "--record-answers")
        return record_answers(argv[2]);
    if (!std::getenv("DISPLAY")) {
        std::puts("shell_bench: no display (bench/run starts one with xvfb-run)");
        return 0;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
    start_figure();
    in_view_figures();
    std::fflush(stdout);
    std::_Exit(0);
}
