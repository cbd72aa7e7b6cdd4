#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "shell/asset_table.hpp"
#include "support/fixtures.hpp"
#include "support/test_bridge.hpp"

namespace wrenlock {
namespace {

namespace fs = std::filesystem;
using fixtures::TestBridge;

const fs::path kUiBuild = fs::path(WRENLOCK_SOURCE_DIR) / "ui" / "build";

std::string expected_policy(std::string_view page) {
    std::string policy =
        "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
        "font-src 'self' data:; connect-src ipc: http://ipc.localhost; script-src 'self'";
    for (auto h : compiled_assets().global_hashes()) policy += " " + std::string(h);
    if (auto* own = compiled_assets().page_hashes(page))
        for (auto h : *own) policy += " " + std::string(h);
    return policy;
}

class Bridge : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { fixtures::isolate_git_environment(); }
    TestBridge bridge;
};

TEST_F(Bridge, ServesEveryBuiltFileByteForByteWithThePolicyOnPages) {
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kUiBuild)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = "/" + fs::relative(entry.path(), kUiBuild).generic_string();
        const auto reply = bridge.get(path, false);
        ASSERT_EQ(reply.status, 200) << path;
        EXPECT_EQ(reply.body, fixtures::read_file(entry.path())) << path;
        if (path.ends_with(".html"))
            EXPECT_EQ(reply.header("Content-Security-Policy"), expected_policy(path)) << path;
        else
            EXPECT_EQ(reply.header("Content-Security-Policy"), "") << path;
        ++files;
    }
    EXPECT_GT(files, 0u);
    for (const char* splash :
         {"/splash.html", "/splash/splash.js", "/splash/splash.css", "/splash/inter.woff2"})
        EXPECT_EQ(bridge.get(splash, false).status, 200) << splash;
    EXPECT_EQ(bridge.get("/splash/splash.js", false).header("Content-Type"),
              "text/javascript; charset=utf-8");
    EXPECT_EQ(bridge.get("/splash/inter.woff2", false).header("Content-Type"), "font/woff2");
}

TEST_F(Bridge, PathsFallBackToPagesAndNeverToTheDisk) {
    const auto splash = bridge.get("/splash", false);
    EXPECT_EQ(splash.body, fixtures::read_file(kUiBuild / "splash.html"));
    // The splash page has no inline script: its policy carries the global hashes alone.
    EXPECT_EQ(splash.header("Content-Security-Policy"), expected_policy("/splash.html"));
    EXPECT_EQ(compiled_assets().page_hashes("/splash.html")->size(), 0u);
    const std::string index = fixtures::read_file(kUiBuild / "index.html");
    for (const char* path : {"/nope", "/../CMakeLists.txt", "/", "/index.html?x=1#top",
                             "/_app/version.json/../../CMakeLists.txt"}) {
        const auto reply = bridge.get(path, false);
        EXPECT_EQ(reply.status, 200) << path;
        EXPECT_EQ(reply.body, index) << path;
    }
    EXPECT_EQ(bridge.get("/_app/version.json?v=2", false).body,
              fixtures::read_file(kUiBuild / "_app" / "version.json"));
}

TEST_F(Bridge, CommandsAnswerAsTheTableDoes) {
    for (const std::string name : {"ping", "Git_Status", "git_status "})
        EXPECT_EQ(bridge.invoke(name), Json({{"err", "Command " + name + " not found"}}));
    EXPECT_EQ(bridge.invoke("working_changes"),
              Json({{"err",
                     "invalid args `path` for command `working_changes`: command working_changes "
                     "missing required key path"}}));
    EXPECT_EQ(bridge.invoke("working_changes", {{"path", 5}}),
              Json({{"err",
                     "invalid args `path` for command `working_changes`: invalid type: integer "
                     "`5`, expected a string"}}));
    const auto bytes =
        bridge.post("/invoke", R"({"cmd":"working_changes","bytesBase64":"AAEC/w=="})");
    EXPECT_EQ(bytes.json(),
              Json({{"err",
                     "invalid args `path` for command `working_changes`: command working_changes "
                     "expected a value for key path but the IPC call used a bytes payload"}}));

    fixtures::TempDir plain;
    const Json not_repo = {{"path", plain.path().string()}};
    EXPECT_EQ(bridge.invoke("working_changes", not_repo),
              Json({{"err", fixtures::invoke_json("working_changes", not_repo, 1)}}));
    auto repo = fixtures::make_linear_repo(2);
    repo->write("new.txt", "x\n");
    const Json args = {{"path", repo->str()}};
    EXPECT_EQ(bridge.invoke("working_changes", args),
              Json({{"ok", fixtures::invoke_json("working_changes", args, 0)}}));
}

