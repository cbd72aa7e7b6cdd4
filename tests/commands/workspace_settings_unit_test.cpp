/*
 * Calls the workspace setting commands in process, through the application's command table, and
 * checks each answer's kind against the workspace.json left on disk. Every test builds a Settings,
 * whose constructor creates an Application on its own temporary folder. Refused arguments must
 * leave that file untouched, or absent if it was never written. The last test sends eight commands
 * from eight threads into one table to show that no change overwrites another.
 */
#include <gtest/gtest.h>

#include <thread>

#include "commands/application.hpp"
#include "core/json.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using fixtures::read_file;
using fixtures::TempDir;
using fixtures::write_file;
namespace fs = std::filesystem;

// Application::create takes a sink for events; these tests look only at answers and at the file,
// so events are dropped.
class NoEvents : public EventSink {
  public:
    void emit(std::string_view, const Json&) override {}
};

// The command table the desktop program runs, on a private configuration folder.
class Settings {
  public:
    // The folder is passed in an Environment object and not through the process environment, so
    // each Settings can point its application at a different one.
    Settings() {
        Environment env;
        env.vars["CONFIG_DIR"] = dir_.path().string();
        app_ = Application::create(std::move(env), std::make_shared<NoEvents>());
    }
    // The answer is returned unchecked, because refusals are tested as often as successes. For a
    // Rejected call on malformed arguments, value holds the message text.
    CallAnswer call(const std::string& command, const Json& args) {
        return app_->table().call(command, args);
    }
    Json stored() const {
        auto parsed = parse_json_strict(read_file(file()));
        return parsed ? *parsed : Json();
    }
    fs::path file() const { return dir_ / "workspace.json"; }

  private:
    // Declared before app_, so it is destroyed after it and the application does not outlive its
    // folder.
    TempDir dir_;
    std::unique_ptr<Application> app_;
};

// The sizes are Json and not int so that a test can pass values that are no valid size, such as
// 240.5 or -1. The right panel is false, unlike the default, so that a stored change shows.
Json panels(Json right_width, Json bottom_height, Json left_width) {
    return Json{{"panels",
                 {{"right", false},
                  {"bottom", true},
                  {"rightWidth", right_width},
                  {"bottomHeight", bottom_height},
                  {"leftWidth", left_width}}}};
}

// With no file present, changing one setting writes all the others too, at their default values.
// Only appearances is left out, as there are none.
TEST(WorkspaceSettings, FirstChangeWritesACompleteFileOfDefaults) {
    Settings s;
    const auto answer = s.call("set_automatic_updates", {{"enabled", false}});
    ASSERT_EQ(answer.kind, CallAnswer::Kind::Resolved);
    EXPECT_EQ(answer.value, nullptr);
    const auto text = read_file(s.file());
    EXPECT_NE(text.find("\"automaticUpdates\": false"), std::string::npos);
    EXPECT_NE(text.find("\"theme\": \"system\""), std::string::npos);
    EXPECT_NE(text.find("\"leftWidth\": 232"), std::string::npos);
    EXPECT_EQ(text.find("appearances"), std::string::npos);
}

TEST(WorkspaceSettings, PanelsAreClampedAndMalformedOnesRefused) {
    Settings s;
    // 100 is below the smallest right width and is raised to 240, 5000 is above the largest bottom
    // height and is lowered to 900, and 300 is within the left panel's range and stays.
    ASSERT_EQ(s.call("set_panels", panels(100, 5000, 300)).kind, CallAnswer::Kind::Resolved);
    EXPECT_EQ(s.stored()["panels"], (Json{{"right", false},
                                          {"bottom", true},
                                          {"rightWidth", 240},
                                          {"bottomHeight", 900},
                                          {"leftWidth", 300}}));
    const auto before = read_file(s.file());

    auto missing = panels(300, 300, 300);
    missing["panels"].erase("leftWidth");
    // Clamping applies only to whole numbers that fit the type. A fraction, a negative number,
    // 4294967296 (one more than 32 unsigned bits can hold), a missing field and a panels value
    // that is no object are refused instead.
    const Json refused[] = {panels(240.5, 300, 300), panels(-1, 300, 300),
                            panels(300, 4294967296, 300), missing, Json{{"panels", true}}};
    for (const auto& args : refused) {
        const auto answer = s.call("set_panels", args);
        EXPECT_EQ(answer.kind, CallAnswer::Kind::Rejected) << dump_json(args);
        EXPECT_NE(answer.value.get<std::string>().find("`set_panels`"), std::string::npos);
    }
    EXPECT_EQ(s.call("set_panels", missing).value,
              "invalid args `panels` for command `set_panels`: missing field `leftWidth`");
    // The whole text is compared, so a refusal that rewrote the file with even slightly different
    // content would be noticed.
    EXPECT_EQ(read_file(s.file()), before);
}

