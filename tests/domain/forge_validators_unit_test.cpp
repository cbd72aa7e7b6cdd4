#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "domain/forge_validators.hpp"

namespace wrenlock {
namespace {

struct RepositoryCase {
    ForgeKind kind;
    std::string workspace;
    std::string slug;
    bool accepted;
};

class ValidateForgeRepository : public testing::TestWithParam<RepositoryCase> {};

TEST_P(ValidateForgeRepository, AppliesTheForgeRule) {
    const auto& c = GetParam();
    EXPECT_EQ(validate_forge_repository(c.kind, c.workspace, c.slug), c.accepted)
        << forge_kind_text(c.kind) << " " << c.workspace << " / " << c.slug;
}

constexpr auto bb = ForgeKind::Bitbucket;
constexpr auto gl = ForgeKind::Gitlab;
constexpr auto gh = ForgeKind::Github;
constexpr auto az = ForgeKind::Azure;

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateForgeRepository,
    testing::Values(
        RepositoryCase{gh, "octo-cat", "repo.name_1", true},
        RepositoryCase{gh, "octo--cat", "repo", false},
        RepositoryCase{gh, std::string(39, 'a'), "repo", true},
        RepositoryCase{gh, std::string(40, 'a'), "repo", false},
        RepositoryCase{gh, "-octo", "repo", false}, RepositoryCase{gh, "octo-", "repo", false},
        RepositoryCase{gh, "octo", "repo.git", false}, RepositoryCase{gh, "octo", ".github", true},
        RepositoryCase{gh, "octo", ".", false}, RepositoryCase{gh, "octo", "..", false},
        RepositoryCase{gh, "octo", std::string(101, 'r'), false},
        RepositoryCase{gh, "oc_to", "repo", false}, RepositoryCase{bb, "team", ".github", false},
        RepositoryCase{bb, ".team", "app", false},
        RepositoryCase{bb, "team", "app.git", true},  // only GitLab and GitHub refuse this
        RepositoryCase{bb, std::string(128, 't'), std::string(128, 'a'), true},
        RepositoryCase{bb, std::string(129, 't'), "app", false},
        RepositoryCase{bb, "team", "", false}, RepositoryCase{bb, "team", "a/b", false},
        RepositoryCase{gl, "group/sub", "project", true},
        RepositoryCase{gl, "group", ".github", false},
        RepositoryCase{gl, "group", "project.", false}, RepositoryCase{gl, "group", "p.git", false},
        RepositoryCase{az, "org", "repo", false},
        RepositoryCase{az, "org/My Project", "repo", true},
        RepositoryCase{az, "org/Проект", "репо", true},
        RepositoryCase{az, "org/Project.", "repo", false},
        RepositoryCase{az, "org/ Project", "repo", false},
        RepositoryCase{az, "org/" + std::string(64, 'p'), "repo", true},
        RepositoryCase{az, "org/" + std::string(65, 'p'), "repo", false},
        RepositoryCase{az, "-org/Project", "repo", false},
        RepositoryCase{az, std::string(51, 'o') + "/Project", "repo", false},
        RepositoryCase{az, "or.g/Project", "repo", false},
        RepositoryCase{az, "org/Pro/ject", "repo", false},
        RepositoryCase{az, "org/Project", "re:po", false}));

TEST(ValidateGitlabNamespace, CountsSegmentsAndChecksEachOne) {
    std::string twenty = "g";
    for (int i = 1; i < 20; ++i) twenty += "/g";
    EXPECT_TRUE(validate_gitlab_namespace(twenty));
    EXPECT_FALSE(validate_gitlab_namespace(twenty + "/g"));
    EXPECT_FALSE(validate_gitlab_namespace("group/.sub"));
    EXPECT_FALSE(validate_gitlab_namespace("group/sub.git"));
    EXPECT_FALSE(validate_gitlab_namespace("group//sub"));
    EXPECT_FALSE(validate_gitlab_namespace("/group"));
    EXPECT_FALSE(validate_gitlab_namespace("group/"));
    EXPECT_FALSE(validate_gitlab_namespace(""));
    // 255 bytes accepted, 256 refused, even with valid segments.
    const std::string a(127, 'a'), b(127, 'b');
    EXPECT_TRUE(validate_gitlab_namespace(a + "/" + b));
    EXPECT_FALSE(validate_gitlab_namespace(a + "/" + b + "c"));
}

TEST(IsValidAzureName, CountsCharactersNotBytes) {
    std::string sixty_four;
    for (int i = 0; i < 64; ++i) sixty_four += "Ж";
    EXPECT_TRUE(is_valid_azure_name(sixty_four));
    std::string sixty_five;
    for (int i = 0; i < 65; ++i) sixty_five += "Ж";
    EXPECT_FALSE(is_valid_azure_name(sixty_five));
    EXPECT_TRUE(is_valid_azure_name("٣ numbers ²"));  // Unicode numerics
    EXPECT_FALSE(is_valid_azure_name("a\xff"));
    EXPECT_FALSE(is_valid_azure_name("a+b"));
    EXPECT_FALSE(is_valid_azure_name("a😀"));
}

TEST(ValidateAccountCredentials, TrimsAndChecks) {
    auto ok = validate_account_credentials("  ada@example.com \t", "\u00a0tok-en\n");
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->email, "ada@example.com");
    EXPECT_EQ(ok->token, "tok-en");

