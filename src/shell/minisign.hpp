#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace wrenlock {

// Ed25519 signatures in the minisign format, checked with libsodium. Only prehashed signatures
// ("ED": the signature covers the BLAKE2b-512 digest of the file) are accepted.

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};  // over signature + trusted comment
};

using Blake2bDigest = std::array<std::uint8_t, 64>;

// The two-line public-key file: an untrusted comment, then the Base64 of "Ed", the key id and
// the key.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);
// The build's form of the key: the standard Base64 of that whole file.
std::expected<MinisignPublicKey, std::string> decode_minisign_public_key_setting(
    std::string_view base64);

// The four-line signature file.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// The signature must come from this key and cover both the digest and the trusted comment.
std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 const Blake2bDigest& digest);

// BLAKE2b-512 over bytes given piece by piece (the download is hashed as it arrives).
class Blake2b {
  public:
    Blake2b();
    ~Blake2b();
    Blake2b(const Blake2b&) = delete;
    Blake2b& operator=(const Blake2b&) = delete;
    void update(std::string_view bytes);
    Blake2bDigest finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace wrenlock
