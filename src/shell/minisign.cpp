/*
 * Reads minisign public keys and signatures from their text form and checks a signature with
 * libsodium. The file's content is hashed piece by piece through Blake2b, and verify_minisign
 * takes the finished digest together with the parsed key and signature. A key may also come as a
 * setting, which is the whole key file in Base64 once more. Each parser checks line counts and
 * record lengths before it copies bytes, and failures come back as text.
 */
#include "shell/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "core/base64.hpp"

namespace wrenlock {

namespace {

// sodium_init gives 0 the first time, 1 if it has already run and a negative number on failure.
// The static keeps the first result and is initialized once even with several threads.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Drops a carriage return at the end of a line and empty lines at the end of the text, but keeps
// empty lines in between: "a\r\n\nb\n\n" gives "a", "" and "b". The views point into `text`, which
// must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

std::optional<std::string> base64_decode(std::string_view text) {
    return decode_wrapped_base64(text);
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
    const auto lines = lines_of(text);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
        return std::unexpected("a minisign public key has a comment line and a key line");
    auto record = base64_decode(lines[1]);
    // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which explains
    // the offsets 2 and 10 below.
    if (!record || record->size() != 42 || record->compare(0, 2, "Ed") != 0)
        return std::unexpected("the public key is not an Ed25519 minisign key");
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), record->data() + 2, 8);
    std::memcpy(key.key.data(), record->data() + 10, 32);
    return key;
}

std::expected<MinisignPublicKey, std::string> decode_minisign_public_key_setting(
    std::string_view base64) {
    auto file = base64_decode(base64);
    if (!file) return std::unexpected("the public key setting is not Base64 text");
    return parse_minisign_public_key(*file);
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
    const auto lines = lines_of(text);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
        return std::unexpected("a minisign signature has four lines");
    auto record = base64_decode(lines[1]);
    // Laid out like the key record, with a signature of 64 bytes at the end: 2 + 8 + 64 = 74.
    if (!record || record->size() != 74)
        return std::unexpected("the signature line is not a minisign signature");
    // "ED" marks a signature over the BLAKE2b digest, "Ed" one over the file itself.
    // verify_minisign receives a digest, so it can check just the former.
    if (record->compare(0, 2, "ED") != 0)
        return std::unexpected("only prehashed (ED) minisign signatures are accepted");
    auto global = base64_decode(lines[3]);
    if (!global || global->size() != 64)
        return std::unexpected("the trusted comment has no valid signature");
    MinisignSignature sig;
    std::memcpy(sig.key_id.data(), record->data() + 2, 8);
    std::memcpy(sig.signature.data(), record->data() + 10, 64);
    // The prefix is cut off because the second signature covers the comment's text without it.
    sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    std::memcpy(sig.global_signature.data(), global->data(), 64);
    return sig;
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 const Blake2bDigest& digest) {
    if (!sodium_ready()) return std::unexpected("libsodium cannot start");
    // Comparing ids first gives a wrong key its own message instead of a general mismatch.
    if (signature.key_id != key.key_id)
        return std::unexpected("the signature was made with another key");
    if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                    key.key.data()) != 0)
        return std::unexpected("the signature does not match the file");
    // The second signature covers the 64 signature bytes followed by the comment, which ties the
    // comment to this file: a comment of 10 bytes makes a message of 74.
    std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()), 64);
    signed_comment += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), key.key.data()) != 0)
        return std::unexpected("the trusted comment does not match its signature");
    return {};
}

// Defined here so that the header does not need libsodium's types.
struct Blake2b::State {
    crypto_generichash_state hash;
};

Blake2b::Blake2b() : state_(std::make_unique<State>()) {
    sodium_ready();
    // No key is used. The output length enters into the hash itself, so finish() has to ask for
    // the same size.
    crypto_generichash_init(&state_->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}

Blake2b::~Blake2b() = default;

void Blake2b::update(std::string_view bytes) {
    crypto_generichash_update(&state_->hash, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.size());
}

// Ends the hash: call it once, after the last update.
Blake2bDigest Blake2b::finish() {
    Blake2bDigest digest{};
    crypto_generichash_final(&state_->hash, digest.data(), digest.size());
    return digest;
}

}  // namespace wrenlock