    const std::string refused_tokens[] = {"tok en", std::string(4097, 't'), "", "tok\x7f",
                                          "tok\u0085x"};
    for (const auto& token : refused_tokens) {
        auto r = validate_account_credentials("ada@example.com", token);
        ASSERT_FALSE(r.has_value()) << token;
        EXPECT_EQ(r.error().code, ErrorCode::InvalidAccount);
    }
    EXPECT_TRUE(validate_account_credentials("ada@example.com", std::string(4096, 't')));
    for (const char* email : {"ada@example", "@example.com", "ada@.example.com", "ada@example.",
                              "a da@example.com", "adaexample.com"}) {
        EXPECT_FALSE(validate_account_credentials(email, "token").has_value()) << email;
    }
    EXPECT_TRUE(validate_email("a@b@c.d"));  // a second "@" is not refused
}

TEST(NormalizeJiraSite, AcceptsAndRefuses) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"  acme.atlassian.net/  ", "https://acme.atlassian.net"},
        {"https://acme.atlassian.net///", "https://acme.atlassian.net"},
        {"https://jira.acme.com/context/path", "https://jira.acme.com/context/path"},
        {"https://jira.acme.com:8443", "https://jira.acme.com:8443"},
        {"http://localhost:8080", "http://localhost:8080"},
        {"http://127.0.0.1:9/jira", "http://127.0.0.1:9/jira"},
        {"http://acme.atlassian.net", std::nullopt},
        {"HTTPS://acme.atlassian.net", std::nullopt},
        {"ftp://acme.atlassian.net", std::nullopt},
        {"https://user@acme.atlassian.net", std::nullopt},
        {"https://acme.atlassian.net?x=1", std::nullopt},
        {"https://acme.atlassian.net/#top", std::nullopt},
        {"https://acme.atlassian.net\\x", std::nullopt},
        {"https://intranet", std::nullopt},
        {"https://.acme.net", std::nullopt},
        {"https://acme_site.net", std::nullopt},
        {"acme .atlassian.net", std::nullopt},
        {"   /// ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(normalize_jira_site(input), expected) << input;
    }
}

TEST(ParseJiraIssueKey, AcceptsOnlyUpperCaseKeys) {
    for (const char* key : {"ABC-123", "A1_B-9", "ABCDEFGHIJ-999999999"}) {
        EXPECT_EQ(parse_jira_issue_key(key), key);
    }
    for (const char* key : {"abc-123", "A-1", "ABC-0123", "ABC-", "ABCDEFGHIJK-1", "ABC123",
                            "1BC-1", " ABC-1", "ABC-1 ", "ABC-1234567890", "ABC-1-2"}) {
        EXPECT_EQ(parse_jira_issue_key(key), std::nullopt) << key;
    }
}

TEST(IsBitbucketUuid, ChecksShape) {
    EXPECT_TRUE(is_bitbucket_uuid("{0123abcd-89AB-cdef-0123-456789abcdef}"));
    EXPECT_FALSE(is_bitbucket_uuid("0123abcd-89ab-cdef-0123-456789abcdef"));
    EXPECT_FALSE(is_bitbucket_uuid("{0123abcd-89ab-cdef-0123-456789abcdeg}"));
    EXPECT_FALSE(is_bitbucket_uuid("{0123abcd089ab-cdef-0123-456789abcdef}"));
    EXPECT_FALSE(is_bitbucket_uuid("{0123abcd-89ab-cdef-0123-456789abcde}"));
}

