/*
 * Checks how the service's cached settings and the file on disk follow each other.
 * settings_snapshot reads the file on first use and then answers from the cache;
 * change_forge_settings runs a callback on the settings, writes the whole file and updates the
 * cache only when the write succeeded. Once loaded, the cache wins over the file. A read that
 * fails is not remembered, so the next call tries again, whereas unreadable content is set aside
 * and counts as loaded with defaults.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "forge/forge_service.hpp"
#include "forge/settings_cache.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

// A folder where the lock file of the settings goes (the lock file an earlier write left
// removed first): the next settings write fails with "Is a directory".
void block_settings_lock(const std::filesystem::path& folder) {
    std::filesystem::remove(folder / "atlassian.lock");
    std::filesystem::create_directory(folder / "atlassian.lock");
}

namespace fs = std::filesystem;
using fixtures::read_file;
using fixtures::TempDir;
using fixtures::write_file;

// GoogleTest builds a new fixture for each test, so each starts with an empty folder and a service
// that has loaded nothing.
class SettingsCacheTest : public ::testing::Test {
  protected:
    fs::path path() const { return dir / "atlassian.json"; }
    // Goes through the full path of a change: load if needed, edit, write, update the cache. The
    // GitHub connection uses the StoredGitLab type, as both consist of a display name and a
    // method.
    std::expected<StoredSettings, AppError> set_github(const std::string& name) {
        return change_forge_settings(service, [&](StoredSettings& s) {
            s.github = StoredGitLab{name, CredentialMethod::ApiToken};
        });
    }

    // Must stay declared before the service: members are initialised in this order, and the
    // service takes its folder from dir.
    TempDir dir;
    ForgeService service{{}, dir.path(), ForgeBuildSettings{}};
};

TEST_F(SettingsCacheTest, NoFileGivesDefaultsAndNothingIsWrittenBeforeAChange) {
    auto snapshot = settings_snapshot(service);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(*snapshot, StoredSettings{});
    // Reading alone must not create the file; the first change does. In the text below, absent
    // Jira and Bitbucket connections are written as null, while absent GitLab and Azure ones have
    // no key at all.
    EXPECT_FALSE(fs::exists(path()));
    ASSERT_TRUE(set_github("octo"));
    EXPECT_EQ(read_file(path()), R"({
  "version": 1,
  "jira": null,
  "bitbucket": null,
  "github": {
    "displayName": "octo",
    "method": "apiToken"
  },
  "linkIssues": true
})");
}

TEST_F(SettingsCacheTest, TheNextWriteIsTheProgramsOwnForm) {
    // Version 7 is read; unknown keys go, a null gitlab is left out, linkIssues false stays and
    // the Jira site is written normalised.
    write_file(path(), R"({"version": 7, "extra": [1, 2], "gitlab": null, "linkIssues": false,
        "jira": {"site": "acme.atlassian.net/", "email": "a@b.c", "displayName": "Ada",
                 "method": "apiToken", "cloudId": "abc"},
        "azure": {"organization": "fabrikam", "displayName": "Grace", "method": "oauth",
                  "unknown": true}})");
    auto snapshot = settings_snapshot(service);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->jira->site, "https://acme.atlassian.net");
    // The cloudId in the file is dropped on reading because the connection uses an API token.
    EXPECT_FALSE(snapshot->jira->cloud_id);
    // Only the GitHub connection is changed, yet the whole file is rendered again from the
    // settings: version 7 becomes 1, and "extra" and "unknown" are gone because the settings have
    // no place for them.
    ASSERT_TRUE(set_github("octo"));
    EXPECT_EQ(read_file(path()), R"({
  "version": 1,
  "jira": {
    "site": "https://acme.atlassian.net",
    "email": "a@b.c",
    "displayName": "Ada",
    "method": "apiToken"
  },
  "bitbucket": null,
  "github": {
    "displayName": "octo",
    "method": "apiToken"
  },
  "azure": {
    "organization": "fabrikam",
    "displayName": "Grace",
    "method": "oauth"
  },
  "linkIssues": false
})");
}

TEST_F(SettingsCacheTest, UnreadableContentIsSetAsideOnceAndDefaultsUsed) {
    // Takes the name the next set-aside file wants. The newest content must get the plain name and
    // this older one the numbered name, so neither is lost.
    write_file(dir / "atlassian.illisible.json", "older");
    // Valid JSON, but a null displayName does not fit the settings, so the whole file counts as
    // unreadable.
    write_file(path(), R"({"version": 1, "github": {"displayName": null}})");
    auto snapshot = settings_snapshot(service);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(*snapshot, StoredSettings{});
    EXPECT_FALSE(fs::exists(path()));
    EXPECT_EQ(read_file(dir / "atlassian.illisible.json"),
              R"({"version": 1, "github": {"displayName": null}})");
    EXPECT_EQ(read_file(dir / "atlassian.illisible.1.json"), "older");
    // Never read again: a file put back now is not looked at.
    write_file(path(), "also unreadable");
    // Had the file been read again, this text would have been moved aside as well; it stays
    // because the defaults are already cached.
    EXPECT_TRUE(settings_snapshot(service));
    EXPECT_EQ(read_file(path()), "also unreadable");
}

TEST_F(SettingsCacheTest, AFileThatCannotBeReadFailsEveryCallUntilRepaired) {
    const std::pair<std::string, std::string> broken[] = {
        {"directory", "Is a directory (os error 21)"},
        {"not utf-8", "stream did not contain valid UTF-8"},
    };
    for (const auto& [kind, text] : broken) {
        SCOPED_TRACE(kind);
        TempDir folder;
        ForgeService fresh({}, folder.path(), ForgeBuildSettings{});
        const auto file = folder / "atlassian.json";
        if (kind == "directory")
            fs::create_directory(file);
        else
            write_file(file,
                       "{\"version\":1,\"github\":{\"displayName\":\"\xfe\",\"method\":"
                       "\"oauth\"}}");
        // The second round shows that the failure is not cached as a result. The change has to
        // fail too: going on with defaults would replace a file the user may still repair.
        for (int call = 0; call < 2; ++call) {
            auto snapshot = settings_snapshot(fresh);
            ASSERT_FALSE(snapshot);
            EXPECT_EQ(snapshot.error(), AppError::storage(text));
            auto changed = change_forge_settings(fresh, [](StoredSettings&) {});
            EXPECT_EQ(changed.error(), AppError::storage(text));
        }
        EXPECT_TRUE(fs::exists(file));
        EXPECT_FALSE(fs::exists(folder / "atlassian.illisible.json"));
        // The broken entry may be a folder or a file, and remove_all handles both.
        fs::remove_all(file);
        write_file(file, R"({"version": 1, "linkIssues": false})");
        // The same service recovers once the file can be read, without being built again.
        auto repaired = settings_snapshot(fresh);
        ASSERT_TRUE(repaired);
        EXPECT_FALSE(repaired->link_issues);
    }
}

TEST_F(SettingsCacheTest, AFailedWriteChangesNeitherTheFileNorTheCache) {
    ASSERT_TRUE(set_github("first"));
    const auto before = read_file(path());
    block_settings_lock(dir.path());
    auto failed = set_github("second");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), AppError::storage("Is a directory (os error 21)"));
    EXPECT_EQ(read_file(path()), before);
    // The cache must still hold "first". If the edit were made in the cache before the write, the
    // program would show a value that is not on disk.
    EXPECT_EQ(settings_snapshot(service)->github->display_name, "first");
}

TEST_F(SettingsCacheTest, AnOutsideEditAfterLoadingIsOverwritten) {
    ASSERT_TRUE(set_github("mine"));
    write_file(path(), R"({"version": 1, "linkIssues": false})");
    // The file now says false, but the cache still holds the default true and is what callers get.
    EXPECT_TRUE(settings_snapshot(service)->link_issues);
    // Resetting an Azure connection that was never set changes nothing, yet it still writes the
    // whole cache back, which undoes the outside edit.
    ASSERT_TRUE(change_forge_settings(service, [](StoredSettings& s) { s.azure.reset(); }));
    EXPECT_NE(read_file(path()).find("\"mine\""), std::string::npos);
    EXPECT_NE(read_file(path()).find("\"linkIssues\": true"), std::string::npos);
}

TEST_F(SettingsCacheTest, ConcurrentChangesOfDifferentConnectionsBothLand) {
    for (int round = 0; round < 20; ++round) {
        // Each change rewrites the complete settings, so two overlapping ones must take turns over
        // load, edit and write. Otherwise the later write would carry an old copy of the other
        // connection. The round number in the names keeps a value left from an earlier round from
        // passing.
        std::thread a([&] { ASSERT_TRUE(set_github("gh" + std::to_string(round))); });
        std::thread b([&] {
            ASSERT_TRUE(change_forge_settings(service, [&](StoredSettings& s) {
                s.azure =
                    StoredAzure{"org" + std::to_string(round), "A", CredentialMethod::ApiToken};
            }));
        });
        a.join();
        b.join();
        // A new service has nothing cached, so it has to read the file and shows what really
        // reached the disk.
        ForgeService reader({}, dir.path(), ForgeBuildSettings{});
        auto read = settings_snapshot(reader);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->github->display_name, "gh" + std::to_string(round));
        EXPECT_EQ(read->azure->organization, "org" + std::to_string(round));
    }
}

}  // namespace
}  // namespace wrenlock
