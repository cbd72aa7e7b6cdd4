// The shell in a real WebKit view: asset scheme, policy, IPC, navigation, dialogs, storage and
// colours. Every case runs under Xvfb in a private D-Bus session (scripts/run-tests).
#include <brotli/encode.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/application.hpp"
#include "core/event_hub.hpp"
#include "shell/asset_table.hpp"
#include "shell/gtk_dialog_service.hpp"
#include "shell/main_window.hpp"
#include "shell/splash_window.hpp"
#include "shell/theme_background.hpp"
#include "shell/web_context.hpp"
#include "support/fixtures.hpp"

// Last: the X headers' macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#undef None
#undef Bool
#undef Status

namespace wrenlock {
namespace {

namespace fs = std::filesystem;

// Gives a script's source expression as a content security policy writes it. The browser hashes
// the exact text between the script tags, so a single changed space gives another hash and the
// script is blocked.
std::string hash_source(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    unsigned char b64[64];
    // 32 digest bytes become 44 base64 characters plus a terminating NUL, which fits the 64-byte
    // buffer. The returned length leaves the NUL out.
    const int n = EVP_EncodeBlock(b64, digest, sizeof digest);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

std::string compress(const std::string& text) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
    // In and out: the room available before the call, the bytes written after it. The buffer is
    // cut to that size below.
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const uint8_t*>(text.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// Each attempt to turn text into code sets one flag if it runs and another if it throws, so the
// test can tell a blocked call from a script that never ran. The newline after the opening
// parenthesis is part of the hashed text.
const std::string kListedScript = R"(
  window.bootRan = true;
  try { eval('window.evalRan = true'); } catch (e) { window.evalBlocked = true; }
  try { new Function('window.functionRan = true')(); } catch (e) { window.functionBlocked = true; })";
const std::string kModule = "window.moduleRan = true;";
// Holds a listed inline script, an unlisted one, a module from our own origin and three kinds of
// link. It is built from kListedScript, which must stay defined above it: globals in one source
// file are initialised in order of definition.
const std::string kTestPage =
    "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\">"
    "<script>" +
    kListedScript +
    "</script>"
    "<script>window.unlistedRan = true;</script>"
    "<script type=\"module\" src=\"/test/module.js\"></script>"
    "</head><body>"
    "<a id=\"blank\" href=\"https://example.com/blank\" target=\"_blank\">b</a>"
    "<a id=\"mail\" href=\"mailto:a@example.com\" target=\"_blank\">m</a>"
    "<a id=\"away\" href=\"https://example.com/away\">a</a>"
    "</body></html>";

// The real interface plus two test files.
const AssetTable& test_assets() {
    // These strings are static because the table is given views of the hashes, and the table
    // itself lives until the program ends.
    static const std::string page = compress(kTestPage), module = compress(kModule);
    static const std::string listed = hash_source(kListedScript),
                             module_hash = hash_source(kModule);
    static const AssetTable table = [] {
        const AssetTable& real = compiled_assets();
        std::vector<AssetEntry> entries = real.entries();
        // The data is the compressed page, while the size given is that of the uncompressed text.
        entries.push_back({"/test/page.html", page, kTestPage.size()});
        entries.push_back({"/test/module.js", module, kModule.size()});
        std::vector<std::string_view> global = real.global_hashes();
        // The module's hash joins the global list, while the inline script's hash is tied to its
        // page below.
        global.push_back(module_hash);
        std::sort(global.begin(), global.end());
        std::vector<PageScripts> pages;
        // Both pages must be in the compiled table, since the result of page_hashes is
        // dereferenced unchecked.
        for (auto page_path : {"/index.html", "/splash.html"})
            pages.push_back({page_path, *real.page_hashes(page_path)});
        // Only the first inline script is listed, which is what keeps the second one from running.
        pages.push_back({"/test/page.html", {listed}});
        return AssetTable(std::move(entries), std::move(global), std::move(pages));
    }();
    return table;
}

bool spin_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // Turns the main loop by hand, because WebKit delivers its callbacks there and a plain sleep
    // would hold them back. The iteration does not block, so the deadline is looked at about every
    // millisecond. With a condition that is never true, this serves as a timed wait that keeps the
    // loop running.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

// Runs an async function body in the page and returns its JSON value (or {"thrown": text}).
Json run_js(WebKitWebView* view, const std::string& body) {
    struct Result {
        bool done = false;
        Json value;
    } result;
    // The page hands back one JSON string, so a single conversion covers every type. A body that
    // returns undefined yields an empty object, since JSON.stringify drops the member, which is
    // why bodies without a result end in "return null". A thrown Error object also comes out as
    // {}, whereas rejected strings and plain objects arrive whole.
    const std::string wrapped = "try { return JSON.stringify({value: await (async () => {" + body +
                                "})()}); } catch (e) { return JSON.stringify({thrown: e}); }";
    // -1 means that the text ends at its NUL. The null world name selects the page's own world,
    // where its window variables can be seen.
    webkit_web_view_call_async_javascript_function(
        view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* r = static_cast<Result*>(data);
            GError* error = nullptr;
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), res, &error);
            // The wrapper returns a string whether the body succeeds or throws, so anything else
            // means that the script itself could not run.
            if (v && jsc_value_is_string(v)) {
                char* text = jsc_value_to_string(v);
                auto parsed = parse_json_strict(text);
                r->value = parsed ? *parsed : Json("unparsable");
                g_free(text);
            } else {
                r->value = Json{{"jsError", error ? error->message : "no value"}};
            }
            if (error) g_error_free(error);
            if (v) g_object_unref(v);
            r->done = true;
        },
        &result);
    // The callback writes into a local variable, so this function has to wait for it. The limit is
    // above the default because some cases move many megabytes.
    EXPECT_TRUE(spin_until([&] { return result.done; }, std::chrono::seconds(60))) << body;
    // Unwraps a normal result; an object with "thrown" or "jsError" is returned as it is, for the
    // caller to compare.
    if (result.value.is_object() && result.value.contains("value")) return result.value["value"];
    return result.value;
}

