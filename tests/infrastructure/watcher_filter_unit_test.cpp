/*
 * Runs tables of literal inputs through the functions that decide which paths, event kinds and
 * directories matter to the watcher, and feeds sample output to the git version parser. No
 * repository or inotify queue is involved: paths are plain strings relative to the watched folder,
 * and masks come from the system header. Table rows pair an input with its expected answer, and a
 * failing row prints its path or mask.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>

#include "infrastructure/git_identity.hpp"
#include "infrastructure/repository_watcher.hpp"

namespace wrenlock {
namespace {

TEST(WatcherFilter, PathsThatCanChangeTheView) {
    // A .lock ending wins over an accepted parent: .git/refs/heads/main is relevant,
    // .git/refs/heads/x.lock is not.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"src/main.cpp", true},
        {"sub/.git/index", true},  // only the top git directory is special
        {".gitignore", true},
        {".GIT/objects", true},  // names compare exactly
        {".git", false},
        {".git/HEAD", true},
        {".git/index", true},
        {".git/packed-refs", true},
        {".git/MERGE_HEAD", true},
        {".git/REVERT_HEAD", true},
        {".git/CHERRY_PICK_HEAD", true},
        {".git/rebase-merge", true},
        {".git/rebase-merge/done", true},
        {".git/rebase-apply/next", true},
        {".git/refs/heads/main", true},
        {".git/refs/heads/x.lock", false},
        {".git/refs", true},
        {".git/index.lock", false},
        {".git/HEAD.lock", false},
        {".git/objects/ab/cdef", false},
        {".git/logs/HEAD", false},
        {".git/FETCH_HEAD", false},
        {".git/ORIG_HEAD", false},
        {".git/config", false},
        {".git/\xff/index", true},  // an unreadable component is passed over
        {"\xff/.git/objects", false},
    };
    for (const auto& [path, relevant] : cases)
        EXPECT_EQ(is_relevant_watch_path(path), relevant) << path;
}

TEST(WatcherFilter, KindsOfChange) {
    // The last row sets a second bit, so the filter has to test bits; comparing the whole mask
    // with IN_CREATE would miss new folders.
    const std::pair<std::uint32_t, bool> cases[] = {
        {IN_CREATE, true},      {IN_DELETE, true},         {IN_MODIFY, true},
        {IN_MOVED_FROM, true},  {IN_MOVED_TO, true},       {IN_CLOSE_WRITE, true},
        {IN_DELETE_SELF, true}, {IN_ATTRIB, false},        {IN_OPEN, false},
        {IN_ACCESS, false},     {IN_CLOSE_NOWRITE, false}, {IN_CREATE | IN_ISDIR, true},
    };
    for (const auto& [mask, relevant] : cases) {
        EXPECT_EQ(filter_watch_event(mask, "file"), relevant) << mask;
        // The path can veto every kind in the table, even those that count for an ordinary file.
        EXPECT_FALSE(filter_watch_event(mask, ".git/objects/x")) << mask;
    }
    // A dropped queue may have held relevant changes.
    EXPECT_TRUE(filter_watch_event(IN_Q_OVERFLOW, ""));
}

TEST(WatcherFilter, DirectoriesThatNeedAWatch) {
    // .git needs a watch although a change reported on .git itself is irrelevant: HEAD and index
    // are its direct children.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"src", true},
        {".git", true},
        {".git/refs", true},
        {".git/refs/heads", true},
        {".git/rebase-merge", true},
        {".git/objects", false},
        {".git/objects/ab", false},
        {".git/logs", false},
        {".git/hooks", false},
        {"vendor/.git/objects", true},
    };
    for (const auto& [path, covered] : cases)
        EXPECT_EQ(watch_covers_directory(path), covered) << path;
}

TEST(GitVersion, PrefixRemovedOrWholeText) {
    EXPECT_EQ(parse_git_version("git version 2.39.5\n"), "2.39.5");
    EXPECT_EQ(parse_git_version("  git version 2.45.0.windows.1  "), "2.45.0.windows.1");
    // With no version after the prefix, the trimmed text is returned instead of an empty string.
    EXPECT_EQ(parse_git_version("git version \n"), "git version");  // trimmed to 11 bytes
    EXPECT_EQ(parse_git_version("hub 1.0\n"), "hub 1.0");
}

}  // namespace
}  // namespace wrenlock
