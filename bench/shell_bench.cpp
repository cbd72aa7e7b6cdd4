// The desktop shell against plain WebKitGTK in the same run (needs a display):
// - warm start, exec of build/wrenlock until `main` is shown, against this program opening the
//   same index.html from file:// in one window and showing it once loaded;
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
#include <string>
#include <thread>
#include <vector>

#include "commands/application.hpp"
#include "core/event_hub.hpp"
#include "core/json.hpp"
#include "shell/asset_table.hpp"
#include "shell/gtk_dialog_service.hpp"
#include "shell/main_window.hpp"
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

// The peer of the start: one WebKitGTK window with index.html from file://, shown once loaded.
// With `sandboxed`, its web process is confined as the program's is.
int peer_window(const char* page, const char* trace, bool sandboxed) {
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_set_sandbox_enabled(context, sandboxed);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);
    g_signal_connect(
        view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            if (event != WEBKIT_LOAD_FINISHED) return;
            gtk_window_present(GTK_WINDOW(data));
            append_line(static_cast<const char*>(g_object_get_data(G_OBJECT(data), "trace")),
                        R"({"kind":"window","label":"main","op":"show"})");
        }),
        window);
    g_object_set_data(G_OBJECT(window), "trace", const_cast<char*>(trace));
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page);
    gtk_main();
    return 0;
}

struct StartRun {
    double ms = 0;
    bool splash = false;
};

// exec → "main" shown in the program's trace; the process is then ended.
StartRun timed_start(const std::vector<std::string>& argv, const fixtures::TempDir& home) {
    const fs::path trace = home / "trace.jsonl";
    fs::remove(trace);
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) vars.emplace_back(*e);
    vars.push_back("HOME=" + home.path().string());
    vars.push_back("CONFIG_DIR=" + (home / "config").string());
    vars.push_back("XDG_DATA_HOME=" + (home / "data").string());
    vars.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    vars.push_back("WRENLOCK_SHELL_TRACE=" + trace.string());
    std::vector<char*> envp, args;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> owned = argv;
    for (auto& a : owned) args.push_back(a.data());
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0)
        bench::fail("cannot start " + owned[0]);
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
                break;
            }
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30))
            bench::fail(owned[0] + " never showed its window");
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void start_figure() {
    fixtures::TempDir home;
    fs::create_directories(home / "config");
    std::vector<double> ours, peer, confined;
    int splashes = 0;
    const std::string page = "file://" + (kUiBuild / "index.html").string();
    const std::string trace = (home / "trace.jsonl").string();
    for (int i = 0; i < kStarts; ++i) {
        const auto o = timed_start({WRENLOCK_PROGRAM}, home);
        const auto p = timed_start({"/proc/self/exe", "--peer-window", page, trace}, home);
        const auto c =
            timed_start({"/proc/self/exe", "--peer-window", page, trace, "sandboxed"}, home);
        if (i == 0) continue;
        ours.push_back(o.ms);
        peer.push_back(p.ms);
        confined.push_back(c.ms);
        splashes += o.splash;
    }
    bench::print_figure("warm start, exec to main shown (median)", median(ours), median(peer), {},
                        "one WebKitGTK window, index.html from file://");
    std::printf("  the reveal came before the 300 ms splash step in %d of %d starts\n",
                kStarts - 1 - splashes, kStarts - 1);
    // The program keeps WebKit's sandbox on: the same peer with it on shows what it costs.
    std::printf("  the peer with its web process sandboxed as ours: %.1f ms (ours / it: %.2f)\n",
                median(confined), median(ours) / median(confined));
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
    if ((argc == 4 || argc == 5) && std::string_view(argv[1]) == "--peer-window")
        return peer_window(argv[2], argv[3], argc == 5);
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