class WebShell : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        fixtures::isolate_git_environment();
        // A child process of the storage test gets its folders from its parent, and replacing them
        // here would lose what the first run stored.
        if (!std::getenv("WRENLOCK_STORAGE_STEP")) {
            // Static, so the folder outlasts this function and stays until the process ends. The
            // variables are set before the context is made.
            static fixtures::TempDir data;
            setenv("XDG_DATA_HOME", (data.path() / "data").c_str(), 1);
            setenv("XDG_CACHE_HOME", (data.path() / "cache").c_str(), 1);
        }
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        // One context serves the whole suite, while each case builds its own application and
        // window on it.
        context_ = new WebContext(test_assets());
    }

    void SetUp() override {
        app = Application::create(Environment::from_process(), hub);
        // The last argument stands in for the desktop's opener: it records the address and reports
        // success, so no browser starts during a test.
        window = std::make_unique<MainWindow>(
            *context_, app->table(), *hub, std::make_shared<GtkDialogService>(),
            [this](const std::string& uri) -> std::expected<void, std::string> {
                opened.push_back(uri);
                return {};
            });
        // The hub is given a bare pointer to the window, which TearDown has to take back before
        // the window goes.
        hub->set_page_delivery([w = window.get()](std::string_view name, const Json& payload) {
            w->deliver_event(name, payload);
        });
    }
    void TearDown() override {
        // Cleared first, so that an event emitted during the teardown cannot reach a destroyed
        // window.
        hub->set_page_delivery({});
        window.reset();
        app.reset();
    }

    void load(const std::string& path) {
        bool finished = false;
        // Connected before the load starts, so the finish cannot be missed, and disconnected
        // afterwards because the handler points at a local variable.
        auto id = g_signal_connect(window->view(), "load-changed",
                                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer f) {
                                       if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(f) = true;
                                   }),
                                   &finished);
        window->load(path);
        ASSERT_TRUE(spin_until([&] { return finished; })) << path;
        g_signal_handler_disconnect(window->view(), id);
    }
    std::string uri() const { return webkit_web_view_get_uri(window->view()); }
    Json js(const std::string& body) { return run_js(window->view(), body); }
    // Starts a script without waiting for its result. Scripts that open a dialog need this,
    // because run_js would wait for a page that is itself waiting for the dialog.
    void start_js(const std::string& script) {
        webkit_web_view_evaluate_javascript(window->view(), script.c_str(), -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    static inline WebContext* context_ = nullptr;
    std::shared_ptr<EventHub> hub = std::make_shared<EventHub>();
    std::unique_ptr<Application> app;
    std::unique_ptr<MainWindow> window;
    std::vector<std::string> opened;
};

TEST_F(WebShell, OnlyListedAndOwnScriptsRun) {
    load("/test/page.html");
    // Polled, because a module script is fetched separately and runs after the page has been
    // parsed.
    EXPECT_TRUE(spin_until([&] { return js("return window.moduleRan === true;") == true; }));
    // The flags come in pairs: the listed script ran, the unlisted one did not, eval both failed
    // to run and threw, and new Function did not run.
    EXPECT_EQ(js("return [window.bootRan === true, window.unlistedRan === undefined,"
                 " window.evalRan === undefined, window.evalBlocked === true,"
                 " window.functionRan === undefined];"),
              Json::parse("[true, true, true, true, true]"));

    // The real page: its hashed boot script starts the router from its modules.
    load("/index.html");
    EXPECT_TRUE(spin_until([&] {
        return js("return Object.keys(window).some((k) => k.startsWith('__sveltekit_'));") == true;
    }));
    EXPECT_EQ(js("return typeof window.__WRENLOCK_IPC__.invoke;"), "function");
}

// The interface starts while `main` is hidden: its page must not run as a hidden page (WebKit
// throttles those), and the first show keeps the page as it is and puts it in the window.
TEST_F(WebShell, APageStartsUnthrottledBeforeTheFirstShowAndKeepsItsState) {
    load("/test/page.html");
    ASSERT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window->window())));
    // The variable marks this document: a reload or a new page at the first show would lose it.
    EXPECT_EQ(js("window.kept = 42; return [document.visibilityState, document.hidden];"),
              Json::parse(R"(["visible", false])"));
    window->show();
    EXPECT_EQ(gtk_widget_get_toplevel(GTK_WIDGET(window->view())), GTK_WIDGET(window->window()));
    // The page learns of a visibility change from another process, so the state is polled rather
    // than read once.
    EXPECT_TRUE(spin_until([&] { return js("return document.visibilityState;") == "visible"; }));
    EXPECT_EQ(js("return window.kept;"), 42);
    // Hidden again (the tray), it is a hidden page like any other.
    window->hide();
    EXPECT_TRUE(spin_until([&] { return js("return document.hidden;") == true; }));
    EXPECT_EQ(js("return window.kept;"), 42);
}