TEST_F(Bridge, ShellOperationsPassTheWindowTheListAndTheOpenerScope) {
    for (const std::string name : {"git_status", "plugin:app|version", "plugin:window|close"})
        EXPECT_EQ(bridge.invoke(name, Json::object(), "splash"),
                  Json({{"err", "Command " + name + " not allowed in window splash"}}));
    for (const std::string id : {"plugin:event|emit", "plugin:event|emit_to",
                                 "plugin:window|set_title", "plugin:opener|open_path",
                                 "plugin:dialog|open", "plugin:webview|internal_toggle_devtools"})
        EXPECT_EQ(bridge.invoke(id, {{"event", "deep-link://new-url"}, {"payload", "x"}}),
                  Json({{"err", "Command " + id + " not allowed"}}));
    for (const std::string url :
         {"http://example.com", "mailto:a@b.c", "file:///etc/passwd", "HTTPS://x",
          "https://exa mple.com", "https://x\n", "https://x\u00a0y", " https://x", "https:"})
        EXPECT_EQ(bridge.invoke("plugin:opener|open_url", {{"url", url}}),
                  Json({{"err", "Not allowed to open url"}}))
            << url;
    EXPECT_EQ(bridge.invoke("plugin:opener|open_url"),
              Json({{"err",
                     "invalid args `url` for command `plugin:opener|open_url`: command "
                     "plugin:opener|open_url missing required key url"}}));
    const std::string link = "https://jira.example.com/browse/WL-1?x=1#c";
    EXPECT_EQ(bridge.invoke("plugin:opener|open_url", {{"url", link}}), Json({{"ok", nullptr}}));
    EXPECT_EQ(bridge.invoke("plugin:app|version"), Json({{"ok", "1.0.0"}}));
    EXPECT_EQ(bridge.invoke("plugin:notification|is_permission_granted"), Json({{"ok", true}}));
    EXPECT_EQ(bridge.invoke("plugin:notification|request_permission"), Json({{"ok", "granted"}}));
    EXPECT_EQ(bridge.invoke("plugin:notification|notify", {{"title", "Build"}, {"body", "ok"}}),
              Json({{"ok", nullptr}}));
    EXPECT_EQ(bridge.get("/test/shell").json(),
              Json::parse(R"([{"kind":"open_url","url":")" + link +
                          R"("},{"kind":"notify","title":"Build","body":"ok"}])"));
}

TEST_F(Bridge, TheEmulatedWindowAnswersAndEmitsItsEvents) {
    TestBridge::EventReader events(bridge);
    EXPECT_EQ(bridge.invoke("plugin:window|is_decorated"), Json({{"ok", true}}));
    EXPECT_EQ(bridge.invoke("plugin:window|is_maximized"), Json({{"ok", false}}));
    EXPECT_EQ(bridge.invoke("plugin:window|is_focused"), Json({{"ok", true}}));
    EXPECT_EQ(bridge.invoke("plugin:window|toggle_maximize"), Json({{"ok", nullptr}}));
    EXPECT_EQ(bridge.invoke("plugin:window|is_maximized"), Json({{"ok", true}}));
    EXPECT_EQ(bridge.post("/test/window", R"({"focused": false, "decorated": false})").status, 200);
    EXPECT_EQ(bridge.invoke("plugin:window|is_decorated"), Json({{"ok", false}}));
    EXPECT_EQ(bridge.invoke("plugin:window|minimize"), Json({{"ok", nullptr}}));
    const auto seen = events.take(2, std::chrono::seconds(5));
    EXPECT_EQ(Json(seen), Json::parse(R"([{"event":"window:resized","payload":null},
                                           {"event":"window:blur","payload":null}])"));
    EXPECT_EQ(bridge.get("/test/shell").json(),
              Json::parse(R"([{"kind":"window","op":"toggle_maximize"},
                              {"kind":"window","op":"minimize"}])"));
}