TEST(WorkspaceSettings, EnumerationsAreComparedExactly) {
    Settings s;
    // "Dark" differs from the accepted "dark" only by case, and "tree" is no known grouping. Both
    // are refused before anything is saved, hence no file yet.
    EXPECT_EQ(s.call("set_theme", {{"theme", "Dark"}}).kind, CallAnswer::Kind::Rejected);
    EXPECT_EQ(s.call("set_changes_grouping", {{"grouping", "tree"}}).kind,
              CallAnswer::Kind::Rejected);
    EXPECT_FALSE(fs::exists(s.file()));
    ASSERT_EQ(s.call("set_theme", {{"theme", "light"}}).kind, CallAnswer::Kind::Resolved);
    ASSERT_EQ(s.call("set_changes_grouping", {{"grouping", "module"}}).kind,
              CallAnswer::Kind::Resolved);
    EXPECT_EQ(s.stored()["theme"], "light");
    EXPECT_EQ(s.stored()["changesGrouping"], "module");
    // Going back to the default value is stored like any other choice.
    ASSERT_EQ(s.call("set_theme", {{"theme", "system"}}).kind, CallAnswer::Kind::Resolved);
    EXPECT_EQ(s.stored()["theme"], "system");
}

TEST(WorkspaceSettings, NotificationsNeedAllTenFlags) {
    Settings s;
    // Each flag is the opposite of its default, so one that was ignored on the way to the file
    // would show up in the comparison.
    Json flags = {{"enabled", false},           {"myBranchPipelines", false},
                  {"allPipelines", true},       {"myPullRequests", false},
                  {"reviewPullRequests", true}, {"onSuccess", false},
                  {"onFailure", false},         {"onStop", true},
                  {"allRepositories", true},    {"keepInTray", true}};
    ASSERT_EQ(s.call("set_notifications", {{"settings", flags}}).kind, CallAnswer::Kind::Resolved);
    EXPECT_EQ(s.stored()["notifications"], flags);
    // A missing flag is not filled in from the defaults or from the stored value: nine flags out
    // of ten are refused.
    flags.erase("onStop");
    EXPECT_EQ(s.call("set_notifications", {{"settings", flags}}).kind, CallAnswer::Kind::Rejected);
}

TEST(WorkspaceSettings, StoredFileThatCannotBeParsedIsReplacedByDefaults) {
    Settings s;
    // The JSON is cut off after a comma. Its exact text has to be kept under another name, because
    // the save that follows replaces workspace.json and would otherwise lose it.
    write_file(s.file(), "{\"version\": 1,");
    ASSERT_EQ(s.call("set_theme", {{"theme", "dark"}}).kind, CallAnswer::Kind::Resolved);
    EXPECT_EQ(read_file(s.file().parent_path() / "workspace.illisible.json"), "{\"version\": 1,");
    EXPECT_EQ(s.stored()["theme"], "dark");
}

// Every command holds the lock from its load to its save, so changes made at the same moment
// are all kept.
TEST(WorkspaceSettings, ConcurrentChangesAllLand) {
    // A lost update depends on timing and may not show in a single run, so the whole scene is
    // repeated on a new folder.
    for (int round = 0; round < 5; ++round) {
        Settings s;
        write_file(
            s.file(),
            R"({"version":1,"repositories":["/a","/b","/c","/d"],"openTabs":[],"theme":"system"})");
        // The result is the same in whatever order the threads run: each setting is changed by one
        // call, the two removals name different paths, and the tabs name only repositories that
        // stay.
        const std::vector<std::pair<std::string, Json>> calls = {
            {"set_theme", {{"theme", "dark"}}},
            {"set_panels", panels(500, 500, 400)},
            {"set_notifications",
             {{"settings",
               {{"enabled", true},
                {"myBranchPipelines", true},
                {"allPipelines", false},
                {"myPullRequests", true},
                {"reviewPullRequests", false},
                {"onSuccess", true},
                {"onFailure", true},
                {"onStop", false},
                {"allRepositories", false},
                {"keepInTray", true}}}}},
            {"set_changes_grouping", {{"grouping", "nature"}}},
            {"set_automatic_updates", {{"enabled", false}}},
            {"set_open_tabs", {{"tabs", {"/b", "/a"}}}},
            {"remove_repository", {{"path", "/c"}}},
            {"remove_repository", {{"path", "/d"}}},
        };
        std::vector<std::thread> threads;
        // All threads share the same s, while each has its own copy of the command name and
        // arguments.
        for (const auto& [command, args] : calls)
            threads.emplace_back([&, command, args] {
                EXPECT_EQ(s.call(command, args).kind, CallAnswer::Kind::Resolved) << command;
            });
        // Every thread must have ended before the file is read and before s is destroyed at the
        // end of the round.
        for (auto& t : threads) t.join();
        const auto ws = s.stored();
        EXPECT_EQ(ws["theme"], "dark");
        EXPECT_EQ(ws["panels"]["rightWidth"], 500);
        EXPECT_EQ(ws["notifications"]["keepInTray"], true);
        EXPECT_EQ(ws["changesGrouping"], "nature");
        EXPECT_EQ(ws["automaticUpdates"], false);
        EXPECT_EQ(ws["openTabs"], Json::array({"/b", "/a"}));
        // A removal that loaded the list before the other one had saved would bring /c or /d back
        // here.
        EXPECT_EQ(ws["repositories"], Json::array({"/a", "/b"}));
    }
}

}  // namespace
}  // namespace wrenlock