TEST_F(WebShell, CallsReachTheTableAndComeBackUnchanged) {
    load("/test/page.html");
    // An empty folder is not a repository, so the command fails. The error the page sees must
    // equal the one from the same call made without a page.
    fixtures::TempDir plain;
    const Json not_repo = {{"path", plain.path().string()}};
    EXPECT_EQ(js("return await window.__WRENLOCK_IPC__.invoke('working_changes', " +
                 dump_json(not_repo) + ");"),
              (Json{{"thrown", fixtures::invoke_json("working_changes", not_repo, 1)}}));
    EXPECT_EQ(js("return await window.__WRENLOCK_IPC__.invoke('ping', {});"),
              (Json{{"thrown", "Command ping not found"}}));
    EXPECT_EQ(js("return await window.__WRENLOCK_IPC__.invokeBytes('working_changes',"
                 " new Uint8Array([0, 1, 255]));"),
              (Json{{"thrown",
                     "invalid args `path` for command `working_changes`: command working_changes "
                     "expected a value for key path but the IPC call used a bytes payload"}}));
    EXPECT_EQ(js("return await window.__WRENLOCK_IPC__.invoke('plugin:app|version', {});"),
              "1.0.0");
    // A page may not emit events itself. The answer is "not allowed" here, unlike the "not found"
    // of an unknown command.
    EXPECT_EQ(js("return await window.__WRENLOCK_IPC__.invoke('plugin:event|emit',"
                 " {event: 'deep-link://new-url', payload: 'x'});"),
              (Json{{"thrown", "Command plugin:event|emit not allowed"}}));

    // A 16 MiB result arrives whole.
    auto repo = fixtures::make_linear_repo(1);
    std::string message = "grand message\n\n";
    // 16u << 20 is 16,777,216 bytes; the numbered lines differ, so a lost or repeated piece would
    // change the hash.
    for (int i = 0; message.size() < 16u << 20; ++i)
        message += "ligne " + std::to_string(i) + " abcdefghijklmnopqrstuvwxyz\n";
    fixtures::write_file(repo->path() / "message.txt", message);
    // Verbatim cleanup stops git from trimming the message, and --allow-empty is needed because
    // message.txt is never added.
    repo->git({"commit", "--allow-empty", "--cleanup=verbatim", "-F", "message.txt"});
    auto expected = app->table().call("last_commit_message", {{"path", repo->str()}});
    ASSERT_EQ(expected.kind, CallAnswer::Kind::Resolved);
    const std::string text = expected.json().get<std::string>();
    ASSERT_GE(text.size(), 16u << 20);
    // Both sides compute h * 31 + c modulo 2^32: for "gr" that is 103 * 31 + 114 = 3307. In the
    // page, Math.imul keeps the product to 32 bits and >>> 0 makes it unsigned. The text is plain
    // ASCII, so C++ bytes and JavaScript character codes agree.
    std::uint32_t hash = 0;
    for (unsigned char c : text) hash = hash * 31 + c;
    // Sending back just the length and the hash keeps the large text out of run_js, so this
    // measures the IPC reply and not the test's own channel.
    EXPECT_EQ(js("const t = await window.__WRENLOCK_IPC__.invoke('last_commit_message', " +
                 dump_json(Json{{"path", repo->str()}}) +
                 "); let h = 0; for (let i = 0; i < t.length; i++) h = (Math.imul(h, 31) + "
                 "t.charCodeAt(i)) >>> 0; return [t.length, h];"),
              (Json::array({text.size(), hash})));
}