// Against a plain reading of the shape, byte by byte, on a valid uuid with one to three bytes
// changed anywhere, to bytes near the digits' ranges, dashes, braces and bytes past ASCII.
TEST(IsBitbucketUuid, MatchesAPlainReadingOnChangedBytes) {
    const auto plain = [](std::string_view text) {
        if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
        for (std::size_t i = 1; i < 37; ++i) {
            const char c = text[i];
            const bool hex =
                (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            if (i == 9 || i == 14 || i == 19 || i == 24 ? c != '-' : !hex) return false;
        }
        return true;
    };
    const std::string bytes = std::string("/09:@AFG`afg-{}\x7f\x80\xb0\xc6\xe6\xff") + '\0';
    std::mt19937 random(38);
    int valid = 0;
    for (int round = 0; round < 50000; ++round) {
        std::string text = "{0123abcd-89AB-cdef-0123-456789abcdef}";
        for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n)
            text[random() % text.size()] = bytes[random() % bytes.size()];
        valid += plain(text);
        ASSERT_EQ(is_bitbucket_uuid(text), plain(text)) << testing::PrintToString(text);
    }
    EXPECT_GT(valid, 1000);  // changes that keep the shape were met too
}

TEST(PipelineNumberFromUrl, ReadsEachForgeForm) {
    const std::pair<std::optional<std::string>, std::optional<std::uint64_t>> cases[] = {
        {"https://bitbucket.org/t/a/pipelines/results/42/steps/x", 42},
        {"https://gitlab.com/g/p/-/pipelines/99", 99},
        {"https://github.com/o/r/actions/runs/7?pr=3", 7},
        {"https://dev.azure.com/o/p/_build/results?buildId=1234&view=logs", 1234},
        {"https://dev.azure.com/o/p/_build/results?view=logs&buildId=5#x", 5},
        {"https://github.com/o/r/actions/runs/+8", 8},
        {"https://github.com/o/r/actions/runs/18446744073709551615", 18446744073709551615u},
        {"https://github.com/o/r/actions/runs/18446744073709551616", std::nullopt},
        {"https://github.com/o/r/actions/runs/abc", std::nullopt},
        {"https://github.com/o/r/actions/runs/", std::nullopt},
        {"https://dev.azure.com/o/p/_build?buildId=3", std::nullopt},
        {"https://example.com/builds/3", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(pipeline_number_from_url(url), expected) << url.value_or("(none)");
    }
}

TEST(ParseSecretChunkHeader, AcceptsOneToSixteen) {
    EXPECT_EQ(parse_secret_chunk_header("morceaux:3"), 3u);
    EXPECT_EQ(parse_secret_chunk_header("morceaux:+3"), 3u);
    EXPECT_EQ(parse_secret_chunk_header("morceaux:16"), 16u);
    for (const char* text :
         {"morceaux:0", "morceaux:17", "morceaux:", "morceaux:-1", "morceaux: 3", "morceaux:3x",
          "morceaux:+", "Morceaux:3", "morceaux:99999999999999999999999"}) {
        EXPECT_EQ(parse_secret_chunk_header(text), std::nullopt) << text;
    }
}

TEST(DeviceCodeExpiredError, IsAServiceError) {
    EXPECT_EQ(device_code_expired_error(),
              AppError::service("le code a expiré : recommencez la connexion à GitHub"));
}

TEST(PercentEncode, KeepsUnreservedBytesOnly) {
    EXPECT_EQ(percent_encode("a b/c~d"), "a%20b%2Fc~d");
    EXPECT_EQ(percent_encode("é"), "%C3%A9");
    EXPECT_EQ(percent_encode("AZaz09-._"), "AZaz09-._");
    EXPECT_EQ(percent_encode("{x}?&=+%"), "%7Bx%7D%3F%26%3D%2B%25");
    EXPECT_EQ(percent_encode(std::string("\0\xff", 2)), "%00%FF");
    EXPECT_EQ(percent_encode(""), "");
}

TEST(ParseTimestamp, ReadsLeniently) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"2024-03-01T10:20:30Z", 1709288430},
        {"2024-03-01T10:20:30.999+01:00", 1709284830},
        {"2024-03-01T10:20:30+0100", 1709284830},
        {"2024-03-01T10:20:30-01:30", 1709288430 + 5400},
        {"2024-03-01T10:20:30+01", 1709284830},
        {"2024-03-01T10:20", 1709288400},
        {"2024-03-01T10:20:30", 1709288430},
        {"2024-03-01T10:20:30Zjunk", 1709288430},
        {"2024-02-31T00:00:00Z", 1709337600},
        {"2024-03-01T25:00:00Z", 1709251200 + 25 * 3600},
        {"1970-01-01T00:00:00Z", 0},
        {"1969-12-31T23:59:59Z", -1},
        {"0000-03-01T00:00:00Z", -62162035200},
        {"2024-03-01 10:20:30Z", std::nullopt},
        {"2024-13-01T10:20:30Z", std::nullopt},
        {"2024-00-01T10:20:30Z", std::nullopt},
        {"2024-03-32T10:20:30Z", std::nullopt},
        {"2024-03T10:20:30Z", std::nullopt},
        {"2024-03-01T10Z", std::nullopt},
        {"2024-03-01T10:xx:30Z", std::nullopt},
        {"2024-03-01T10:20:.5Z", std::nullopt},
        {"2024-03-01T10:20:30+1", std::nullopt},
        {"2024-03-01t10:20:30Z", std::nullopt},
        // Values that overflow 64 bits give nothing rather than a wrapped number.
        {"9223372036854775807-03-01T00:00:00Z", std::nullopt},
        {"99999999999999999999-03-01T00:00:00Z", std::nullopt},
        {"292277026596-12-04T15:30:07Z", INT64_MAX},
        {"292277026596-12-04T15:30:08Z", std::nullopt},
        {"2024-03-01T9223372036854775807:00:00Z", std::nullopt},
        {"2024-03-01T00:00:9223372036854775807Z", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_timestamp(text), expected) << text;
    }
}

