#pragma once

// Minisign key pairs made by a test, and signatures in the minisign file format.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/minisign.hpp"

namespace wrenlock::fixtures {

struct MinisignKeyPair {
    MinisignPublicKey public_key;
    std::array<std::uint8_t, 64> secret_key{};

    // A fresh Ed25519 pair with a random key id.
    static MinisignKeyPair generate();
    // The same pair every time for one seed (test vectors).
    static MinisignKeyPair from_seed(const std::array<std::uint8_t, 32>& seed,
                                     const std::array<std::uint8_t, 8>& key_id);

    // The public-key file, and the build setting's form of it (its Base64).
    std::string public_key_file() const;
    std::string public_key_setting() const;
    // The prehashed ("ED") signature file of `content`.
    std::string sign(
        std::string_view content,
        std::string_view trusted_comment = "timestamp:1700000000\tfile:Wrenlock.AppImage") const;
};

}  // namespace wrenlock::fixtures