// Large replies travel in another form than small ones; the page sees the same values.
TEST_F(WebShell, LargeRepliesArriveAsTheHarnessGivesThem) {
    load("/test/page.html");
    const auto invoke = [&](const std::string& cmd, const Json& args) {
        // dump_json quotes the command and its arguments, so they can stand in the script as
        // JavaScript literals.
        return js("return await window.__WRENLOCK_IPC__.invoke(" + dump_json(Json(cmd)) + ", " +
                  dump_json(args) + ");");
    };
    // A string result of a few MiB: accents, CJK, characters outside the BMP (surrogate pairs in
    // the page), CRLF, a literal U+FFFD, and broken sequences that come out as U+FFFD.
    auto repo = fixtures::make_linear_repo(1);
    std::string message = "sujet \xC3\xA9t\xC3\xA9\r\n\r\n";
    for (int i = 0; message.size() < 3u << 20; ++i)
        message += "ligne " + std::to_string(i) +
                   " \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD \"q\" \\ \t\r\n";
    // Three kinds of broken UTF-8: a lead byte without its continuation, an encoded surrogate, and
    // a four-byte character cut after three bytes.
    const std::string broken = message + "fin \xC3\x28 \xED\xA0\x80 \xF0\x9F\x98";
    for (const auto& text : {message, broken}) {
        fixtures::write_file(repo->path() / "message.txt", text);
        repo->git({"commit", "-q", "--allow-empty", "--cleanup=verbatim", "-F", "message.txt"});
        const Json args = {{"path", repo->str()}};
        const Json expected = fixtures::invoke_json("last_commit_message", args);
        ASSERT_TRUE(expected.is_string());
        // Compared inside EXPECT_TRUE, so that a mismatch does not print several megabytes.
        EXPECT_TRUE(invoke("last_commit_message", args) == expected);
    }

    // A large object result: 2,000 untracked files with long names.
    const std::string name(150, 'n');
    // 2,000 names of more than 150 bytes each make over 300,000 bytes, above the 262,144 asserted
    // below.
    for (int i = 0; i < 2000; ++i) repo->write(name + "-\xC3\xA9-" + std::to_string(i), "x\n");
    const Json changes_args = {{"path", repo->str()}};
    const Json changes = fixtures::invoke_json("working_changes", changes_args);
    ASSERT_GT(dump_json(changes).size(), 256u * 1024);
    EXPECT_TRUE(invoke("working_changes", changes_args) == changes);

    // A large failure: git's long output in the CommandError, which the call rejects with.
    fixtures::write_file(repo->path() / ".git" / "hooks" / "pre-commit",
                         "#!/bin/sh\nfor i in $(seq 20000); do echo \"refus \xC3\xA9 $i "
                         "abcdefghijklmnopqrstuvwxyz\"; done\nexit 1\n");
    // Git ignores a hook that is not executable, and the commit would then succeed.
    fs::permissions(repo->path() / ".git" / "hooks" / "pre-commit", fs::perms::owner_all);
    repo->git({"add", "-A"});
    const Json commit_args = {
        {"path", repo->str()}, {"subject", "s"}, {"body", ""}, {"amend", false}};
    // The hook fails every time, so this call creates no commit and the page's call below meets
    // the same repository and the same error. At 20,000 lines of nearly 40 bytes or more, the
    // output is far above the asserted size.
    const Json error = fixtures::invoke_json("create_commit", commit_args, 1);
    ASSERT_GT(dump_json(error).size(), 256u * 1024);
    EXPECT_TRUE(invoke("create_commit", commit_args) == (Json{{"thrown", error}}));
}

// The program's page over the real back end, in the program's window: a new user lands on home.
TEST_F(WebShell, TheProgramPageOpensOnTheHomeScreen) {
    fixtures::TempDir config;
    // The application made by SetUp has already read its environment, so it is torn down and built
    // again with an empty configuration folder. The second TearDown comes from the test framework
    // as usual.
    TearDown();
    setenv("CONFIG_DIR", config.path().c_str(), 1);
    SetUp();
    // Removed again at once, so later cases in this process do not start with a folder that is
    // gone by then.
    unsetenv("CONFIG_DIR");
    load("/");
    const std::string read =
        "const text = (s) => document.querySelector(s)?.textContent.trim() ?? null;"
        "return [text('h1'), text('.subtitle'), text('.empty-title')];";
    // The interface draws itself after the load has finished, so the heading is awaited. A missing
    // element reads as null and does not throw.
    ASSERT_TRUE(spin_until([&] { return js(read)[0] == "Accueil"; })) << js(read);
    EXPECT_EQ(js(read), (Json::array({"Accueil", "Retrouvez vos dépôts ou ajoutez-en un nouveau.",
                                      "Aucun dépôt pour le moment"})));
}

