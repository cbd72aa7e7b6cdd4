/*
 * Checks the settings file functions on their own: render_stored_settings makes the text,
 * save_stored_settings puts it on disk and read_forge_settings brings it back. Reading ends in one
 * of three ways. A missing or readable file gives settings, content that does not fit the format
 * gives defaults and is moved aside, and a file that cannot be read gives a storage error and
 * stays where it is. Inside a readable file, a connection that breaks a rule is dropped by itself.
 * Saving leaves the previous file whole when it fails.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/app_error.hpp"
#include "forge/settings.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

namespace fs = std::filesystem;
using fixtures::TempDir;

void write_file(const fs::path& path, std::string_view bytes) {
    // Binary mode keeps the bytes as given, including invalid UTF-8. The stream closes on return,
    // so the content is on its way to the file before the tested code opens it.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string read_file(const fs::path& path) {
    // A file that cannot be opened gives an empty string here, not an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

TEST(ForgeSettingsFile, GoldenFileRoundTrips) {
    StoredSettings settings;
    // An OAuth connection carries a cloudId and here has an empty e-mail, which is still written
    // as "". The unset Bitbucket connection becomes null and the unset GitLab one leaves no key.
    settings.jira = StoredJira{"https://acme.atlassian.net", "0a1B-c2", "", "Ada Lovelace",
                               CredentialMethod::OAuth};
    settings.github = StoredGitLab{"octo-été", CredentialMethod::ApiToken};
    settings.azure = StoredAzure{"fabrikam", "Grace", CredentialMethod::OAuth};
    settings.link_issues = false;

    const std::string golden = R"({
  "version": 1,
  "jira": {
    "site": "https://acme.atlassian.net",
    "cloudId": "0a1B-c2",
    "email": "",
    "displayName": "Ada Lovelace",
    "method": "oauth"
  },
  "bitbucket": null,
  "github": {
    "displayName": "octo-été",
    "method": "apiToken"
  },
  "azure": {
    "organization": "fabrikam",
    "displayName": "Grace",
    "method": "oauth"
  },
  "linkIssues": false
})";
    EXPECT_EQ(render_stored_settings(settings), golden);

    TempDir dir;
    // The "config" folder does not exist yet, so saving has to create it.
    const auto path = dir / "config" / "atlassian.json";
    ASSERT_TRUE(save_stored_settings(path, settings));
    EXPECT_EQ(read_file(path), golden);
    auto read = read_forge_settings(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, settings);
}

TEST(ForgeSettingsFile, DefaultsAndApiTokenConnectionsWithoutCloudId) {
    StoredSettings settings;
    EXPECT_EQ(render_stored_settings(settings), R"({
  "version": 1,
  "jira": null,
  "bitbucket": null,
  "linkIssues": true
})");
    // An apiToken Jira connection writes no cloudId; the e-mail is kept, no token is written.
    settings.jira = StoredJira{"https://x.atlassian.net", std::nullopt, "a@b.c", "A",
                               CredentialMethod::ApiToken};
    settings.bitbucket = StoredBitbucket{"a@b.c", "A", CredentialMethod::ApiToken};
    const auto text = render_stored_settings(settings);
    EXPECT_EQ(text.find("cloudId"), std::string::npos);
    // Looks for a key or value ending in lower case "token". The method "apiToken" has a capital T
    // and does not match, so the search finds nothing even though that method is written.
    EXPECT_EQ(text.find("token\""), std::string::npos);
    // The text ends at the closing brace, without a line break after it.
    EXPECT_EQ(text.back(), '}');
}

TEST(ForgeSettingsFile, MissingFileGivesDefaultsAndWritesNothing) {
    TempDir dir;
    const auto path = dir / "atlassian.json";
    auto read = read_forge_settings(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, StoredSettings{});
    // The folder must stay fully empty: reading may leave neither a settings file nor any helper
    // file behind.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ForgeSettingsFile, ReadingTable) {
    struct Case {
        const char* name;
        const char* content;
        StoredSettings expected;
    };
    StoredSettings gitlab_only;
    gitlab_only.gitlab = StoredGitLab{"Ada", CredentialMethod::ApiToken};
    StoredSettings normalised_site;
    normalised_site.jira = StoredJira{"https://acme.atlassian.net", std::nullopt, "a@b.c", "Ada",
                                      CredentialMethod::ApiToken};
    StoredSettings oauth_jira;
    oauth_jira.jira =
        StoredJira{"https://acme.atlassian.net", "abc-DEF-012", "", "Ada", CredentialMethod::OAuth};
    // These files are all readable, so what breaks a rule costs only its connection. For OAuth the
    // cloudId is required and "abc-DEF-012" passes, but the underscore in "abc_def" does not. With
    // an API token the cloudId is ignored and the connection stays. A missing method means
    // apiToken, and versions 0 and 7 are read like version 1.
    const Case cases[] = {
        {"version only", R"({"version": 7})", {}},
        {"null gitlab, unknown keys", R"( {"version":1,"gitlab":null,"extra":{"x":[1]}} )", {}},
        {"no method reads as apiToken", R"({"version":1,"gitlab":{"displayName":"Ada"}})",
         gitlab_only},
        {"site without scheme, trailing slash, apiToken loses cloudId",
         R"({"version":1,"jira":{"site":"acme.atlassian.net/","cloudId":"abc","email":"a@b.c",)"
         R"("displayName":"Ada","method":"apiToken"}})",
         normalised_site},
        {"oauth with a valid cloudId stays",
         R"({"version":1,"jira":{"site":"https://acme.atlassian.net","cloudId":"abc-DEF-012",)"
         R"("email":"","displayName":"Ada","method":"oauth"}})",
         oauth_jira},
        {"oauth with an underscore in cloudId is dropped",
         R"({"version":1,"jira":{"site":"https://acme.atlassian.net","cloudId":"abc_def",)"
         R"("email":"","displayName":"Ada","method":"oauth"}})",
         {}},
        {"oauth without cloudId is dropped",
         R"({"version":1,"jira":{"site":"https://acme.atlassian.net","email":"",)"
         R"("displayName":"Ada","method":"oauth"}})",
         {}},
        {"a site the rules refuse drops the connection",
         R"({"version":1,"jira":{"site":"http://acme.example","email":"a@b.c","displayName":"A"}})",
         {}},
        {"linkIssues false", R"({"version":0,"linkIssues":false})",
         [] {
             // Built in a lambda called on the spot, because link_issues is true by default and
             // the table needs a value with just that field changed.
             StoredSettings s;
             s.link_issues = false;
             return s;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "atlassian.json";
        write_file(path, c.content);
        auto read = read_forge_settings(path);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, c.expected);
        // Readable files are left where they are.
        EXPECT_TRUE(fs::exists(path));
        // This tells a dropped connection from unreadable content, as both can give the same
        // default settings.
        EXPECT_FALSE(fs::exists(dir / "atlassian.illisible.json"));
    }
}

TEST(ForgeSettingsFile, UnreadableContentIsSetAside) {
    // Covers broken or cut-off JSON, a root that is not an object, a missing version, repeated
    // keys and text after the end. A key that may be absent may still not be null, as method and
    // linkIssues show. The version must be a whole number that fits in 32 unsigned bits:
    // 4294967296 is 2^32, one too many, and 1.0 is refused for its form although its value is
    // whole.
    const char* cases[] = {
        "",
        "{",
        "[]",
        R"({"jira":null})",
        R"({"version":1,"version":1})",
        R"({"version":1,"gitlab":{"displayName":"a","displayName":"b"}})",
        R"({"version":1,"gitlab":{"displayName":"a","method":"password"}})",
        R"({"version":1,"gitlab":{"displayName":"a","method":null}})",
        R"({"version":-1})",
        R"({"version":4294967296})",
        R"({"version":1.0})",
        R"({"version":1,"linkIssues":null})",
        R"({"version":1,"bitbucket":{"displayName":"a"}})",
        R"({"version":1,"azure":"fabrikam"})",
        R"({"version":1,"jira":{"site":"x","cloudId":5,"email":"","displayName":"a"}})",
        R"({"version":1} x)",
    };
    for (const char* content : cases) {
        SCOPED_TRACE(content);
        TempDir dir;
        const auto path = dir / "atlassian.json";
        write_file(path, content);
        auto read = read_forge_settings(path);
        // Unreadable content is not an error to the caller: the call succeeds with defaults and
        // the file is moved.
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, StoredSettings{});
        EXPECT_FALSE(fs::exists(path));
        // The moved copy must hold exactly the original bytes, so that the user can still recover
        // something from it.
        EXPECT_EQ(read_file(dir / "atlassian.illisible.json"), content);
    }
}

TEST(ForgeSettingsFile, EarlierSetAsideCopyIsKept) {
    TempDir dir;
    const auto path = dir / "atlassian.json";
    write_file(dir / "atlassian.illisible.json", "first");
    write_file(path, "second");
    ASSERT_TRUE(read_forge_settings(path));
    // The newest content gets the plain name and the earlier copy moves to number 1, so the plain
    // name is the one to look at first.
    EXPECT_EQ(read_file(dir / "atlassian.illisible.json"), "second");
    EXPECT_EQ(read_file(dir / "atlassian.illisible.1.json"), "first");
}

TEST(ForgeSettingsFile, ReadFailureOtherThanMissingIsStorage) {
    TempDir dir;
    const auto path = dir / "atlassian.json";
    // A folder under the file's name exists but cannot be read as a file, so it must not be taken
    // for a missing file, which would give defaults.
    fs::create_directory(path);
    auto read = read_forge_settings(path);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, ErrorCode::Storage);
    EXPECT_EQ(read.error().text, "Is a directory (os error 21)");

    // Bytes that are not UTF-8 are a read failure too: the file stays for the user to repair.
    const auto other = dir / "other.json";
    write_file(other, "{\"version\":1,\"github\":{\"displayName\":\"\xff\"}}");
    read = read_forge_settings(other);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), AppError::storage("stream did not contain valid UTF-8"));
    EXPECT_TRUE(fs::exists(other));
}

TEST(ForgeSettingsFile, FailedWriteKeepsThePreviousFile) {
    TempDir dir;
    // A name that fits while its temporary sibling's does not: the sibling cannot be created.
    const auto path = dir / (std::string(250, 'a') + ".json");
    write_file(path, "previous");
    StoredSettings settings;
    settings.link_issues = false;
    auto saved = save_stored_settings(path, settings);
    ASSERT_FALSE(saved);
    // Saving reports its error as plain text, while reading returns an AppError with a code.
    EXPECT_EQ(saved.error(), "File name too long (os error 36)");
    // The previous content survives because the new text goes to the sibling first and the real
    // file is not touched until that has worked.
    EXPECT_EQ(read_file(path), "previous");

    // A parent that is a file: the folder cannot be created.
    write_file(dir / "plain", "x");
    EXPECT_FALSE(save_stored_settings(dir / "plain" / "atlassian.json", settings));
}

}  // namespace
}  // namespace wrenlock