TEST_F(Bridge, EventsReachEveryStreamInOrder) {
    TestBridge::EventReader first(bridge), second(bridge);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(bridge
                      .post("/test/emit", dump_json(Json{{"event", "remote-progress"},
                                                         {"payload", {{"percent", i}}}}))
                      .status,
                  200);
    // Back end only: never reaches a page.
    bridge.post("/test/emit", R"({"event":"deep-link://new-url","payload":["wrenlock://x"]})");
    for (auto* reader : {&first, &second}) {
        const auto seen = reader->take(50, std::chrono::seconds(10));
        ASSERT_EQ(seen.size(), 50u);
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(seen[i], (Json{{"event", "remote-progress"}, {"payload", {{"percent", i}}}}));
    }

    auto repo = fixtures::make_linear_repo(1);
    EXPECT_EQ(bridge.invoke("watch_repository", {{"path", repo->str()}}), Json({{"ok", nullptr}}));
    repo->write("changed.txt", "x\n");
    const auto seen = first.take(51, std::chrono::seconds(10));
    ASSERT_EQ(seen.size(), 51u);
    EXPECT_EQ(seen[50], (Json{{"event", "working-tree-changed"}, {"payload", repo->str()}}));
}

TEST_F(Bridge, TokenAndBodyAreCheckedBeforeAnythingRuns) {
    EXPECT_EQ(bridge.post("/invoke", R"({"cmd":"git_status"})", false).status, 403);
    httplib::Client client("127.0.0.1", bridge.port());
    auto wrong = client.Post("/invoke", {{"X-Wrenlock-Token", bridge.token() + "0"}},
                             R"({"cmd":"git_status"})", "application/json");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 403);
    EXPECT_EQ(client.Get("/events?token=nope")->status, 403);
    for (const char* path : {"/test/log", "/test/shell", "/test/dialogs"})
        EXPECT_EQ(bridge.get(path, false).status, 403) << path;
    EXPECT_EQ(bridge.post("/test/emit", R"({"event":"x"})", false).status, 403);
    EXPECT_EQ(bridge.post("/invoke", "{cmd: git_status}").status, 400);
    EXPECT_EQ(bridge.post("/test/dialogs", "[").status, 400);
    EXPECT_EQ(bridge.get("/test/log").json(), Json::array());
    EXPECT_GE(bridge.token().size(), 16u);  // at least 64 random bits
}

TEST_F(Bridge, TheLogKeepsOrderShowsBytesByLengthAndMasksSecrets) {
    bridge.invoke("connect_nothing",
                  {{"site", "s"},
                   {"token", "t0k"},
                   {"nested", {{"password", "p"}, {"list", {{{"apiToken", 1}}}}}},
                   {"secret", {{"deep", "x"}}}});
    bridge.post("/invoke", R"({"cmd":"report_interface_errors","bytesBase64":"AAECAw=="})");
    EXPECT_EQ(bridge.get("/test/log").json(), Json::parse(R"([
        {"cmd":"connect_nothing","args":{"site":"s","token":"***",
          "nested":{"password":"***","list":[{"apiToken":"***"}]},"secret":"***"}},
        {"cmd":"report_interface_errors","bytes":4}])"));
}