TEST_F(WebShell, EventsReachThePageListenersInOrder) {
    load("/test/page.html");
    // The second listener is removed before any event is sent, so the word 'second' must not
    // appear in the list.
    js("window.seen = []; await window.__WRENLOCK_IPC__.listen('remote-progress',"
       " (p) => window.seen.push(p)); const id = await window.__WRENLOCK_IPC__.listen("
       "'remote-progress', (p) => window.seen.push('second')); "
       "await window.__WRENLOCK_IPC__.unlisten('remote-progress', id); return null;");
    for (int i = 0; i < 20; ++i) hub->emit("remote-progress", {{"percent", i}});
    // The page has no listener for this event, so it must leave no trace in the list compared
    // below.
    hub->emit("deep-link://new-url", Json::array({"wrenlock://x"}));
    ASSERT_TRUE(spin_until([&] { return js("return window.seen.length;") == 20; }));
    Json expected = Json::array();
    for (int i = 0; i < 20; ++i) expected.push_back({{"percent", i}});
    EXPECT_EQ(js("return window.seen;"), expected);
}

TEST_F(WebShell, TheSplashViewHasNoIpcAndFollowsItsSettings) {
    SplashWindow splash(*context_, splash_window_look(Theme::Dark, true, "1.0.0"));
    bool loaded = false;
    splash.load([&] { loaded = true; });
    ASSERT_TRUE(spin_until([&] { return loaded; }));
    EXPECT_EQ(run_js(splash.view(),
                     "return [typeof window.__WRENLOCK_IPC__, typeof (window.webkit &&"
                     " window.webkit.messageHandlers && window.webkit.messageHandlers.wrenlock),"
                     " document.documentElement.dataset.theme,"
                     " document.querySelector('.version').textContent];"),
              Json::parse(R"(["undefined", "undefined", "dark", "Version 1.0.0"])"));
    // The second call goes past the end and has no text: progress 2 is limited to 1 and shown as
    // 100, and the empty text leaves the earlier status in place.
    splash.evaluate(splash_progress_script(0.35, "Recherche de Git…"));
    splash.evaluate(splash_progress_script(2, ""));
    EXPECT_TRUE(spin_until([&] {
        return run_js(
                   splash.view(),
                   "return document.querySelector('.progress').getAttribute('aria-valuenow');") ==
               "100";
    }));
    EXPECT_EQ(run_js(splash.view(), "return document.querySelector('.status').textContent;"),
              "Recherche de Git…");
    EXPECT_EQ(splash_progress_script(0.7, "Restauration des dépôts…"),
              "window.wrenlockSplash && window.wrenlockSplash.progress(0.7, \"Restauration des "
              "dépôts…\");");
    // Below the range, -3 becomes 0. The quote in the text is escaped, so it cannot end the string
    // literal.
    EXPECT_EQ(splash_progress_script(-3, "</script>\""),
              "window.wrenlockSplash && window.wrenlockSplash.progress(0, \"</script>\\\"\");");
}

