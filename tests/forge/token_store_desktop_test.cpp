/*
 * Stores, reads and deletes forge tokens through a ForgeService and compares the outcome with the
 * raw keyring entries beneath. Tests write through one service and then look either at the keyring
 * directly or through a second, newly built service, because a service that has handled a secret
 * answers from its memory. A long token is held as a main entry with a header that gives the
 * number of pieces, and the pieces sit in entries numbered from 1. The later tests check the same
 * entries with the secret-tool program.
 */
#include <gtest/gtest.h>

#include <string>

#include "domain/forge_validators.hpp"
#include "forge/forge_service.hpp"
#include "forge/secret_store.hpp"
#include "forge/token_store.hpp"
#include "support/fixtures.hpp"
#include "support/keyring.hpp"

namespace wrenlock {
namespace {

using fixtures::TempDir;

class TokenStoreTest : public ::testing::Test {
  protected:
    void SetUp() override { WRENLOCK_REQUIRE_KEYRING(); }

    // A service as a fresh start of the program sees it: nothing cached.
    std::unique_ptr<ForgeService> fresh_service() {
        // The store name goes in as SECRET_SERVICE, so the service and the direct calls in entry
        // and plant address the same entries.
        return std::make_unique<ForgeService>(EnvironmentMap{{"SECRET_SERVICE", store}}, dir.path(),
                                              ForgeBuildSettings{});
    }
    // Keeps a failed lookup apart from an absent entry: the first fails the test, the second is a
    // plain nullopt. The error is read only when the expectation fails, because gtest evaluates
    // the streamed message in that branch alone.
    std::optional<std::string> entry(const std::string& user) {
        auto value = secret_store_get(store, user);
        EXPECT_TRUE(value) << value.error();
        return value ? *value : std::nullopt;
    }
    // Bypasses store_token, so a test can set up headers and pieces that do not match each other.
    void plant(const std::string& user, const std::string& value) {
        ASSERT_TRUE(secret_store_set(store, user, value));
    }

    TempDir dir;
    const std::string store = fixtures::unique_secret_service("tokens");
};

TEST_F(TokenStoreTest, LongSecretsAreCutIntoPiecesOfAThousandCharacters) {
    const std::string accent = "\xc3\xa9";
    struct Case {
        std::string secret;
        std::optional<std::string> header;  // nothing: stored whole
        // Counted in bytes, while pieces are cut by characters.
        std::size_t last_piece_bytes;
    };
    // A secret of 1000 bytes stays whole. 999 letters and one accent are 1001 bytes but 1000
    // characters: too long to stay whole, yet a single piece. 4096 gives four pieces of 1000 and
    // one of 96.
    const Case cases[] = {
        {std::string(1000, 'a'), std::nullopt, 0},
        {std::string(1001, 'a'), "morceaux:2", 1},
        {std::string(999, 'a') + accent, "morceaux:1", 1001},
        {std::string(4096, 'a'), "morceaux:5", 96},
        {std::string(16000, 'a'), "morceaux:16", 1000},
    };
    // One service serves the whole loop, so each case overwrites the one before. The accent case
    // follows a two-piece secret and so also shows that the old second piece is removed.
    auto service = fresh_service();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secret.size());
        ASSERT_TRUE(store_token(*service, "gitlab", c.secret));
        const auto main = entry("gitlab");
        if (!c.header) {
            EXPECT_EQ(main, c.secret);
            EXPECT_FALSE(entry("gitlab.1"));
        } else {
            EXPECT_EQ(main, c.header);
            const auto count = *parse_secret_chunk_header(*c.header);
            EXPECT_EQ(entry("gitlab." + std::to_string(count))->size(), c.last_piece_bytes);
            EXPECT_FALSE(entry("gitlab." + std::to_string(count + 1)));
        }
        // Read back by a new start, from the secret store itself.
        auto read = read_token(*fresh_service(), "gitlab");
        ASSERT_TRUE(read) << app_error_message(read.error());
        EXPECT_EQ(*read, c.secret);
    }
    // A short secret over a long one leaves no piece behind.
    ASSERT_TRUE(store_token(*service, "gitlab", "short"));
    EXPECT_EQ(entry("gitlab"), "short");
    // The last case of the loop filled pieces 1 to 16, so each of those names is checked.
    for (int i = 1; i <= 16; ++i) EXPECT_FALSE(entry("gitlab." + std::to_string(i))) << i;
}

TEST_F(TokenStoreTest, OverSixteenPiecesIsRefusedAndLeavesNoSecret) {
    auto service = fresh_service();
    ASSERT_TRUE(store_token(*service, "jira", "old"));
    // Sixteen pieces hold 16000 characters; one more would need a seventeenth.
    auto stored = store_token(*service, "jira", std::string(16001, 'a'));
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), AppError::service("jeton trop long pour le trousseau"));
    // The earlier token "old" is gone as well: a refused store ends in a disconnected state and
    // does not fall back to the previous secret.
    EXPECT_FALSE(entry("jira"));
    EXPECT_FALSE(entry("jira.1"));
    EXPECT_EQ(read_token(*fresh_service(), "jira").error().code, ErrorCode::NotConnected);
}

