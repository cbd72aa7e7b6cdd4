/*
 * Drives the workspace commands through the fixtures' invoke helpers and checks both the JSON
 * answer and the workspace.json left in a private CONFIG_DIR. Tests read that file back to tell
 * what was saved from what was only answered. Real Git repositories back the add, create and trust
 * tests, while made-up paths such as /a serve where only the stored list matters. The last test
 * puts a shell script in place of git through PATH, to control the advice that trust_repository
 * acts on.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/json.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;
namespace fs = std::filesystem;

// A private configuration folder and the harness pointed at it.
class Workspace {
  public:
    // An exit_code of 1 says that the test expects a refusal; the JSON returned is then the error
    // object, to be compared with error().
    Json call(const std::string& command, const Json& args, int exit_code = 0) const {
        return invoke_json(command, args, exit_code, {{"CONFIG_DIR", dir_.path().string()}});
    }
    // Text that does not parse gives null, so the caller's comparison fails instead of an empty
    // optional being dereferenced.
    Json stored() const {
        auto parsed = parse_json_strict(read_file(file()));
        return parsed ? *parsed : Json();
    }
    fs::path file() const { return dir_ / "workspace.json"; }
    fs::path icons() const { return dir_ / "repository-icons"; }

  private:
    // CONFIG_DIR, file() and icons() all derive from this one folder, so what a command saves is
    // what stored() reads.
    TempDir dir_;
};

Json error(const char* code, const char* message) {
    return Json{{"code", code}, {"message", message}};
}

const Json kNotRepository = error("notRepository", "ce dossier n'est pas un dépôt Git");

// The answer is compared as dumped text, which pins the key order along with the values. Reading
// the defaults must not create the file.
TEST(WorkspaceCommands, EmptyWorkspaceHasEverySetting) {
    Workspace ws;
    EXPECT_EQ(
        dump_json(ws.call("get_workspace", Json::object())),
        R"({"repositories":[],"openTabs":[],"theme":"system","panels":{"right":true,"bottom":true,)"
        R"("rightWidth":320,"bottomHeight":300,"leftWidth":232},"automaticUpdates":true,)"
        R"("notifications":{"enabled":true,"myBranchPipelines":true,"allPipelines":false,)"
        R"("myPullRequests":true,"reviewPullRequests":false,"onSuccess":true,"onFailure":true,)"
        R"("onStop":false,"allRepositories":false,"keepInTray":false},"changesGrouping":"list"})");
    EXPECT_FALSE(fs::exists(ws.file()));
}

TEST(WorkspaceCommands, AddingASubfolderAddsTheRootOnce) {
    Workspace ws;
    auto repo = make_linear_repo(2);
    // The uncommitted file makes sub/dir exist so that it can be passed, and it is also the one
    // changed file counted below.
    repo->write("sub/dir/f.txt", "x");
    // With two remotes, the forge has to come from hub although origin was added first. The
    // scp-style address of hub is split into workspace "team" and slug "app", and becomes an https
    // webUrl.
    repo->git({"remote", "add", "origin", "https://git.example.org/team/app.git"});
    repo->git({"remote", "add", "hub", "git@github.com:team/app.git"});
    const auto summary =
        ws.call("add_existing_repository", {{"path", (repo->path() / "sub/dir").string()}});
    EXPECT_EQ(summary["path"], repo->str());
    EXPECT_EQ(summary["name"], repo->path().filename().string());
    EXPECT_EQ(summary["displayName"], nullptr);
    EXPECT_EQ(summary["state"]["kind"], "available");
    EXPECT_EQ(summary["state"]["branch"], "main");
    EXPECT_EQ(summary["state"]["changedFiles"], 1);
    EXPECT_EQ(
        dump_json(summary["forge"]),
        R"({"forge":"github","remote":"hub","workspace":"team","slug":"app","webUrl":"https://github.com/team/app"})");

    // Both paths resolve to the same root, so the second add answers with the same summary and
    // leaves a single entry.
    EXPECT_EQ(ws.call("add_existing_repository", {{"path", repo->str()}}), summary);
    EXPECT_EQ(ws.stored()["repositories"], Json::array({repo->str()}));
    EXPECT_EQ(ws.call("get_workspace", Json::object())["repositories"], Json::array({summary}));
}

// A missing path, a plain file and a folder outside any repository share one error, and a refused
// add does not create the workspace file.
TEST(WorkspaceCommands, AddingSomethingThatIsNoRepositoryFails) {
    Workspace ws;
    TempDir dir;
    write_file(dir / "plain.txt", "x");
    for (const auto& path : {dir / "missing", dir / "plain.txt", dir.path()})
        EXPECT_EQ(ws.call("add_existing_repository", {{"path", path.string()}}, 1), kNotRepository)
            << path;
    EXPECT_FALSE(fs::exists(ws.file()));
}

TEST(WorkspaceCommands, CreateRepository) {
    Workspace ws;
    auto outer = make_linear_repo(1);
    // The trailing "/." spells the repository's own root in another way, and allowNonEmpty does
    // not lift this refusal.
    EXPECT_EQ(
        ws.call("create_repository", {{"path", outer->str() + "/."}, {"allowNonEmpty", true}}, 1),
        error("alreadyRepository", "ce dossier est déjà un dépôt Git"));

    // Inside another working tree a nested repository is created and listed.
    fs::create_directory(outer->path() / "nested");
    const auto nested = (outer->path() / "nested").string();
    auto created = ws.call("create_repository", {{"path", nested}, {"allowNonEmpty", false}});
    EXPECT_EQ(created["path"], nested);
    // A new repository has no commit yet, which is reported as null and not as an error.
    EXPECT_EQ(created["state"]["lastCommit"], nullptr);
    EXPECT_TRUE(fs::is_directory(outer->path() / "nested/.git"));

    TempDir dir;
    write_file(dir / "full/keep.txt", "kept");
    const auto full = (dir / "full").string();
    // The refusal has to come before Git sets anything up, hence the check that no .git folder
    // appeared.
    EXPECT_EQ(ws.call("create_repository", {{"path", full}, {"allowNonEmpty", false}}, 1),
              error("directoryNotEmpty", "ce dossier contient déjà des fichiers"));
    EXPECT_FALSE(fs::exists(dir / "full/.git"));
    // With the flag set, the repository is created around the existing file: its content stays,
    // and it counts as the one changed file.
    auto around = ws.call("create_repository", {{"path", full}, {"allowNonEmpty", true}});
    EXPECT_EQ(around["state"]["changedFiles"], 1);
    EXPECT_EQ(read_file(dir / "full/keep.txt"), "kept");

    const auto absent = (dir / "absent").string();
    // The flag decides which error an absent folder gives: with false the system's own text comes
    // through under the code "git", with true the answer is notRepository.
    EXPECT_EQ(ws.call("create_repository", {{"path", absent}, {"allowNonEmpty", false}}, 1),
              error("git", "No such file or directory (os error 2)"));
    EXPECT_EQ(ws.call("create_repository", {{"path", absent}, {"allowNonEmpty", true}}, 1),
              kNotRepository);
    // Only the two successful creations are listed, in the order they were made.
    EXPECT_EQ(ws.stored()["repositories"], Json::array({nested, full}));
}

// Git refuses a repository owned by another user unless its path is listed under safe.directory in
// the configuration. The cases are a repository that is readable already, one that is refused and
// then trusted, and a folder that does not exist.
TEST(WorkspaceCommands, TrustMakesARepositoryOfAnotherOwnerAvailable) {
    if (::getuid() != 0) GTEST_SKIP() << "changing a folder's owner needs root";
    Workspace ws;
    auto readable = make_linear_repo(1);
    const auto config_before = read_file(global_git_config());
    // Trusting also lists the repository. This one becomes entry 0, so the one appended by hand
    // below is entry 1.
    EXPECT_EQ(ws.call("trust_repository", {{"path", readable->str()}})["state"]["kind"],
              "available");
    EXPECT_EQ(read_file(global_git_config()), config_before);  // already readable: nothing written

    auto repo = make_linear_repo(1);
    run_command({"chown", "-R", "65534:65534", repo->str()});
    EXPECT_EQ(ws.call("add_existing_repository", {{"path", repo->str()}}, 1),
              error("unsafeRepository", "Git refuse d'ouvrir ce dépôt"));
    // The refused add stored nothing, so the entry is written by hand. get_workspace must then
    // mark that entry as unsafe instead of failing as a whole.
    auto listed = ws.stored();
    listed["repositories"].push_back(repo->str());
    write_file(ws.file(), dump_json(listed, 2));
    EXPECT_EQ(ws.call("get_workspace", Json::object())["repositories"][1]["state"],
              (Json{{"kind", "unsafe"}}));

    const auto trusted = ws.call("trust_repository", {{"path", repo->str()}});
    EXPECT_EQ(trusted["state"]["kind"], "available");
    EXPECT_NE(read_file(global_git_config()).find("directory = " + repo->str()), std::string::npos);
    // The path was already in the list when it was trusted, and must not appear twice.
    EXPECT_EQ(ws.stored()["repositories"], Json::array({readable->str(), repo->str()}));

    TempDir dir;
    EXPECT_EQ(ws.call("trust_repository", {{"path", (dir / "missing").string()}}, 1),
              kNotRepository);
}

TEST(WorkspaceCommands, RemoveDropsTabsAppearanceAndUnusedIcon) {
    Workspace ws;
    // The first icon belongs to /a alone, the second to both /b and /c. README is named by no
    // appearance and still has to survive every removal.
    const std::string own = "00000000000000aa.png", shared = "00000000000000bb.svg";
    write_file(ws.icons() / own, "a");
    write_file(ws.icons() / shared, "<svg/>");
    write_file(ws.icons() / "README", "kept");
    write_file(ws.file(),
               dump_json(Json{
                   {"version", 1},
                   {"repositories", {"/a", "/b", "/c"}},
                   {"openTabs", {"/a", "/c"}},
                   {"theme", "dark"},
                   {"appearances",
                    {{"/a", {{"displayName", "A"}, {"icon", {{"kind", "image"}, {"file", own}}}}},
                     {"/b", {{"icon", {{"kind", "image"}, {"file", shared}}}}},
                     {"/c", {{"icon", {{"kind", "image"}, {"file", shared}}}}}}}}));
    const auto before = ws.call("get_workspace", Json::object());
    EXPECT_EQ(before["repositories"][0]["state"], (Json{{"kind", "missing"}}));
    EXPECT_EQ(before["repositories"][0]["displayName"], "A");
    // Icons are answered inline: the media type follows the extension and the bytes are base64, so
    // the one-byte file "a" becomes YQ==.
    EXPECT_EQ(before["repositories"][0]["icon"]["src"], "data:image/png;base64,YQ==");
    EXPECT_EQ(before["repositories"][2]["icon"]["src"], "data:image/svg+xml;base64,PHN2Zy8+");

    // Removing /a clears it from the list, the tabs and the appearances, and deletes its icon
    // because no other entry uses it.
    EXPECT_EQ(ws.call("remove_repository", {{"path", "/a"}}), nullptr);
    auto stored = ws.stored();
    EXPECT_EQ(stored["repositories"], Json::array({"/b", "/c"}));
    EXPECT_EQ(stored["openTabs"], Json::array({"/c"}));
    EXPECT_FALSE(stored["appearances"].contains("/a"));
    EXPECT_FALSE(fs::exists(ws.icons() / own));
    EXPECT_TRUE(fs::exists(ws.icons() / shared));

    EXPECT_EQ(ws.call("remove_repository", {{"path", "/b"}}), nullptr);
    EXPECT_TRUE(fs::exists(ws.icons() / shared));  // /c still shows it
    EXPECT_EQ(ws.call("remove_repository", {{"path", "/c"}}), nullptr);
    EXPECT_FALSE(fs::exists(ws.icons() / shared));
    EXPECT_TRUE(fs::exists(ws.icons() / "README"));
    // Once the last appearance is gone the key itself is left out, not stored as an empty object.
    EXPECT_FALSE(ws.stored().contains("appearances"));

    fs::remove(ws.file());
    EXPECT_EQ(ws.call("remove_repository", {{"path", "/not/listed"}}), nullptr);
    EXPECT_TRUE(fs::exists(ws.file()));  // saved all the same
    // A blank path is an error, whereas an unknown one is accepted as having nothing to remove.
    EXPECT_EQ(ws.call("remove_repository", {{"path", " \t"}}, 1),
              error("invalidPath", "le chemin est invalide"));
}

TEST(WorkspaceCommands, OpenTabsAreFilteredAndBlankTabsRefused) {
    Workspace ws;
    write_file(ws.file(),
               R"({"version":1,"repositories":["/a","/b"],"openTabs":["/a"],"theme":"dark"})");
    // The order of the request is kept: /x is not a listed repository, the second /b is a repeat,
    // and " /a" adds nothing either, which leaves /b then /a.
    EXPECT_EQ(ws.call("set_open_tabs", {{"tabs", {"/b", "/x", "/a", "/b", " /a"}}}), nullptr);
    EXPECT_EQ(ws.stored()["openTabs"], Json::array({"/b", "/a"}));
    // One blank tab refuses the whole call, so the tabs stored before stay as they were.
    EXPECT_EQ(ws.call("set_open_tabs", {{"tabs", {"/a", " "}}}, 1),
              error("invalidPath", "le chemin est invalide"));
    EXPECT_EQ(ws.stored()["openTabs"], Json::array({"/b", "/a"}));
    EXPECT_EQ(ws.call("set_open_tabs", {{"tabs", Json::array()}}), nullptr);
    EXPECT_EQ(ws.stored()["openTabs"], Json::array());
}

}  // namespace
}  // namespace wrenlock

namespace wrenlock {
namespace {

// A git that refuses every repository and proposes `candidate` to trust; it notes any attempt
// to change the configuration.
fs::path refusing_git(const TempDir& dir, const std::string& candidate) {
    const auto script = dir / "bin/git";
    // Any call whose arguments contain "config" leaves a line in config-calls and succeeds. Every
    // other call prints the ownership error and the proposed command on stderr, then exits with
    // 128 as Git does on a fatal error.
    write_file(script,
               "#!/bin/sh\n"
               "case \"$*\" in *config*) echo called >> '" +
                   (dir / "config-calls").string() +
                   "'; exit 0;; esac\n"
                   "echo \"fatal: detected dubious ownership in repository at 'x'\" >&2\n"
                   "printf '\\tgit config --global --add safe.directory " +
                   candidate +
                   "\\n' >&2\n"
                   "exit 128\n");
    // Without the execute bit, the search through PATH would pass over the script and reach the
    // real git.
    fs::permissions(script, fs::perms::owner_all);
    return script.parent_path();
}

// A wildcard under safe.directory would lift Git's ownership check for every repository, and a
// folder that does not exist cannot be the one asked for. In both cases the answer is Git's own
// refusal and the configuration is left alone.
TEST(WorkspaceCommands, TrustRefusesAWildcardOrAMissingDirectory) {
    TempDir config, dir;
    fs::create_directory(dir / "repo");
    for (const std::string& candidate :
         std::vector<std::string>{"*", "'*'", (dir / "elsewhere").string()}) {
        // A new folder for each candidate keeps a config-calls file of one round from being seen
        // in the next.
        TempDir bin;
        const auto path = refusing_git(bin, candidate).string() + ":/usr/bin:/bin";
        auto r = invoke("trust_repository", dump_json(Json{{"path", (dir / "repo").string()}}), {},
                        {{"CONFIG_DIR", config.path().string()}, {"PATH", path}});
        EXPECT_EQ(r.exit_code, 1) << candidate;
        auto answer = parse_json_strict(r.out);
        // The lines below dereference the optional, so the test has to stop here if the output is
        // not JSON.
        ASSERT_TRUE(answer) << r.out;
        EXPECT_EQ((*answer)["code"], "git");
        EXPECT_NE((*answer)["message"].get<std::string>().find("dubious ownership"),
                  std::string::npos);
        EXPECT_FALSE(fs::exists(bin / "config-calls")) << candidate;
    }
}

}  // namespace
}  // namespace wrenlock