TEST_F(WebShell, NavigationStaysOnOurPagesAndLinksGoToTheDesktop) {
    load("/test/page.html");
    const std::string page = uri();
    for (const char* target : {"https://example.com/", "file:///etc/passwd", "data:text/html,x",
                               "wrenlock://oauth/callback"}) {
        js(std::string("location.href = ") + dump_json(Json(target)) + "; return null;");
        // The address should not change, and there is no event to await for that, so the test
        // pauses and then runs the main loop before it looks.
        g_usleep(200 * 1000);
        spin_until([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_EQ(uri(), page) << target;
    }
    // An ordinary link to another site is dropped altogether: it neither navigates nor appears
    // among the opened addresses below.
    js("document.getElementById('away').click(); return null;");
    js("document.getElementById('blank').click(); document.getElementById('mail').click();"
       " return null;");
    // Both clicks come from one script, and the recorded order must follow them.
    ASSERT_TRUE(spin_until([&] { return opened.size() >= 2; }));
    EXPECT_EQ(opened,
              (std::vector<std::string>{"https://example.com/blank", "mailto:a@example.com"}));
    EXPECT_EQ(uri(), page);
    // The page's own opener call: https only.
    EXPECT_EQ(js("return await window.__WRENLOCK_IPC__.invoke('plugin:opener|open_url',"
                 " {url: 'http://example.com'});"),
              (Json{{"thrown", "Not allowed to open url"}}));
    EXPECT_EQ(js("return await window.__WRENLOCK_IPC__.invoke('plugin:opener|open_url',"
                 " {url: 'https://example.com/ok'});"),
              nullptr);
    EXPECT_EQ(opened.back(), "https://example.com/ok");
}

void give_uri(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer uri) {
    // GTK expects a list ended by a null pointer; the user data is the file's URI as given when
    // the signal was connected.
    gchar* list[] = {static_cast<gchar*>(uri), nullptr};
    gtk_selection_data_set_uris(data, list);
}

// A real drag and drop: a file dragged from a window of the test with the pointer (XTest
// through GDK) and let go over the page.
TEST_F(WebShell, ADroppedFileDoesNotNavigate) {
    fixtures::TempDir files;
    fixtures::write_file(files / "notes.txt", "dropped");
    gchar* file_uri = g_filename_to_uri((files / "notes.txt").c_str(), nullptr, nullptr);
    // Copied so that GLib's string can be freed. The copy must live as long as the source window,
    // whose signal handler holds a pointer to its text.
    const std::string dropped = file_uri;
    g_free(file_uri);

    // Below the 800 pixels a window of another test run beside this one may cover from the
    // corner: the press must land on the source.
    const int source_y = std::max(0, gdk_window_get_height(gdk_get_default_root_window()) - 130);
    // A popup window is not placed by a window manager, so it appears at exactly the position the
    // pointer is sent to.
    GtkWidget* source_window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_move(GTK_WINDOW(source_window), 0, source_y);
    gtk_window_set_default_size(GTK_WINDOW(source_window), 120, 120);
    GtkWidget* source = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(source_window), source);
    GtkTargetEntry uris{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(source, GDK_BUTTON1_MASK, &uris, 1, GDK_ACTION_COPY);
    g_signal_connect(source, "drag-data-get", G_CALLBACK(give_uri),
                     const_cast<char*>(dropped.c_str()));
    gtk_widget_show_all(source_window);
    bool began = false;
    g_signal_connect(source, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer b) {
                         *static_cast<bool*>(b) = true;
                     }),
                     &began);

    load("/test/page.html");
    const std::string page = uri();
    // Starts at x 200, clear of the source window, which ends at x 120.
    gtk_window_move(window->window(), 200, 0);
    window->show();
    js("window.marker = 1; window.dragged = false;"
       " document.addEventListener('dragenter', () => { window.dragged = true; });"
       " return null;");
    spin_until([] { return false; }, std::chrono::milliseconds(500));  // both windows mapped
    // The source is raised last and ends up on top, so the press lands on it.
    gdk_window_raise(gtk_widget_get_window(GTK_WIDGET(window->window())));
    gdk_window_raise(gtk_widget_get_window(source_window));

    // Real pointer events from the X server (XTest), so that the drag's grabs work as for a
    // person's hand.
    Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    auto pointer_to = [&](int px, int py) {
        // -1 means the current screen. After each move the main loop runs for 15 ms, so that GTK
        // and WebKit see a path of motion events rather than one jump.
        XTestFakeMotionEvent(x, -1, px, py, CurrentTime);
        XFlush(x);
        spin_until([] { return false; }, std::chrono::milliseconds(15));
    };
    // The middle of the 120 by 120 source window.
    pointer_to(60, source_y + 60);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    // Up and right, into the page.
    const int rise = (source_y + 60 - 300) / 40;
    for (int step = 1; step <= 40; ++step) pointer_to(60 + step * 15, source_y + 60 - step * rise);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
    // Time for a navigation to happen if the drop were to cause one.
    spin_until([] { return false; }, std::chrono::seconds(1));

    // These two checks prove that the drag took place; without them, the unchanged address would
    // pass even if nothing had been dragged.
    EXPECT_TRUE(began) << "the drag started";
    EXPECT_EQ(js("return window.dragged;"), true) << "the drag reached the page";
    EXPECT_EQ(uri(), page);
    EXPECT_EQ(js("return window.marker;"), 1);  // the same document, not reloaded
    gtk_widget_destroy(source_window);
}

GtkWidget* find_message_dialog() {
    // The caller owns the list but not the windows in it, so the list alone is freed. With several
    // visible dialogs, the last one listed is returned.
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            found = GTK_WIDGET(w->data);
    g_list_free(windows);
    return found;
}

std::vector<std::string> button_labels(GtkWidget* dialog) {
    std::vector<std::string> labels;
    // The action area is deprecated for building dialogs, not for reading one back.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* area = gtk_dialog_get_action_area(GTK_DIALOG(dialog));
    G_GNUC_END_IGNORE_DEPRECATIONS
    GList* children = gtk_container_get_children(GTK_CONTAINER(area));
    // Labels come in the order of the container's children, and children that are not buttons are
    // passed over.
    for (GList* c = children; c; c = c->next)
        if (GTK_IS_BUTTON(c->data)) labels.push_back(gtk_button_get_label(GTK_BUTTON(c->data)));
    g_list_free(children);
    return labels;
}

