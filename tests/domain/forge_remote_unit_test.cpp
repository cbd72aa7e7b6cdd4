#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "domain/forge_remote.hpp"

namespace wrenlock {
namespace {

struct RemoteCase {
    std::string url;
    std::optional<ForgeKind> kind;  // nothing: refused
    std::string workspace;
    std::string slug;
};

class ParseForgeRemote : public testing::TestWithParam<RemoteCase> {};

TEST_P(ParseForgeRemote, RecognisesOrRefuses) {
    const RemoteCase& c = GetParam();
    auto found = parse_forge_remote("origin", c.url);
    if (!c.kind) {
        EXPECT_FALSE(found.has_value())
            << c.url << " gave " << found->workspace << " / " << found->slug;
        return;
    }
    ASSERT_TRUE(found.has_value()) << c.url;
    EXPECT_EQ(found->remote, "origin");
    EXPECT_EQ(found->kind, *c.kind) << c.url;
    EXPECT_EQ(found->workspace, c.workspace) << c.url;
    EXPECT_EQ(found->slug, c.slug) << c.url;
}

constexpr auto bb = ForgeKind::Bitbucket;
constexpr auto gl = ForgeKind::Gitlab;
constexpr auto gh = ForgeKind::Github;
constexpr auto az = ForgeKind::Azure;

INSTANTIATE_TEST_SUITE_P(
    Bitbucket, ParseForgeRemote,
    testing::Values(RemoteCase{"git@bitbucket.org:team/app.git", bb, "team", "app"},
                    RemoteCase{"git@BITBUCKET.ORG:team/app.git", bb, "team", "app"},
                    RemoteCase{"git@eu.bitbucket.org:team/app.git", bb, "team", "app"},
                    RemoteCase{"git@bitbucket.org-work:team/app", bb, "team", "app"},
                    RemoteCase{"  https://me@bitbucket.org/team/app.git  ", bb, "team", "app"},
                    RemoteCase{"ssh://git@bitbucket.org:22/team/app.git", bb, "team", "app"},
                    // "notbitbucket.org" has no "." before the host name.
                    RemoteCase{"git@notbitbucket.org:team/app", std::nullopt, "", ""},
                    RemoteCase{"git@bitbucket.org.evil.com:team/app", std::nullopt, "", ""},
                    RemoteCase{"https://bitbucket.org/team/app/extra", std::nullopt, "", ""},
                    RemoteCase{"https://bitbucket.org/team", std::nullopt, "", ""},
                    RemoteCase{"https://bitbucket.org/.team/app", std::nullopt, "", ""},
                    RemoteCase{"https://bitbucket.org/team/a%20b", std::nullopt, "", ""}));

INSTANTIATE_TEST_SUITE_P(
    Gitlab, ParseForgeRemote,
    testing::Values(
        RemoteCase{"https://gitlab.com/group/sub/project.git", gl, "group/sub", "project"},
        RemoteCase{"git@gitlab.com-work:group/project.git", gl, "group", "project"},
        RemoteCase{"https://www.gitlab.com/group/project", gl, "group", "project"},
        RemoteCase{"https://gitlab.com/"
                   "a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/project",
                   gl, "a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t", "project"},
        RemoteCase{"https://gitlab.com/"
                   "a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/project",
                   std::nullopt, "", ""},
        RemoteCase{"https://gitlab.com/group/project.git.git", std::nullopt, "", ""},
        RemoteCase{"https://gitlab.com/group//project", std::nullopt, "", ""},
        RemoteCase{"git@gitlab.com-:group/project", std::nullopt, "", ""},
        RemoteCase{"https://gitlab.example.com/group/project.git", std::nullopt, "", ""},
        RemoteCase{"https://git.gitlab.com/group/project.git", std::nullopt, "", ""}));

INSTANTIATE_TEST_SUITE_P(
    Github, ParseForgeRemote,
    testing::Values(RemoteCase{"https://user:pa%40ss@github.com:443/owner/repo.git/", gh, "owner",
                               "repo"},
                    RemoteCase{"git@github.com:owner/repo.git", gh, "owner", "repo"},
                    RemoteCase{"git@github.com-work:owner/repo", gh, "owner", "repo"},
                    RemoteCase{"ssh://git@ssh.github.com:443/owner/repo.git", gh, "owner", "repo"},
                    RemoteCase{"http://www.github.com/owner/.dotfiles", gh, "owner", ".dotfiles"},
                    RemoteCase{"git@github.com-:owner/repo", std::nullopt, "", ""},
                    RemoteCase{"git://github.com/owner/repo.git", std::nullopt, "", ""},
                    RemoteCase{"HTTPS://github.com/owner/repo.git", std::nullopt, "", ""},
                    RemoteCase{"https://github.com", std::nullopt, "", ""},
                    RemoteCase{"https://github.com/", std::nullopt, "", ""},
                    RemoteCase{"https://github.com/owner", std::nullopt, "", ""},
                    RemoteCase{"https://github.com/owner/repo/tree", std::nullopt, "", ""},
                    RemoteCase{"https://github.com/own--er/repo", std::nullopt, "", ""},
                    RemoteCase{"/home/me/src/repo", std::nullopt, "", ""},
                    RemoteCase{"file:///srv/github.com/owner/repo", std::nullopt, "", ""}));

INSTANTIATE_TEST_SUITE_P(
    Azure, ParseForgeRemote,
    testing::Values(
        RemoteCase{"https://org@dev.azure.com/org/My%20Project/_git/repo", az, "org/My Project",
                   "repo"},
        RemoteCase{"git@ssh.dev.azure.com:v3/org/project/repo", az, "org/project", "repo"},
        RemoteCase{"https://dev.azure.com/org/_git/repo", az, "org/repo", "repo"},
        RemoteCase{"https://dev.azure.com/v3/proj/_git/repo.git", az, "v3/proj", "repo"},
        // The project keeps ".git" when it comes from the same segment as the repository.
        RemoteCase{"https://dev.azure.com/org/_git/repo.git", az, "org/repo.git", "repo"},
        RemoteCase{"https://fabrikam.visualstudio.com/DefaultCollection/Proj/_git/Repo", az,
                   "fabrikam/Proj", "Repo"},
        RemoteCase{"https://FabriKam.visualstudio.com/Proj/_git/Repo", az, "fabrikam/Proj", "Repo"},
        RemoteCase{"https://fabrikam.visualstudio.com/_git/Repo", az, "fabrikam/Repo", "Repo"},
        RemoteCase{"fabrikam@vs-ssh.visualstudio.com:v3/fabrikam/Proj/Repo", az, "fabrikam/Proj",
                   "Repo"},
        RemoteCase{"ssh://vs-ssh.visualstudio.com/Proj/_git/Repo", az, "vs-ssh/Proj", "Repo"},
        RemoteCase{"https://dev.azure.com/org/%D0%9F%D1%80%D0%BE%D0%B5%D0%BA%D1%82/_git/repo", az,
                   "org/Проект", "repo"},
        RemoteCase{"https://fabrikam.visualstudio.com/defaultcollection/Proj/_git/Repo",
                   std::nullopt, "", ""},
        RemoteCase{"https://dev.azure.com/org/Proj/_GIT/repo", std::nullopt, "", ""},
        RemoteCase{"https://dev.azure.com/org/%ZZ/_git/repo", std::nullopt, "", ""},
        RemoteCase{"https://dev.azure.com/org/Proj/_git/re%C3", std::nullopt, "", ""},
        RemoteCase{"https://dev.azure.com/org/%FF%FE/_git/repo", std::nullopt, "", ""},
        RemoteCase{"https://dev.azure.com/org/Proj/_git/repo%2", std::nullopt, "", ""},
        RemoteCase{"https://dev.azure.com/org//_git/repo", std::nullopt, "", ""},
        RemoteCase{"https://dev.azure.com/-org/Proj/_git/repo", std::nullopt, "", ""},
        RemoteCase{"git@ssh.dev.azure.com:org/Proj/_git/repo", std::nullopt, "", ""},
        RemoteCase{"https://a.b.visualstudio.com/Proj/_git/Repo", std::nullopt, "", ""},
        RemoteCase{"https://dev.azure.com/org/Proj./_git/repo", std::nullopt, "", ""}));

TEST(PercentDecodeSegment, DecodesEscapesAndRefusesMalformedOnes) {
    EXPECT_EQ(percent_decode_segment(""), "");
    EXPECT_EQ(percent_decode_segment("a+b%20c%c3%a9"), "a+b cé");
    EXPECT_EQ(percent_decode_segment("%41%4a"), "AJ");
    EXPECT_EQ(percent_decode_segment("%"), std::nullopt);
    EXPECT_EQ(percent_decode_segment("%4"), std::nullopt);
    EXPECT_EQ(percent_decode_segment("%G1"), std::nullopt);
    EXPECT_EQ(percent_decode_segment("%C3"), std::nullopt);
}

}  // namespace
}  // namespace wrenlock