TEST_F(TokenStoreTest, OnlyExactHeadersAnnouncePieces) {
    struct Case {
        const char* main;
        bool header;
    };
    // A plus sign and a leading zero still count as a number. A space on either side, a minus
    // sign, zero and a count above 16 make the value an ordinary secret.
    const Case cases[] = {
        {"morceaux:+2", true},  {"morceaux:02", true},  {"morceaux: 2", false},
        {"morceaux:0", false},  {"morceaux:17", false}, {"morceaux:-1", false},
        {"morceaux:2 ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.main);
        plant("bitbucket", c.main);
        plant("bitbucket.1", "first-");
        plant("bitbucket.2", "second");
        auto read = read_token(*fresh_service(), "bitbucket");
        ASSERT_TRUE(read);
        // Behind a header the pieces are joined in order, "first-" then "second"; otherwise the
        // main value itself is the token.
        EXPECT_EQ(*read, c.header ? std::string("first-second") : std::string(c.main));
        // A disconnect deletes the pieces only behind a header.
        ASSERT_TRUE(forget_connection_token(*fresh_service(), "bitbucket"));
        EXPECT_FALSE(entry("bitbucket"));
        EXPECT_EQ(entry("bitbucket.1").has_value(), !c.header);
        EXPECT_EQ(entry("bitbucket.2").has_value(), !c.header);
        // Clears the pieces for the next round. Behind a header they are already gone, so deleting
        // an absent entry has to succeed too.
        ASSERT_TRUE(secret_store_delete(store, "bitbucket.1"));
        ASSERT_TRUE(secret_store_delete(store, "bitbucket.2"));
    }
}

TEST_F(TokenStoreTest, MissingEntriesAndTheCache) {
    auto service = fresh_service();
    // Never connected: notConnected, nothing cached, deleting succeeds.
    EXPECT_EQ(read_token(*service, "azure").error().code, ErrorCode::NotConnected);
    // Since a miss is not remembered, the same service can see the entries planted below.
    EXPECT_TRUE(service->secret_cache.with([](auto& c) { return c.empty(); }));
    EXPECT_TRUE(delete_token(*service, "azure"));

    // A header whose piece is gone reads as not connected.
    plant("azure", "morceaux:2");
    plant("azure.1", "x");
    EXPECT_EQ(read_token(*service, "azure").error().code, ErrorCode::NotConnected);

    // Once read, the secret comes from memory until the connection is forgotten.
    ASSERT_TRUE(store_token(*service, "azure", "cached"));
    // Removed behind the service's back, so the next read can succeed only from memory.
    ASSERT_TRUE(secret_store_delete(store, "azure"));
    EXPECT_EQ(read_token(*service, "azure").value(), "cached");
    ASSERT_TRUE(forget_connection_token(*service, "azure"));
    EXPECT_EQ(read_token(*service, "azure").error().code, ErrorCode::NotConnected);
}

TEST_F(TokenStoreTest, EntriesAreSharedWithOtherSecretServiceClients) {
    auto planted = fixtures::run_command(
        {"secret-tool", "store", "--label=planted", "service", store, "username", "github"},
        std::nullopt, {}, std::string("from-secret-tool"));
    ASSERT_EQ(planted.exit_code, 0) << planted.err;
    auto service = fresh_service();
    EXPECT_EQ(read_token(*service, "github").value(), "from-secret-tool");

    // Replacing it leaves one entry, which secret-tool reads.
    ASSERT_TRUE(store_token(*service, "github", "from-wrenlock"));
    auto looked_up =
        fixtures::run_command({"secret-tool", "lookup", "service", store, "username", "github"});
    EXPECT_EQ(looked_up.exit_code, 0);
    EXPECT_EQ(looked_up.out, "from-wrenlock");
    auto search = fixtures::run_command(
        {"secret-tool", "search", "--all", "service", store, "username", "github"});
    // secret-tool prints the path of each item in brackets, so equal first and last positions mean
    // there are not two items. The lookup above has already shown that one exists.
    EXPECT_EQ(search.out.find("[/"), search.out.rfind("[/")) << search.out;
    EXPECT_EQ(search.out.find("from-secret-tool"), std::string::npos) << search.out;
}

TEST_F(TokenStoreTest, TheServiceNameComesFromTheEnvironment) {
    ForgeService empty_name({{"SECRET_SERVICE", ""}}, dir.path(), ForgeBuildSettings{});
    EXPECT_EQ(empty_name.secret_service(), "");
    const std::string user = "github";
    // The token's value is this test's own store name, so finding it again shows that this test
    // wrote it.
    ASSERT_TRUE(store_token(empty_name, user, store));
    auto looked_up =
        fixtures::run_command({"secret-tool", "lookup", "service", "", "username", user});
    EXPECT_EQ(looked_up.out, store);
    ASSERT_TRUE(forget_connection_token(empty_name, user));
    EXPECT_FALSE(secret_store_get("", user).value());
}

}  // namespace
}  // namespace wrenlock