TEST_F(WebShell, AlertAndConfirmShowNativeDialogs) {
    load("/test/page.html");
    // Not awaited: the page stays inside confirm() until the dialog is answered, and the view
    // holds back a script's result meanwhile.
    start_js("window.answer = confirm('Supprimer <b>tout</b> ?');");
    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(spin_until([&] { return (dialog = find_message_dialog()) != nullptr; }));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Wrenlock");
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    // The tags must appear as written: text from a page is not to be read as Pango markup.
    EXPECT_STREQ(text, "Supprimer <b>tout</b> ?");
    g_free(text);
    EXPECT_EQ(button_labels(dialog), (std::vector<std::string>{"Cancel", "Ok"}));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    // The script resumes once the dialog is answered, so its result is polled.
    ASSERT_TRUE(spin_until([&] { return js("return window.answer;") == true; }));

    start_js("alert('Terminé'); window.alerted = true;");
    ASSERT_TRUE(spin_until([&] { return (dialog = find_message_dialog()) != nullptr; }));
    EXPECT_EQ(button_labels(dialog), (std::vector<std::string>{"Ok"}));
    // Stands for closing the dialog by its window frame, after which alert() must return just as
    // it does for the button.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
    ASSERT_TRUE(spin_until([&] { return js("return window.alerted === true;") == true; }));
}

// One step of the storage test, run in a child process of its own.
TEST_F(WebShell, StorageStep) {
    const char* step = std::getenv("WRENLOCK_STORAGE_STEP");
    // In an ordinary run of the suite this case does nothing; the variable is set by the parent
    // test for its two child processes.
    if (!step) GTEST_SKIP() << "run by LocalStorageSurvivesTwoRuns";
    load("/test/page.html");
    if (std::string(step) == "write") {
        EXPECT_EQ(js("localStorage.setItem('wrenlock.notifications', '[{\"id\":1}]');"
                     " return localStorage.getItem('wrenlock.notifications');"),
                  "[{\"id\":1}]");
        // Storage reaches the disk when the web process flushes it; give it the time to.
        spin_until([] { return false; }, std::chrono::milliseconds(1500));
    } else {
        EXPECT_EQ(js("return localStorage.getItem('wrenlock.notifications');"), "[{\"id\":1}]");
    }
}

TEST(WebShellStorage, LocalStorageSurvivesTwoRuns) {
    // Keeps a child process from starting children of its own.
    if (std::getenv("WRENLOCK_STORAGE_STEP")) GTEST_SKIP();
    fixtures::TempDir data;
    for (const char* step : {"write", "read"}) {
        // Starts this same test program again, limited to the one case. Both runs share the data
        // and cache folders, while the memory of the first is gone before the second begins.
        const auto r = fixtures::run_command(
            {"/proc/self/exe", "--gtest_filter=WebShell.StorageStep"}, std::nullopt,
            {{"WRENLOCK_STORAGE_STEP", step},
             {"XDG_DATA_HOME", (data.path() / "data").string()},
             {"XDG_CACHE_HOME", (data.path() / "cache").string()}});
        EXPECT_EQ(r.exit_code, 0) << step << "\n" << r.out << r.err;
        // A skipped case also exits with 0, so the summary line is checked to be sure that the
        // step really ran.
        EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    }
    EXPECT_TRUE(fs::exists(data.path() / "data" / "com.tessaron.wrenlock"));
}