// The common shape is read at fixed places: always to the general reading's value, on stamps
// of that shape and on near misses of it.
TEST(ParseTimestamp, TheCommonShapeReadsAsTheGeneralReading) {
    for (const char* text :
         {"2024-03-01T10:20:30Z", "2024-03-01T10:20:30.5Z", "2024-03-01T10:20:30.Z",
          "2024-03-01T10:20:30+01:00", "2024-03-01T10:20:30-0130", "2024-03-01T10:20:30+01",
          "2024-02-30T99:99:99Z", "0000-01-01T00:00:00Z", "2024-03-01T10:20:30Z ",
          "2024-03-01T10:20:30+01:00:00", "2024-03-01T10:20:30+1:00", "+024-03-01T10:20:30Z",
          "2024-03-01T10:20:3aZ", "2024-03-01T10:20:30.123456789-00:00"})
        EXPECT_EQ(parse_timestamp(text), parse_timestamp_leniently(text)) << text;

    std::mt19937 random(8601);
    const std::string alphabet = "0123456789-:T.Z+ ";
    for (int round = 0; round < 20000; ++round) {
        std::string text =
            fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", random() % 10000, random() % 14,
                        random() % 33, random() % 100, random() % 100, random() % 100);
        if (random() % 2) text += "." + std::to_string(random() % 1000);
        static const char* const zones[] = {"", "Z", "+00:00", "-05:30", "+0200", "-12", "+1:0"};
        text += zones[random() % 7];
        // Now and then one character changed anywhere.
        if (random() % 4 == 0) text[random() % text.size()] = alphabet[random() % alphabet.size()];
        EXPECT_EQ(parse_timestamp(text), parse_timestamp_leniently(text)) << text;
    }
}

TEST(TimestampAt, NeedsANonBlankString) {
    const Json value = Json::parse(R"({"a":{"t":" 2024-03-01T10:20:30Z "},"n":5,"s":"   ",
                                       "l":["x","2024-03-01T10:20:30Z"]})");
    EXPECT_EQ(timestamp_at(value, "/a/t"), 1709288430);
    EXPECT_EQ(timestamp_at(value, "/l/1"), 1709288430);
    EXPECT_EQ(timestamp_at(value, "/n"), std::nullopt);
    EXPECT_EQ(timestamp_at(value, "/s"), std::nullopt);
    EXPECT_EQ(timestamp_at(value, "/missing"), std::nullopt);
}

TEST(ValueAtPointer, FollowsRfc6901WithoutThrowing) {
    const Json value = Json::parse(R"({"a/b":{"c~d":[10,20]},"pr.sourceBranch":"x","":1})");
    ASSERT_NE(value_at_pointer(value, "/a~1b/c~0d/1"), nullptr);
    EXPECT_EQ(*value_at_pointer(value, "/a~1b/c~0d/1"), 20);
    EXPECT_EQ(*value_at_pointer(value, "/pr.sourceBranch"), "x");
    EXPECT_EQ(*value_at_pointer(value, "/"), 1);
    EXPECT_EQ(value_at_pointer(value, ""), &value);
    for (const char* bad : {"a", "/a~1b/c~0d/2", "/a~1b/c~0d/01", "/a~1b/c~0d/-", "/a~2b",
                            "/a~1b/c~0d/0/x", "/a~1b/c~0d/99999999999999999999999"}) {
        EXPECT_EQ(value_at_pointer(value, bad), nullptr) << bad;
    }
}

}  // namespace
}  // namespace wrenlock
