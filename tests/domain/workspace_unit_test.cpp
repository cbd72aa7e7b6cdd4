/*
 * Pins the workspace file format and the rules behind it. One test fixes the written text byte for
 * byte and reads it back. Two tables then draw the line between texts that are refused outright
 * and values that are accepted and quietly repaired. The remaining tests call the icon, name, path
 * and list rules directly, without a file around them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "domain/workspace.hpp"

namespace wrenlock {
namespace {

// extra goes straight after the theme value, so it must be empty or start with a comma. Pass
// repositories when a case needs paths other than "/a" and "/b", since tabs and appearances are
// kept just for listed paths.
std::string file_with(const std::string& extra,
                      const std::string& repositories = R"(["/a","/b"])") {
    return R"({"version":1,"repositories":)" + repositories + R"(,"openTabs":[],"theme":"system")" +
           extra + "}";
}

TEST(WorkspaceFile, GoldenTextIsByteExact) {
    StoredWorkspace ws;
    const std::string a = "/r/a \"q\"\\";
    const std::string c = "/r/c\x1f\x7f/\xc3\xa9\t";
    // The list keeps this order in the file, whereas appearances come out sorted by path, with a
    // before "/r/b".
    ws.repositories = {"/r/b", a, c};
    ws.theme = Theme::Dark;
    ws.panels.right = false;
    ws.panels.rightWidth = 400;
    ws.automaticUpdates = false;
    ws.notifications.keepInTray = true;
    ws.changesGrouping = ChangesGrouping::Module;
    // The file stores the name "rocket" for index 10, so the order of the icon list matters in
    // memory but not in saved text.
    ws.appearances["/r/b"] = {"B\xc3\xa9 / x", BuiltinIcon{10}};
    ws.appearances[a] = {std::nullopt, icon_file_name(255, false)};
    ws.appearances[c] = {"C", std::nullopt};
    ws.appearances["/gone"] = {"not listed", std::nullopt};

    const std::string expected = std::string(R"({
  "version": 1,
  "repositories": [
    "/r/b",
    "/r/a \"q\"\\",
    "/r/c\u001f)") + "\x7f" + R"(/é\t"
  ],
  "openTabs": [],
  "theme": "dark",
  "panels": {
    "right": false,
    "bottom": true,
    "rightWidth": 400,
    "bottomHeight": 300,
    "leftWidth": 232
  },
  "automaticUpdates": false,
  "notifications": {
    "enabled": true,
    "myBranchPipelines": true,
    "allPipelines": false,
    "myPullRequests": true,
    "reviewPullRequests": false,
    "onSuccess": true,
    "onFailure": true,
    "onStop": false,
    "allRepositories": false,
    "keepInTray": true
  },
  "changesGrouping": "module",
  "appearances": {
    "/r/a \"q\"\\": {
      "icon": {
        "file": "00000000000000ff.png",
        "kind": "image"
      }
    },
    "/r/b": {
      "displayName": "Bé / x",
      "icon": {
        "kind": "builtin",
        "name": "rocket"
      }
    },
    "/r/c\u001f)" + "\x7f" + R"(/é\t": {
      "displayName": "C"
    }
  }
})";
    EXPECT_EQ(render_workspace(ws), expected);

    // Reading the text back gives the same workspace, less the appearance of an unlisted path.
    auto back = parse_workspace_text(expected);
    ASSERT_TRUE(back) << back.error();
    ws.appearances.erase("/gone");
    EXPECT_EQ(*back, ws);
}

TEST(WorkspaceFile, DefaultsWithoutAppearancesAndEmptyAppearanceObject) {
    StoredWorkspace ws;
    const auto text = render_workspace(ws);
    // Without appearances the key is left out altogether, and the text ends at the closing brace
    // with no newline.
    EXPECT_EQ(text.find("appearances"), std::string::npos);
    EXPECT_TRUE(
        text.starts_with("{\n  \"version\": 1,\n  \"repositories\": [],\n  \"openTabs\": [],\n"));
    EXPECT_TRUE(text.ends_with("\"changesGrouping\": \"list\"\n}"));

    ws.repositories = {"/a"};
    // Set directly in the map; set_repository_appearance would remove an empty appearance instead
    // of storing it.
    ws.appearances["/a"] = {};
    EXPECT_TRUE(render_workspace(ws).ends_with("\"appearances\": {\n    \"/a\": {}\n  }\n}"));
}

TEST(WorkspaceFile, UnreadableTextsAreRefused) {
    // Both booleans are required once panels is present; the sizes may be missing.
    const std::string panels_ok = R"("right":true,"bottom":true)";
    // Numbers must be plain non-negative integers: 1e0 equals 1 and is still refused, and
    // 4294967296 is one past what 32 bits hold. Known keys may not repeat, whether at the top
    // level or inside panels, notifications or one appearance.
    const std::pair<const char*, std::string> cases[] = {
        {"empty file", ""},
        {"empty object", "{}"},
        {"not an object", "[]"},
        {"text after the value", file_with("") + " x"},
        {"theme with a capital", R"({"version":1,"repositories":[],"openTabs":[],"theme":"Dark"})"},
        {"no theme", R"({"version":1,"repositories":[],"openTabs":[]})"},
        {"no version", R"({"repositories":[],"openTabs":[],"theme":"dark"})"},
        {"no openTabs", R"({"version":1,"repositories":[],"theme":"dark"})"},
        {"negative version", R"({"version":-1,"repositories":[],"openTabs":[],"theme":"dark"})"},
        {"fractional version", R"({"version":1.5,"repositories":[],"openTabs":[],"theme":"dark"})"},
        {"version with exponent",
         R"({"version":1e0,"repositories":[],"openTabs":[],"theme":"dark"})"},
        {"version over 32 bits",
         R"({"version":4294967296,"repositories":[],"openTabs":[],"theme":"dark"})"},
        {"repository not a string", file_with("", "[1]")},
        {"panels without right", file_with(R"(,"panels":{"bottom":true})")},
        {"panels not an object", file_with(R"(,"panels":true)")},
        {"width negative", file_with(R"(,"panels":{)" + panels_ok + R"(,"leftWidth":-1})")},
        {"width fractional", file_with(R"(,"panels":{)" + panels_ok + R"(,"leftWidth":200.5})")},
        {"automaticUpdates not a boolean", file_with(R"(,"automaticUpdates":"yes")")},
        {"notification not a boolean", file_with(R"(,"notifications":{"onStop":1})")},
        {"appearance not an object", file_with(R"(,"appearances":{"/a":"x"})")},
        {"appearances not an object", file_with(R"(,"appearances":[])")},
        {"recognised top-level key twice", file_with(R"(,"theme":"dark")")},
        {"recognised panel key twice",
         file_with(R"(,"panels":{)" + panels_ok + R"(,"right":false})")},
        {"notification key twice", file_with(R"(,"notifications":{"onStop":true,"onStop":true})")},
        {"appearance key twice",
         file_with(R"(,"appearances":{"/a":{"displayName":"x","displayName":"y"}})")},
    };
    for (const auto& [name, text] : cases) EXPECT_FALSE(parse_workspace_text(text)) << name;
}

TEST(WorkspaceFile, AcceptableValuesAreRepairedSilently) {
    using Check = std::function<void(const StoredWorkspace&)>;
    const std::string panels_ok = R"("right":false,"bottom":true)";
    const std::pair<std::string, Check> cases[] = {
        {file_with(R"(,"changesGrouping":"Module")"),
         [](auto& ws) { EXPECT_EQ(ws.changesGrouping, ChangesGrouping::List); }},
        {file_with(R"(,"changesGrouping":3)"),
         [](auto& ws) { EXPECT_EQ(ws.changesGrouping, ChangesGrouping::List); }},
        {file_with(R"(,"changesGrouping":null)"),
         [](auto& ws) { EXPECT_EQ(ws.changesGrouping, ChangesGrouping::List); }},
        {file_with(R"(,"changesGrouping":"nature")"),
         [](auto& ws) { EXPECT_EQ(ws.changesGrouping, ChangesGrouping::Nature); }},
        {R"( {"version":7,"repositories":[],"openTabs":[],"theme":"light"} )",
         [](auto& ws) { EXPECT_EQ(ws.theme, Theme::Light); }},
        {file_with(R"(,"panels":{)" + panels_ok + "}"),
         [](auto& ws) {
             EXPECT_EQ(ws.panels, (StoredPanels{false, true, 320, 300, 232}));
         }},
        {file_with(R"(,"panels":{)" + panels_ok +
                   R"(,"rightWidth":5000,"bottomHeight":0,"leftWidth":100})"),
         [](auto& ws) {
             // Sizes out of range are pulled to the nearest bound: 5000 to 900, 0 to 120, 100 to
             // 160. A negative size is refused instead, as the table of unreadable texts shows.
             EXPECT_EQ(ws.panels, (StoredPanels{false, true, 900, 120, 160}));
         }},
        {file_with(R"(,"panels":{)" + panels_ok + R"(,"rightWidth":0,"x":1,"x":2})"),
         [](auto& ws) { EXPECT_EQ(ws.panels.rightWidth, 240u); }},
        {file_with(R"(,"notifications":{"keepInTray":true})"),
         [](auto& ws) {
             StoredNotifications expected;
             expected.keepInTray = true;
             EXPECT_EQ(ws.notifications, expected);
         }},
        {file_with(R"(,"unknown":1,"unknown":[{"a":1,"a":2}])"),
         [](auto& ws) {
             // Unknown keys are skipped, and they may repeat, even deep inside their values.
             EXPECT_EQ(ws.repositories, (std::vector<std::string>{"/a", "/b"}));
         }},
        {file_with("", R"(["/a","  ","/a","/b"," /a",""])"),
         [](auto& ws) {
             // Blank entries and repeats go, and the first of a repeated path stays. " /a"
             // survives because paths are compared as written, without trimming.
             EXPECT_EQ(ws.repositories, (std::vector<std::string>{"/a", "/b", " /a"}));
         }},
        {R"({"version":1,"repositories":["/a","/b"],"openTabs":["/b","/x","/a","/b","\u3000"],"theme":"dark"})",
         [](auto& ws) {
             // Tabs keep their stored order, "/b" before "/a". "/x" is not a listed repository,
             // the second "/b" is a repeat, and U+3000 is a blank.
             EXPECT_EQ(ws.openTabs, (std::vector<std::string>{"/b", "/a"}));
         }},
        {file_with(
             R"(,"appearances":{"/x":{"displayName":"X"},"/a":{"icon":{"kind":"builtin","name":"rocket"}}})"),
         [](auto& ws) {
             ASSERT_EQ(ws.appearances.size(), 1u);
             EXPECT_EQ(ws.appearances.at("/a").icon, StoredIcon(BuiltinIcon{10}));
         }},
        {file_with(
             R"(,"appearances":{"/a":{"displayName":"A","icon":{"kind":"builtin","name":"Rocket"}},)"
             R"("/b":{"icon":{"kind":"image","file":"0123456789ABCDEF.png"}}})"),
         [](auto& ws) {
             // The bad icon is dropped and the name beside it stays. An appearance with nothing
             // left, like that of "/b", gets no entry.
             EXPECT_EQ(ws.appearances.at("/a"), (StoredAppearance{"A", std::nullopt}));
             EXPECT_FALSE(ws.appearances.contains("/b"));
         }},
        {file_with(
             R"(,"appearances":{"/a":{"icon":{"kind":"image","file":"0123456789abcdef.svg"},"displayName":"  a\nb "},)"
             R"("/b":{"displayName":"  )" +
             std::string(81, 'x') + R"(  ","icon":7}})"),
         [](auto& ws) {
             // The line break inside the name rejects the name and leaves the icon. For "/b" the
             // spaces are trimmed first, and the 81 characters that remain are one too many.
             EXPECT_EQ(
                 ws.appearances.at("/a"),
                 (StoredAppearance{std::nullopt, IconFileName{"0123456789abcdef.svg", true}}));
             EXPECT_FALSE(ws.appearances.contains("/b"));
         }},
        {file_with(R"(,"appearances":{"/a":{"displayName":"  )" + std::string(80, 'x') +
                   R"(\n"},"/a":{"displayName":"later"}})"),
         [](auto& ws) { EXPECT_EQ(ws.appearances.at("/a").displayName, "later"); }},
        {file_with(R"(,"appearances":{"/a":{"displayName":"\n )" + std::string(80, 'x') +
                   R"(\n"}})"),
         [](auto& ws) { EXPECT_EQ(ws.appearances.at("/a").displayName, std::string(80, 'x')); }},
    };
    // In the last two rows, a path given twice takes the later appearance, whereas a repeated key
    // inside one appearance refuses the file. Spaces and line breaks around a name are trimmed
    // before the limit of 80 applies.
    for (const auto& [text, check] : cases) {
        auto ws = parse_workspace_text(text);
        ASSERT_TRUE(ws) << text << ": " << ws.error();
        check(*ws);
    }
}

TEST(WorkspaceRules, IconNames) {
    EXPECT_EQ(builtin_icon_names().size(), 17u);
    EXPECT_EQ(builtin_icon_index("rocket"), 10);
    EXPECT_EQ(builtin_icon_index("lock"), 16);
    for (const char* bad : {"Rocket", " rocket", ""}) EXPECT_FALSE(builtin_icon_index(bad)) << bad;

    EXPECT_EQ(parse_icon_file_name("0123456789abcdef.png"),
              (IconFileName{"0123456789abcdef.png", false}));
    EXPECT_EQ(parse_icon_file_name("0123456789abcdef.svg"),
              (IconFileName{"0123456789abcdef.svg", true}));
    // Exactly sixteen lower-case hex digits are required. "0123456789abcde..png" and the name with
    // "é" are as long in bytes as a valid name, so a length check alone would let them through.
    for (const char* bad : {"0123456789ABCDEF.png", "0123456789abcdef.PNG", "0123456789abcde.png",
                            "0123456789abcdef0.png", "0123456789abcdef.jpg", "0123456789abcde..png",
                            "0123456789abcdef.tmp", "0123456789abcdé.png"})
        EXPECT_FALSE(parse_icon_file_name(bad)) << bad;

    EXPECT_EQ(icon_file_name(255, false).name, "00000000000000ff.png");
    EXPECT_EQ(icon_file_name(UINT64_MAX, true), (IconFileName{"ffffffffffffffff.svg", true}));
}

TEST(WorkspaceRules, DisplayNames) {
    using K = DisplayName::Kind;
    // 80 characters in 160 bytes: it passes only if the limit counts characters and not bytes, and
    // one more "x" tips it over.
    const std::string e80 = [] {
        std::string s;
        for (int i = 0; i < 80; ++i) s += "\xc3\xa9";
        return s;
    }();
    // Spaces and line breaks at the ends are trimmed, U+3000 and U+00A0 included, before control
    // characters are looked for. That is why "\n app \r\n" passes and "a\nb" does not.
    const std::tuple<std::string, K, std::string> cases[] = {
        {"   ", K::None, ""},
        {"", K::None, ""},
        {"  app  ", K::Name, "app"},
        {"\n app \r\n", K::Name, "app"},
        {"\xe3\x80\x80"
         "app\xc2\xa0",
         K::Name, "app"},
        {"a\nb", K::Rejected, ""},
        {"a\tb", K::Rejected, ""},
        {"a\xc2\x85"
         "b",
         K::Rejected, ""},  // U+0085, a C1 control
        {e80, K::Name, e80},
        {e80 + "x", K::Rejected, ""},
    };
    for (const auto& [text, kind, name] : cases) {
        const auto got = normalize_display_name(text);
        EXPECT_EQ(got.kind, kind) << text;
        EXPECT_EQ(got.name, name) << text;
    }
}

TEST(WorkspaceRules, LastPathSegment) {
    // Both kinds of slash separate, and trailing ones are passed over, so "/home/u/src/app/" gives
    // "app". A path made of separators alone comes back whole.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/src/app/", "app"},
        {"C:\\src\\app", "app"},
        {"app", "app"},
        {"/", "/"},
        {"", ""},
        {"//\\", "//\\"},
    };
    for (const auto& [path, segment] : cases) EXPECT_EQ(last_path_segment(path), segment) << path;
}

TEST(WorkspaceRules, ListTabsAndAppearances) {
    StoredWorkspace ws;
    add_repository_path(ws, "/a");
    add_repository_path(ws, "/a");
    add_repository_path(ws, "/a/");
    // Paths are compared as exact text: the repeated "/a" is ignored, but "/a/" counts as another
    // repository.
    EXPECT_EQ(ws.repositories, (std::vector<std::string>{"/a", "/a/"}));

    ws.repositories = {"A", "B"};
    retain_known_tabs(ws, {"B", "X", "A", "B"});
    EXPECT_EQ(ws.openTabs, (std::vector<std::string>{"B", "A"}));

    EXPECT_FALSE(set_repository_appearance(ws, "X", {"x", std::nullopt}));
    EXPECT_TRUE(ws.appearances.empty());
    const IconFileName png{"0123456789abcdef.png", false};
    EXPECT_TRUE(set_repository_appearance(ws, "A", {std::nullopt, png}));
    EXPECT_TRUE(set_repository_appearance(ws, "B", {std::nullopt, png}));
    // A shared file is listed once for each appearance that uses it, so the result can hold
    // duplicates.
    EXPECT_EQ(referenced_icon_files(ws), (std::vector<IconFileName>{png, png}));
    // Setting an empty appearance succeeds and removes the entry.
    EXPECT_TRUE(set_repository_appearance(ws, "A", {}));
    EXPECT_FALSE(ws.appearances.contains("A"));
    // Removal hands back what was stored, so the caller still learns the icon file; a second call
    // finds nothing.
    EXPECT_EQ(remove_repository_appearance(ws, "B"), (StoredAppearance{std::nullopt, png}));
    EXPECT_EQ(remove_repository_appearance(ws, "B"), std::nullopt);
}

}  // namespace
}  // namespace wrenlock