// A settings portal on the test's session bus that answers one colour scheme. It answers from a
// connection and a thread of its own: the read it answers blocks the test's main context.
class FakePortal {
  public:
    explicit FakePortal(guint32 scheme) : scheme_(scheme) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        // GDBus delivers calls to the context that is the thread's default when the object is
        // registered, so the private one is pushed before the connection is made and popped after
        // the name is requested.
        g_main_context_push_thread_default(context_);
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // Without a session bus the connection stays null, nothing is registered, and owned()
        // remains false for the test to catch.
        if (address)
            bus_ = g_dbus_connection_new_for_address_sync(
                address,
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        g_free(address);
        static const char* xml =
            "<node><interface name='org.freedesktop.portal.Settings'>"
            "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='v' direction='out'/></method></interface></node>";
        info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               GDBusMethodInvocation* invocation, gpointer self) {
                // The namespace and key that were asked for are ignored: every read gets the same
                // scheme.
                auto scheme = static_cast<FakePortal*>(self)->scheme_;
                g_dbus_method_invocation_return_value(
                    invocation,
                    g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(scheme))));
            },
            nullptr,
            nullptr,
            {}};
        if (bus_) {
            object_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop",
                                                        info_->interfaces[0], &vtable, this,
                                                        nullptr, nullptr);
            // The callback sets the flag from the portal's thread once the bus has granted the
            // name.
            owner_ = g_bus_own_name_on_connection(
                bus_, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_REPLACE,
                +[](GDBusConnection*, const gchar*, gpointer o) {
                    static_cast<std::atomic<bool>*>(o)->store(true);
                },
                nullptr, &owned_, nullptr);
        }
        g_main_context_pop_thread_default(context_);
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
        // Waits up to 250 times 20 ms, five seconds in all, so a test does not read the setting
        // before the portal can answer.
        for (int i = 0; i < 250 && !owned_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~FakePortal() {
        // The loop is stopped and its thread joined before anything is released, so no handler can
        // still be running on this object. The name, the object and the connection then go in that
        // order.
        g_main_loop_quit(loop_);
        thread_.join();
        if (bus_) {
            g_bus_unown_name(owner_);
            g_dbus_connection_unregister_object(bus_, object_);
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        g_dbus_node_info_unref(info_);
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    bool owned() const { return owned_; }

  private:
    guint32 scheme_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    guint object_ = 0, owner_ = 0;
    // Atomic because the portal's thread writes it while the test's thread polls it.
    std::atomic<bool> owned_ = false;
};

std::string window_colour(MainWindow& w) {
    GdkRGBA* rgba = nullptr;
    // GTK hands out a copy of the colour, which is freed below. An opaque colour is written as
    // "rgb(...)" and a translucent one as "rgba(...)", so comparing the text also checks the
    // opacity.
    gtk_style_context_get(gtk_widget_get_style_context(GTK_WIDGET(w.window())),
                          GTK_STATE_FLAG_NORMAL, "background-color", &rgba, nullptr);
    char* text = gdk_rgba_to_string(rgba);
    std::string out = text;
    g_free(text);
    gdk_rgba_free(rgba);
    return out;
}

std::string view_colour(MainWindow& w) {
    GdkRGBA rgba;
    webkit_web_view_get_background_color(w.view(), &rgba);
    char* text = gdk_rgba_to_string(&rgba);
    std::string out = text;
    g_free(text);
    return out;
}

// The desktop's preference as the program reads it: on a thread, handed to the main loop.
DesktopColorScheme read_desktop_scheme() {
    auto read = DesktopColorSchemeRead::start();
    std::optional<DesktopColorScheme> delivered;
    read->when_known([&](DesktopColorScheme scheme) {
        // The answer is found on another thread but must be handed over on the one running the
        // main loop, where GTK may be used.
        EXPECT_TRUE(g_main_context_is_owner(g_main_context_default()));
        delivered = scheme;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The loop has to be turned here, since the callback arrives through it. After ten seconds the
    // wait ends and the scheme counts as unknown.
    while (!delivered && std::chrono::steady_clock::now() < end)
        g_main_context_iteration(nullptr, FALSE);
    // The value delivered to the callback and the one asked for directly must agree; if nothing
    // was delivered, this fails.
    EXPECT_EQ(delivered, read->answer());
    return delivered.value_or(DesktopColorScheme::Unknown);
}

TEST_F(WebShell, BackgroundFollowsTheStoredThemeThenTheDesktop) {
    const std::string dark = "rgb(11,12,15)", light = "rgb(231,233,238)";
    // The result tells whether the dark background was chosen. The desktop's scheme is the
    // opposite one on purpose, to show that a stored theme wins over it.
    EXPECT_TRUE(apply_theme_background(window.get(), Theme::Dark, DesktopColorScheme::Light));
    EXPECT_EQ(window_colour(*window), dark);
    EXPECT_EQ(view_colour(*window), dark);
    EXPECT_FALSE(apply_theme_background(window.get(), Theme::Light, DesktopColorScheme::Dark));
    EXPECT_EQ(window_colour(*window), light);
    EXPECT_EQ(view_colour(*window), light);
    {
        // 1 stands for dark and 2 for light in the portal's answer. Each portal lives in its own
        // block, so the bus name is free again before the next one asks for it.
        FakePortal portal(1);
        ASSERT_TRUE(portal.owned());
        const auto scheme = read_desktop_scheme();
        EXPECT_EQ(scheme, DesktopColorScheme::Dark);
        EXPECT_TRUE(apply_theme_background(window.get(), Theme::System, scheme));
        EXPECT_EQ(window_colour(*window), dark);
        EXPECT_EQ(view_colour(*window), dark);
    }
    {
        FakePortal portal(2);
        ASSERT_TRUE(portal.owned());
        const auto scheme = read_desktop_scheme();
        EXPECT_EQ(scheme, DesktopColorScheme::Light);
        EXPECT_FALSE(apply_theme_background(window.get(), Theme::System, scheme));
        EXPECT_EQ(window_colour(*window), light);
    }
    {
        FakePortal portal(0);  // no preference
        const auto scheme = read_desktop_scheme();
        EXPECT_EQ(scheme, DesktopColorScheme::Unknown);
        // Paints the window dark first, so that the light colour found below must come from the
        // call that follows.
        apply_theme_background(window.get(), Theme::Dark, scheme);
        EXPECT_FALSE(apply_theme_background(window.get(), Theme::System, scheme));
        EXPECT_EQ(view_colour(*window), light);
    }
    // Without a window nothing is coloured; the stored theme alone says dark.
    EXPECT_TRUE(apply_theme_background(nullptr, Theme::Dark, DesktopColorScheme::Light));
    EXPECT_FALSE(apply_theme_background(nullptr, Theme::System, DesktopColorScheme::Dark));
}

}  // namespace
}  // namespace wrenlock
