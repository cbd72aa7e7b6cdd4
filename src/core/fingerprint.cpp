/*
 * Computes a keyed 64-bit SipHash with one round per word and three at the end. `SipHasher13`
 * takes bytes in pieces of whatever size through `write`, keeps an unfinished word in `tail_`, and
 * mixes full words into `SipState`. `finish` changes the state, so it is called once, after the
 * last `write`.
 */
#include "core/fingerprint.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstring>

namespace wrenlock {

namespace {

// `b` must lie in 1..63, since a shift by 64 is undefined.
inline std::uint64_t rotl(std::uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

struct SipState {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void compress(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

// Streams bytes into 8-byte little-endian words.
class SipHasher13 {
  public:
    SipHasher13(std::uint64_t k0, std::uint64_t k1)
        : s_{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL} {}

    void write(std::string_view data) {
        // A word begun by an earlier write is completed first, so that the loop below starts on a
        // word boundary of the stream.
        std::size_t i = 0;
        while (i < data.size() && ntail_ != 0) push(static_cast<unsigned char>(data[i++]));
        // Whole words straight from memory: a diff's fingerprint covers megabytes.
        if constexpr (std::endian::native == std::endian::little) {
            for (; i + 8 <= data.size(); i += 8) {
                std::uint64_t m;
                std::memcpy(&m, data.data() + i, 8);
                s_.compress(m);
                length_ += 8;
            }
        }
        while (i < data.size()) push(static_cast<unsigned char>(data[i++]));
    }

    std::uint64_t finish() {
        // The tail holds at most 7 bytes, which leaves the top byte free for the length modulo
        // 256: after 10 bytes, `b` has 10 in its top byte and the last 2 bytes in its lowest.
        const std::uint64_t b = (static_cast<std::uint64_t>(length_ & 0xFF) << 56) | tail_;
        s_.compress(b);
        s_.v2 ^= 0xFF;
        s_.round();
        s_.round();
        s_.round();
        return s_.v0 ^ s_.v1 ^ s_.v2 ^ s_.v3;
    }

  private:
    void push(unsigned char c) {
        tail_ |= static_cast<std::uint64_t>(c) << (8 * ntail_);
        ++length_;
        if (++ntail_ == 8) {
            s_.compress(tail_);
            tail_ = 0;
            ntail_ = 0;
        }
    }

    SipState s_;
    std::uint64_t tail_ = 0;
    int ntail_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace

std::uint64_t siphash13(std::string_view data, std::uint64_t k0, std::uint64_t k1) {
    SipHasher13 h(k0, k1);
    h.write(data);
    return h.finish();
}

std::string text_fingerprint(std::string_view text) {
    SipHasher13 h(0, 0);
    h.write(text);
    h.write(std::string_view("\xFF", 1));
    // The zero padding keeps the width at 16 digits when the hash has leading zeros.
    return fmt::format("{:016x}", h.finish());
}

}  // namespace wrenlock