TEST_F(Bridge, DialogsTakeTheirScriptedAnswersAndNeverWait) {
    fixtures::TempDir folder;
    ASSERT_EQ(bridge
                  .post("/test/dialogs",
                        dump_json(Json::array(
                            {{{"kind", "confirm_action"}, {"answer", true}},
                             {{"kind", "pick_directory"}, {"answer", folder.path().string()}}})))
                  .status,
              200);
    EXPECT_EQ(bridge.invoke("pick_directory", {{"title", "Ouvrir un dépôt"}}),
              Json({{"ok", folder.path().string()}}));
    const Json confirm = {
        {"title", "Supprimer ?"}, {"message", "La branche"}, {"action", "Supprimer"}};
    EXPECT_EQ(bridge.invoke("confirm_action", confirm), Json({{"ok", true}}));
    EXPECT_EQ(bridge.invoke("confirm_action", confirm), Json({{"ok", false}}));
    EXPECT_EQ(bridge.invoke("pick_icon_image", {{"title", "Icône"}}), Json({{"ok", nullptr}}));
    EXPECT_EQ(bridge.post("/test/page-dialog", R"({"kind":"confirm","message":"Sûr ?"})").json(),
              Json({{"answer", false}}));
    EXPECT_EQ(bridge.get("/test/dialogs").json(), Json::parse(R"([
        {"kind":"pick_directory","title":"Ouvrir un dépôt","message":null,"labels":[],
         "answer":")" + folder.path().string() + R"("},
        {"kind":"confirm_action","title":"Supprimer ?","message":"La branche",
         "labels":["Supprimer","Conserver"],"answer":true},
        {"kind":"confirm_action","title":"Supprimer ?","message":"La branche",
         "labels":["Supprimer","Conserver"],"answer":false,"unscripted":true},
        {"kind":"pick_icon_image","title":"Icône","message":null,"labels":[],"answer":null,
         "unscripted":true},
        {"kind":"confirm","title":"Wrenlock","message":"Sûr ?","labels":["Ok","Cancel"],
         "answer":false,"unscripted":true}])"));
}

}  // namespace
}  // namespace wrenlock

