/*
 * Pins the text rules around git remotes: which output lines count as progress, how raw output is
 * cut into lines, and which URLs, names and credentials are accepted. Most tests run a table of
 * literals through one function. The splitter keeps state between reads, so its cases go through a
 * helper that feeds the chunks in order and then finishes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "domain/remote.hpp"

namespace wrenlock {
namespace {

using Stage = ProgressStage;

TEST(RemoteProgressParse, LinesAndTheirReading) {
    struct Case {
        const char* line;
        std::optional<ProgressReport> expected;
    };
    // One "remote:" prefix is dropped, with or without a space after it, but not a second. The
    // number must touch the percent sign and may carry one plus. Values above 100 are refused, and
    // 256 is there because it would turn into 0 if narrowed to eight bits before the range check.
    const Case cases[] = {
        {"Receiving objects:  45% (450/1000), 1.20 MiB | 1.10 MiB/s", {{Stage::Receiving, 45}}},
        {"remote: Counting objects: 100% (12/12), done.", {{Stage::Counting, 100}}},
        {"remote: Compressing objects:   0% (0/8)", {{Stage::Compressing, 0}}},
        {"Resolving deltas:  50% (1/2)", {{Stage::Resolving, 50}}},
        {"Writing objects: +7% (1/14)", {{Stage::Writing, 7}}},
        {"   Updating files: 100% (3/3), done.", {{Stage::Updating, 100}}},
        {"\u00a0\u2003Receiving objects: 3%", {{Stage::Receiving, 3}}},  // Unicode spaces
        {"remote:Receiving objects: 9%", {{Stage::Receiving, 9}}},
        {"remote: Enumerating objects: 12, done.", std::nullopt},
        {"Counting objects: 12, done.", std::nullopt},
        {"Resolving deltas: 101% (1/1)", std::nullopt},
        {"Counting objects: 101%", std::nullopt},
        {"Counting objects:  -5%", std::nullopt},
        {"Counting objects: 256%", std::nullopt},
        {"Counting objects: +%", std::nullopt},
        {"Counting objects: ++5%", std::nullopt},
        {"Counting objects: 5 %", std::nullopt},
        {"counting objects: 5%", std::nullopt},  // labels are case-sensitive
        {" Counting objects : 5%", std::nullopt},
        {"remote:", std::nullopt},
        {"remote: remote: Counting objects: 5%", std::nullopt},
        {"fatal: could not read from remote", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_remote_progress(c.line), c.expected) << c.line;
}

TEST(RemoteProgressParse, StageNames) {
    const std::pair<Stage, const char*> names[] = {
        {Stage::Counting, "counting"},   {Stage::Compressing, "compressing"},
        {Stage::Receiving, "receiving"}, {Stage::Resolving, "resolving"},
        {Stage::Writing, "writing"},     {Stage::Updating, "updating"}};
    for (const auto& [stage, name] : names) EXPECT_EQ(progress_stage_name(stage), name);
}

std::vector<std::string> split(const std::vector<std::string>& chunks) {
    std::vector<std::string> lines;
    // The callback holds a reference to lines, so lines is declared first and outlives the
    // splitter.
    RemoteLineSplitter splitter([&](std::string line) { lines.push_back(std::move(line)); });
    for (const auto& chunk : chunks) splitter.feed(chunk);
    // Releases a last line that has no terminator, such as the "b" of "a\r\nb".
    splitter.finish();
    return lines;
}

TEST(RemoteLineSplitter, CarriageReturnsLineFeedsAndTheLastLine) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(split({"a\r\nb"}), (Lines{"a", "b"}));
    EXPECT_EQ(split({"Receiving objects:  10% (1/10)\rReceiving objects:  20% (2/10)\r"}),
              (Lines{"Receiving objects:  10% (1/10)", "Receiving objects:  20% (2/10)"}));
    EXPECT_EQ(split({"\n\n\r\r\n"}), Lines{});
    // A line cut across reads arrives whole, however long.
    const std::string long_line(10000, 'x');
    EXPECT_EQ(split({long_line.substr(0, 4096), long_line.substr(4096), "\n"}), Lines{long_line});
    // 0xFF never occurs in valid UTF-8 and becomes U+FFFD, the bytes EF BF BD. The expected
    // literal is split because a "c" right after \xBD would count as another hex digit.
    EXPECT_EQ(split({"ab\xff", "c"}), Lines{"ab\xEF\xBF\xBD"
                                            "c"});
    // A sequence split between two reads is still one character.
    EXPECT_EQ(split({"\xc3", "\xa9t\xc3\xa9"}), Lines{"\xc3\xa9t\xc3\xa9"});
}

TEST(RemoteUrl, AcceptedAndRefused) {
    for (const char* url : {"https://host/team/repo.git", "HTTPS://host/repo", "ssh://[::1]/repo",
                            "git+ssh://host/repo", "user@host:team/repo.git", "/srv/git/repo.git",
                            "file:///srv/git/repo", "git://host/repo", "../relative/repo"})
        EXPECT_TRUE(validate_remote_url(url)) << url;
    // A leading dash would read as an option to git, and name::address selects a remote helper;
    // ext:: runs a command. The last entry shows that the text is not trimmed first.
    for (const char* url : {"", "-u", "ext::sh -c x", "fd::3", "::x", "ftp://host/repo", "https://",
                            "://host", "https://host/a\nb", "https://host/a\tb",
                            "https://host/\u0085x", "git-remote+x.1::x", " https://host/repo"})
        EXPECT_FALSE(validate_remote_url(url)) << url;
}

TEST(CloneFolderName, RefusedAndAccepted) {
    for (const char* name :
         {"",    ".",    "..",  "-x",  ".git", ".GIT", ".Git", "a.",   "a ",   "a:b",
          "a/b", "a\\b", "a*b", "a?b", "a<b",  "a>b",  "a|b",  "a\"b", "a\tb", "a\u0090b"}) {
        auto checked = check_clone_folder_name(name);
        // error() has a meaning only on a failed result, so ASSERT stops here first.
        ASSERT_FALSE(checked) << name;
        EXPECT_EQ(checked.error().code, ErrorCode::InvalidPath);
    }
    // Position matters: a space is refused at the end but not at the start, and ".." is refused
    // while "..a" passes.
    for (const char* name : {" a", "a b", "x.git", "dépôt", ".hidden", "a.b", "git", "..a"})
        EXPECT_TRUE(check_clone_folder_name(name)) << name;
}

TEST(RemoteCredentials, LineBreaksAndNulAreUnsafe) {
    EXPECT_TRUE(credentials_are_safe({"ada", "p@ss word=x", true}));
    // Git reads credentials as key=value lines, so a line break in a value would start another
    // one, here host=evil.
    EXPECT_FALSE(credentials_are_safe({"ada\nhost=evil", "p", true}));
    EXPECT_FALSE(credentials_are_safe({"ada", "p\r", true}));
    // The length keeps the NUL; from the bare literal the string would end at "p".
    EXPECT_FALSE(credentials_are_safe({"ada", std::string("p\0q", 3), true}));
    EXPECT_EQ(credential_approval_input("https://h/r", {"ada", "pw", true}),
              "url=https://h/r\nusername=ada\npassword=pw\n\n");
}

TEST(PushRequest, NamesAreCheckedRemoteFirst) {
    using Kind = PushRequestDto::Kind;
    EXPECT_TRUE(check_push_request({Kind::Current, "", ""}));
    EXPECT_TRUE(check_push_request({Kind::Publish, "origin", "feature/x"}));
    // Each request has one bad name: a branch with "..", an empty remote, a branch with a leading
    // dash.
    for (const PushRequestDto& bad :
         {PushRequestDto{Kind::Publish, "origin", "a..b"}, PushRequestDto{Kind::Tag, "", "v1"},
          PushRequestDto{Kind::DeleteBranch, "origin", "-x"}}) {
        auto checked = check_push_request(bad);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().code, ErrorCode::InvalidName);
    }
    // An empty remote gives no value to save, not an empty name.
    EXPECT_EQ(push_remote_for_saving({Kind::ForceWithLease, "", ""}), std::nullopt);
    EXPECT_EQ(push_remote_for_saving({Kind::Tag, "up", "v1"}), "up");
}

}  // namespace
}  // namespace wrenlock
