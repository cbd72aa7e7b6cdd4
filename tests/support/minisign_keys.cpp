/*
 * Makes Ed25519 key pairs and writes public keys and signatures as minisign text files. generate()
 * draws a random seed and id and hands them to from_seed(), which derives the keys. The records
 * are binary, with a two-letter algorithm tag and the key id in front, and are then encoded as
 * Base64.
 */
#include "support/minisign_keys.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <stdexcept>

#include "core/base64.hpp"

namespace wrenlock::fixtures {

namespace {

std::string hex_id(const std::array<std::uint8_t, 8>& id) {
    // minisign prints the id as a little-endian 64-bit number in upper-case hexadecimal.
    std::string out;
    // Goes from the last byte to the first: 01 02 ... 08 is printed as "0807060504030201".
    for (int i = 7; i >= 0; --i) out += fmt::format("{:02X}", id[static_cast<std::size_t>(i)]);
    return out;
}

std::string b64(std::string_view bytes) {
    return base64_encode(bytes);
}

}  // namespace

MinisignKeyPair MinisignKeyPair::generate() {
    // Needed before the random bytes are drawn. Repeated calls are fine: libsodium returns 1 when
    // already initialized, and only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    std::array<std::uint8_t, 32> seed{};
    std::array<std::uint8_t, 8> id{};
    randombytes_buf(seed.data(), seed.size());
    randombytes_buf(id.data(), id.size());
    return from_seed(seed, id);
}

MinisignKeyPair MinisignKeyPair::from_seed(const std::array<std::uint8_t, 32>& seed,
                                           const std::array<std::uint8_t, 8>& key_id) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    MinisignKeyPair pair;
    crypto_sign_seed_keypair(pair.public_key.key.data(), pair.secret_key.data(), seed.data());
    pair.public_key.key_id = key_id;
    return pair;
}

std::string MinisignKeyPair::public_key_file() const {
    std::string record = "Ed";
    record.append(reinterpret_cast<const char*>(public_key.key_id.data()), 8);
    record.append(reinterpret_cast<const char*>(public_key.key.data()), 32);
    return "untrusted comment: minisign public key " + hex_id(public_key.key_id) + "\n" +
           b64(record) + "\n";
}

std::string MinisignKeyPair::public_key_setting() const {
    // Encodes the whole file, comment line included, so the key record inside ends up encoded
    // twice.
    return b64(public_key_file());
}

std::string MinisignKeyPair::sign(std::string_view content,
                                  std::string_view trusted_comment) const {
    std::array<std::uint8_t, 64> digest{};
    // The signature covers this 64-byte BLAKE2b digest instead of the content itself, which is
    // what the "ED" tag below tells a verifier.
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                       nullptr, 0);
    std::array<std::uint8_t, 64> sig{};
    crypto_sign_detached(sig.data(), nullptr, digest.data(), digest.size(), secret_key.data());
    std::string record = "ED";
    record.append(reinterpret_cast<const char*>(public_key.key_id.data()), 8);
    record.append(reinterpret_cast<const char*>(sig.data()), 64);
    // The second signature covers the first one's 64 raw bytes followed by the comment text,
    // without its "trusted comment: " label. This ties the comment to this signature.
    std::string signed_comment(reinterpret_cast<const char*>(sig.data()), 64);
    signed_comment += trusted_comment;
    std::array<std::uint8_t, 64> global{};
    crypto_sign_detached(global.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(signed_comment.data()),
                         signed_comment.size(), secret_key.data());
    return "untrusted comment: signature from minisign secret key\n" + b64(record) +
           "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
           b64(std::string_view(reinterpret_cast<const char*>(global.data()), 64)) + "\n";
}

}  // namespace wrenlock::fixtures
