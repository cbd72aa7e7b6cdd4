/*
 * Checks the parsers that turn raw git output into summary fields, and the functions that turn a
 * finished record into the JSON sent to the interface. Inputs are string literals and hand-built
 * records, so these tests need no repository and run no git process. Parsed values are compared as
 * structures, while the answers are mostly compared as exact JSON text, where key order and null
 * fields count too. The cases share no state, except that the icon test changes one record step by
 * step.
 */
#include <gtest/gtest.h>

#include "application/repository_summary.hpp"

namespace wrenlock {
namespace {

TEST(SummaryParsing, StatusLines) {
    struct Case {
        const char* name;
        std::string output;
        std::optional<std::string> branch;
        std::uint32_t ahead, behind, changed;
        bool unborn;
    };
    // A count that does not parse becomes 0 without spoiling its neighbour: 4294967296 is one more
    // than 32 bits can hold, so ahead is 0 while behind is still 2. Signs in front of the digits
    // are dropped, so "-+-7" reads as 7, but "+3x" has a foreign character behind the digit and
    // gives 0. The last case holds nine lines and at most four well-formed entries, yet counts 6,
    // so a line need not be a valid entry to be counted.
    const Case cases[] = {
        {"clean", "# branch.oid 0123\n# branch.head main\n", "main", 0, 0, 0, false},
        {"unborn", "# branch.oid (initial)\n# branch.head main\n", "main", 0, 0, 0, true},
        {"last oid line decides", "# branch.oid (initial)\n# branch.oid abc\n", std::nullopt, 0, 0,
         0, false},
        {"detached", "# branch.oid abc\n# branch.head (detached)\n", std::nullopt, 0, 0, 0, false},
        {"ahead and behind", "# branch.head dev\r\n# branch.ab +3 -1\r\n", "dev", 3, 1, 0, false},
        {"count over 32 bits", "# branch.ab +4294967296 -2\n", std::nullopt, 0, 2, 0, false},
        {"foreign characters", "# branch.ab +3x  \t -+-7\n", std::nullopt, 0, 7, 0, false},
        {"one piece", "# branch.ab +5\n", std::nullopt, 5, 0, 0, false},
        {"entries of every kind",
         "# branch.head main\n1 .M N... 100644 100644 100644 a b f\n2 R. N... 100644 100644 100644 "
         "a b R100 n\to\n"
         "u UU N... 1 2 3 4 a b c f\n? new\nx\n\n#\n# stash 2\n",
         "main", 0, 0, 6, false},
    };
    for (const auto& c : cases) {
        const auto got = parse_status_summary(c.output);
        EXPECT_EQ(got.branch, c.branch) << c.name;
        EXPECT_EQ(got.ahead, c.ahead) << c.name;
        EXPECT_EQ(got.behind, c.behind) << c.name;
        EXPECT_EQ(got.changedFiles, c.changed) << c.name;
        EXPECT_EQ(got.unborn, c.unborn) << c.name;
    }
}

// The "s" suffix is needed because a NUL separates timestamp and subject; a plain literal would
// end at that byte.
TEST(SummaryParsing, LastCommitAndRemotes) {
    using namespace std::string_literals;
    EXPECT_EQ(parse_last_commit("1700000000\0subject  \n"s), (LastCommit{"subject", 1700000000}));
    EXPECT_EQ(parse_last_commit("1700000000\0\n"s), (LastCommit{"", 1700000000}));
    // Only the first NUL separates; a later one stays in the message.
    EXPECT_EQ(parse_last_commit("+12\0a\0b"s), (LastCommit{"a\0b"s, 12}));
    EXPECT_EQ(parse_last_commit("-9223372036854775808\0m"s), (LastCommit{"m", INT64_MIN}));
    // In order: no NUL, a letter in the number, no number, one above the 64-bit maximum, and two
    // signs. Unlike the ahead and behind counts, a bad timestamp rejects the whole commit.
    for (const auto& bad :
         {"1700000000 subject"s, "x1\0s"s, "\0s"s, "9223372036854775808\0s"s, "+-1\0s"s})
        EXPECT_FALSE(parse_last_commit(bad)) << bad;

    // "remote..url" has an empty name and is kept, but "remote.url" is skipped: it has 10
    // characters, while the prefix "remote." and the suffix ".url" need 11. Repeated names stay
    // separate entries in input order.
    const auto remotes = parse_remote_urls(
        "remote.origin.url  https://example.org/a.git \nremote.up.url git@github.com:o/r\n"
        "remote..url /srv/x\nremote.url x\nnoblank\nbranch.main.url y\nremote.two.url "
        "u1\nremote.two.url u2\n");
    EXPECT_EQ(remotes, (std::vector<RemoteEntry>{{"origin", "https://example.org/a.git"},
                                                 {"up", "git@github.com:o/r"},
                                                 {"", "/srv/x"},
                                                 {"two", "u1"},
                                                 {"two", "u2"}}));
}

TEST(SummaryDto, ForgeLinkPrefersOriginThenOtherRemotes) {
    // Neither origin URL leads to a known forge, so the search goes on to the mirror.
    auto link = forge_link({{"origin", "https://git.example.org/a/b.git"},
                            {"mirror", "git@github.com:owner/repo.git"},
                            {"origin", "not a url"}});
    ASSERT_TRUE(link);
    EXPECT_EQ(link->remote, "mirror");
    EXPECT_EQ(link->webUrl, "https://github.com/owner/repo");

    // A usable origin wins even when another usable remote is listed before it.
    link = forge_link({{"up", "git@gitlab.com:g/p.git"},
                       {"origin", "x"},
                       {"origin", "git@bitbucket.org:team/app.git"}});
    ASSERT_TRUE(link);
    EXPECT_EQ(link->forge, ForgeKind::Bitbucket);
    EXPECT_EQ(link->remote, "origin");
    EXPECT_EQ(link->webUrl, "https://bitbucket.org/team/app");

    // Workspace and slug are percent-decoded for display, while the web address keeps its escapes
    // and loses the user part before "@".
    link = forge_link({{"origin", "https://org@dev.azure.com/org/My%20Project/_git/my%20repo"}});
    ASSERT_TRUE(link);
    EXPECT_EQ(link->workspace, "org/My Project");
    EXPECT_EQ(link->slug, "my repo");
    EXPECT_EQ(link->webUrl, "https://dev.azure.com/org/My%20Project/_git/my%20repo");

    EXPECT_FALSE(forge_link({{"origin", "/srv/git/app.git"}}));
}

TEST(SummaryDto, EntryIconsAndJson) {
    RepositoryRecord record{
        {"/src/app/", AvailableState{"main", 1, 2, 3, LastCommit{"msg", 5}, {}}},
        StoredAppearance{"Mon app", IconFileName{"00000000000000ff.svg", true}},
        std::nullopt,
        false};
    // The image could not be read: no icon, the display name stays.
    auto summary = repository_entry_dto(record);
    EXPECT_EQ(summary.name, "Mon app");
    EXPECT_EQ(summary.folderName, "app");
    EXPECT_FALSE(summary.icon);
    // The trailing slash stays in the path but is ignored for folderName. The remote list is
    // empty, so forge is null.
    EXPECT_EQ(
        dump_json(Json(summary)),
        R"({"path":"/src/app/","name":"Mon app","folderName":"app","displayName":"Mon app","icon":null,)"
        R"("state":{"kind":"available","branch":"main","ahead":1,"behind":2,"changedFiles":3,)"
        R"("lastCommit":{"message":"msg","timestamp":5}},"forge":null})");

    record.icon_bytes = "<svg/>";
    record.icon_svg = true;
    // Six bytes encode to eight base64 characters without padding: "<sv" gives "PHN2" and "g/>"
    // gives "Zy8+".
    EXPECT_EQ(
        dump_json(write_icon_dto(repository_entry_dto(record).icon)),
        R"({"kind":"image","file":"00000000000000ff.svg","src":"data:image/svg+xml;base64,PHN2Zy8+"})");

    // The image bytes from the previous step are still set; the appearance decides which icon is
    // shown. Without a stored display name, name falls back to the folder name.
    record.appearance = StoredAppearance{std::nullopt, BuiltinIcon{16}};
    record.probe.state = UnreadableState{"oups"};
    EXPECT_EQ(
        dump_json(Json(repository_entry_dto(record))),
        R"({"path":"/src/app/","name":"app","folderName":"app","displayName":null,)"
        R"("icon":{"kind":"builtin","name":"lock"},"state":{"kind":"unreadable","message":"oups"},"forge":null})");

    EXPECT_EQ(icon_data_url("ab", false), "data:image/png;base64,YWI=");
    EXPECT_EQ(icon_data_url("", false), "data:image/png;base64,");
    EXPECT_EQ(dump_json(repository_summary_response(
                  std::unexpected(AppError::storage("le dépôt ajouté est introuvable")))),
              R"({"code":"storage","message":"le dépôt ajouté est introuvable"})");
}

}  // namespace
}  // namespace wrenlock
