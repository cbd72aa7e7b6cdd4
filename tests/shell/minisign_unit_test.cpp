/*
 * Checks the path an update takes before it is accepted: decode the configured public key, parse
 * the manifest, parse the signature it carries, then verify that signature against a BLAKE2b
 * digest of the content. One test follows a fixed vector from end to end; the others feed
 * malformed keys, signatures and manifests to the parsers.
 */
#include <gtest/gtest.h>

#include "shell/minisign.hpp"
#include "shell/updater.hpp"
#include "support/minisign_keys.hpp"

namespace wrenlock {
namespace {

// The vector of docs/update-manifest.md.
constexpr std::string_view kKeySetting =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMDgwNzA2MDUwNDAzMDIwMQpSV1FCQWdNRUJRWUhD"
    "QU9oQjcvenpoQytIWERkR09kTHdKbG41Tll3bTZVTlh4M2NobVFTVlRHNAo=";
// In this raw string \n and \t stay as JSON escapes; the manifest parser turns them into the line
// breaks and tab that the signature parser needs.
constexpr std::string_view kManifest = R"({
  "version": "1.2.0",
  "notes": "Corrections",
  "url": "https://HOST/telechargements/Wrenlock-1.2.0-x86_64.AppImage",
  "signature": "untrusted comment: signature from minisign secret key\nRUQBAgMEBQYHCI+/yACQZSEb0z/VZFMJ4WmYZVeyZCddqZUbnvphLY4tt+8BbnY+H7gnNz5pe/MnaX6RvRUCqw5Q1VR49MrNYwo=\ntrusted comment: timestamp:1700000000\tfile:Wrenlock-1.2.0-x86_64.AppImage\naS3jaAIyhrMVGbfzX/ZrNE67Ht8RLRcm54lggkqbPHm4Klyyuw87vgRuKls3uB5QWrha2Fb4/k5xdE2G+EkCDw==\n"
})";

// Hashes in two updates so that input arriving in pieces is covered too. The content needs at
// least three bytes, because substr(3) throws std::out_of_range on anything shorter.
Blake2bDigest digest_of(std::string_view content) {
    Blake2b hash;
    hash.update(content.substr(0, 3));
    hash.update(content.substr(3));
    return hash.finish();
}

TEST(Minisign, DocumentedTestVector) {
    ASSERT_EQ(kKeySetting.size(), 152u);
    auto key = decode_minisign_public_key_setting(kKeySetting);
    ASSERT_TRUE(key) << key.error();
    const std::array<std::uint8_t, 8> id{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(key->key_id, id);
    // The seed is the byte sequence 0 to 31. Deriving the key pair from it checks the decoded
    // public key against a separately computed one.
    std::array<std::uint8_t, 32> seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(key->key, fixtures::MinisignKeyPair::from_seed(seed, id).public_key.key);

    auto manifest = parse_update_manifest(kManifest);
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->version, "1.2.0");
    EXPECT_EQ(manifest->notes, "Corrections");
    auto sig = parse_minisign_signature(manifest->signature);
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->trusted_comment, "timestamp:1700000000\tfile:Wrenlock-1.2.0-x86_64.AppImage");
    EXPECT_TRUE(verify_minisign(*key, *sig, digest_of("Wrenlock 1.2.0\n")));
    // A single changed character gives another digest, so the same signature must no longer
    // verify.
    EXPECT_FALSE(verify_minisign(*key, *sig, digest_of("Wrenlock 1.2.1\n")));
}

TEST(Minisign, MalformedInputsAreRefused) {
    const auto keys = fixtures::MinisignKeyPair::generate();
    const std::string good = keys.sign("x");
    auto legacy = good;
    legacy[legacy.find("\nRU") + 2] = 'W';  // "ED" becomes "Ed": Base64 of 'E','d'… differs
    // An input counts as refused if either parsing or verification fails. The && keeps the second
    // parse result from being dereferenced when the first parse gave nothing.
    for (const std::string& text :
         {std::string(), std::string("untrusted comment: x\n"), good.substr(0, good.size() / 2),
          std::string("untrusted comment: x\n!!!!\ntrusted comment: y\nAAAA\n"), legacy})
        EXPECT_FALSE(
            parse_minisign_signature(text) &&
            verify_minisign(keys.public_key, *parse_minisign_signature(text), digest_of("x")))
            << text;
    EXPECT_FALSE(decode_minisign_public_key_setting("pas du base64"));
    // Well-formed Base64 of the wrong length: four characters give 3 bytes, whereas a minisign
    // public key takes 42 (2 for the algorithm, 8 for the id, 32 for the key).
    EXPECT_FALSE(parse_minisign_public_key("untrusted comment: x\nAAAA\n"));
    EXPECT_TRUE(parse_minisign_public_key(keys.public_key_file()));
}

TEST(UpdateManifest, RequiredFieldsAndHttps) {
    // Notes may be missing or null but not a number, the version needs three parts, and a repeated
    // key is refused instead of letting one value win. The signature "s" passes because its format
    // is not examined at this stage.
    const std::pair<const char*, bool> cases[] = {
        {R"({"version":"1.2.0","url":"https://h/a","signature":"s"})", true},
        {R"({"version":"1.2.0","notes":null,"url":"https://h/a","signature":"s"})", true},
        {R"({"version":"1.2.0","url":"http://h/a","signature":"s"})", false},
        {R"({"version":"1.2","url":"https://h/a","signature":"s"})", false},
        {R"({"version":"1.2.0","url":"https://h/a"})", false},
        {R"({"version":"1.2.0","notes":3,"url":"https://h/a","signature":"s"})", false},
        {R"({"version":"1.2.0","version":"9.0.0","url":"https://h/a","signature":"s"})", false},
        {R"([])", false},
    };
    for (const auto& [text, ok] : cases)
        EXPECT_EQ(parse_update_manifest(text).has_value(), ok) << text;
}

}  // namespace
}  // namespace wrenlock