namespace wrenlock {
namespace {

TEST(BridgeSwitches, ErrorReportsAreRecordedRedactedAndStartupCallsListed) {
    fixtures::TempDir home;
    const std::string h = home.path().string();
    TestBridge bridge({{"HOME", h}}, {"--error-reports"});
    const Json config = bridge.invoke("error_reporting_config")["ok"];
    ASSERT_TRUE(config.is_object());
    for (const char* key : {"dsn", "release", "environment"})
        EXPECT_FALSE(config.value(key, "").empty()) << key;

    const Json envelope = "{\"event_id\":\"1\"}\n{\"stack\":\"at " + h +
                          "/app.js and https://ana:secret@example.com/r.git\"}";
    EXPECT_EQ(bridge.invoke("report_interface_errors", envelope), Json({{"ok", nullptr}}));
    EXPECT_EQ(bridge.invoke("report_interface_errors", {{"envelope", "x"}}),
              Json({{"err", "enveloppe Sentry attendue"}}));
    // Invalid UTF-8 goes out as it came, with nothing replaced.
    const std::string raw = "\xff\xfe " + h;
    auto sent = bridge.post(
        "/invoke",
        Json{{"cmd", "report_interface_errors"}, {"bytesBase64", base64_encode(raw)}}.dump());
    EXPECT_EQ(sent.json(), Json({{"ok", nullptr}}));

    EXPECT_EQ(bridge.invoke("startup_progress", {{"fraction", 1.7}, {"label", "Dépôts \"a\""}}),
              Json({{"ok", nullptr}}));
    const Json wrong = bridge.invoke("startup_progress", {{"fraction", "1"}, {"label", ""}});
    EXPECT_NE(wrong["err"].get<std::string>().find("fraction"), std::string::npos);
    EXPECT_EQ(bridge.invoke("startup_ready"), Json({{"ok", nullptr}}));

    const Json records = bridge.get("/test/shell").json();
    ASSERT_EQ(records.size(), 4u) << records.dump();
    EXPECT_EQ(records[0]["kind"], "report");
    const auto first = decode_wrapped_base64(records[0]["bytesBase64"].get<std::string>());
    EXPECT_EQ(
        first,
        "{\"event_id\":\"1\"}\n{\"stack\":\"at ~/app.js and https://***@example.com/r.git\"}");
    EXPECT_EQ(decode_wrapped_base64(records[1]["bytesBase64"].get<std::string>()), raw);
    EXPECT_EQ(records[2],
              Json({{"kind", "startup_progress"}, {"fraction", 1.7}, {"label", "Dépôts \"a\""}}));
    EXPECT_EQ(records[3], Json({{"kind", "startup_ready"}}));
}

TEST(BridgeSwitches, WithoutAClientNothingIsReportedAndNoUpdaterIsGranted) {
    TestBridge bridge;
    EXPECT_EQ(bridge.invoke("error_reporting_config"), Json({{"ok", nullptr}}));
    EXPECT_EQ(bridge.invoke("report_interface_errors", "x"), Json({{"ok", nullptr}}));
    EXPECT_EQ(bridge.invoke("updates_supported"), Json({{"ok", false}}));
    for (const std::string id : {"plugin:updater|check", "plugin:updater|download_and_install"})
        EXPECT_EQ(bridge.invoke(id, {{"event", "e"}}),
                  Json({{"err", "Command " + id + " not allowed"}}));
    EXPECT_EQ(bridge.invoke("plugin:process|restart"), Json({{"ok", nullptr}}));
    EXPECT_EQ(bridge.get("/test/shell").json(), Json::parse(R"([{"kind":"restart"}])"));
}

TEST(BridgeSwitches, AForgeBuildFileConfiguresTheBrowserSignInsItNames) {
    fixtures::TempDir dir;
    const auto file = dir / "build.json";
    fixtures::write_file(file, R"({"githubClientId": "gh", "jiraClientId": "jira",
                                   "jiraClientSecret": "secret",
                                   "atlassianAuthUrl": "http://127.0.0.1:4000/auth"})");
    TestBridge bridge({}, {"--forge-build", file.string()});
    const Json oauth = bridge.invoke("atlassian_settings")["ok"]["oauth"];
    EXPECT_EQ(oauth, Json({{"jira", true},
                           {"bitbucket", false},
                           {"gitlab", false},
                           {"github", true},
                           {"azure", false}}))
        << oauth.dump();
    TestBridge plain;
    EXPECT_EQ(plain.invoke("atlassian_settings")["ok"]["oauth"]["github"], false);
}

TEST(BridgeSwitches, AnEmulatedUpdateIsFoundInstalledWithItsEventsAndRestarted) {
    for (const auto& [appimage, supported] :
         std::vector<std::pair<std::optional<std::string>, bool>>{
             {std::nullopt, false}, {"", true}, {"/x", true}}) {
        fixtures::EnvPairs env;
        if (appimage) env.emplace_back("APPIMAGE", *appimage);
        TestBridge bridge(env, {"--updates", "1.0.0"});
        EXPECT_EQ(bridge.invoke("updates_supported"), Json({{"ok", supported}}));
    }

    {
        // Not above the running version (1.0.0-rc.1 is below it): no update.
        TestBridge bridge({}, {"--updates", "1.0.0-rc.1"});
        EXPECT_EQ(bridge.invoke("plugin:updater|check"), Json({{"ok", nullptr}}));
        EXPECT_EQ(bridge.invoke("plugin:updater|download_and_install", {{"event", "u"}}),
                  Json({{"err", "no update was found by a check"}}));
    }

    TestBridge bridge({}, {"--updates", "1.2.0"});
    TestBridge::EventReader events(bridge);
    EXPECT_EQ(bridge.invoke("plugin:updater|check"),
              Json({{"ok", {{"version", "1.2.0"}, {"body", nullptr}}}}));
    EXPECT_EQ(bridge.invoke("plugin:updater|download_and_install", {{"event", "update-42"}}),
              Json({{"ok", nullptr}}));
    EXPECT_EQ(bridge.invoke("plugin:process|restart"), Json({{"ok", nullptr}}));
    // Every event up to the last one, "finished".
    std::vector<Json> seen;
    for (std::size_t count = 3; count < 1000; count = seen.size() + 1) {
        seen = events.take(count, std::chrono::seconds(10));
        if (seen.size() < count || seen.back()["payload"] == Json({{"kind", "finished"}})) break;
    }
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front()["event"], "update-42");
    EXPECT_EQ(seen.front()["payload"]["kind"], "started");
    EXPECT_EQ(seen.back()["payload"], Json({{"kind", "finished"}}));
    for (std::size_t i = 1; i + 1 < seen.size(); ++i)
        EXPECT_EQ(seen[i]["payload"]["kind"], "progress");
    EXPECT_EQ(bridge.get("/test/shell").json(),
              Json::parse(R"([{"kind":"update_install","version":"1.2.0"},{"kind":"restart"}])"));
}

}  // namespace
}  // namespace wrenlock
