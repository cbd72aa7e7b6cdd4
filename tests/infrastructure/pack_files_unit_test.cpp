#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "infrastructure/pack_files.hpp"

namespace wrenlock {
namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

TEST(PackDelta, CopiesAndInsertsWithinBounds) {
    const std::string base = "0123456789";
    struct Case {
        const char* name;
        std::string delta;
        std::optional<std::string> result;
    };
    const std::vector<Case> cases = {
        {"copy then insert", bytes({10, 6, 0x91, 2, 4, 2, 'x', 'y'}), "2345xy"},
        {"copy of the whole base", bytes({10, 10, 0x90, 10}), "0123456789"},
        {"base size differs", bytes({9, 1, 1, 'a'}), std::nullopt},
        {"copy past the base", bytes({10, 4, 0x91, 8, 4}), std::nullopt},
        {"offset past the base", bytes({10, 1, 0x91, 11, 1}), std::nullopt},
        {"insert past the delta", bytes({10, 3, 3, 'a'}), std::nullopt},
        {"result longer than declared", bytes({10, 1, 2, 'a', 'b'}), std::nullopt},
        {"result shorter than declared", bytes({10, 5, 1, 'a'}), std::nullopt},
        {"reserved operation", bytes({10, 1, 0}), std::nullopt},
        {"copy arguments cut", bytes({10, 4, 0x91, 2}), std::nullopt},
        {"size without end", bytes({0x8a}), std::nullopt},
    };
    for (const auto& c : cases) {
        std::string out;
        const bool ok = apply_pack_delta(base, c.delta, out);
        EXPECT_EQ(ok, c.result.has_value()) << c.name;
        if (ok && c.result) {
            EXPECT_EQ(out, *c.result) << c.name;
        }
    }
    // A copy of size 0 means 65536 bytes.
    const std::string big(70000, 'b');
    std::string out;
    ASSERT_TRUE(apply_pack_delta(big, bytes({0xf0, 0xa2, 0x04, 0x80, 0x80, 0x04, 0x80}), out));
    EXPECT_EQ(out.size(), 65536u);
}

// A pack of one blob and an offset delta on it, with its index, built by hand.
struct TinyPack {
    std::string index, pack;
};

std::string deflate_text(const std::string& s) {
    uLongf size = compressBound(s.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(s.data()),
             s.size());
    out.resize(size);
    return out;
}

void be32(std::string& s, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
}

TinyPack tiny_pack(std::uint8_t blob_size_byte = 5) {
    TinyPack t;
    t.pack = "PACK";
    be32(t.pack, 2);
    be32(t.pack, 2);
    const std::uint32_t blob_at = 12;
    t.pack.push_back(static_cast<char>(0x30 | blob_size_byte));  // blob, size 5
    t.pack += deflate_text("hello");
    const auto delta_at = static_cast<std::uint32_t>(t.pack.size());
    const std::string delta = bytes({5, 8, 0x90, 5, 3, '!', '!', '!'});
    t.pack.push_back(static_cast<char>(0x60 | delta.size()));  // offset delta
    t.pack.push_back(static_cast<char>(delta_at - blob_at));
    t.pack += deflate_text(delta);
    const std::string checksum(20, '\x42');
    t.pack += checksum;
    // Ids 0x01.. and 0x02.. in the first two fan-out buckets.
    t.index = bytes({0xff, 't', 'O', 'c'});
    be32(t.index, 2);
    for (int b = 0; b < 256; ++b) be32(t.index, b == 0 ? 0 : b == 1 ? 1 : 2);
    t.index += std::string(1, '\x01') + std::string(19, '\0');
    t.index += std::string(1, '\x02') + std::string(19, '\0');
    be32(t.index, 0);
    be32(t.index, 0);  // CRCs
    be32(t.index, blob_at);
    be32(t.index, delta_at);
    t.index += checksum + std::string(20, '\0');
    return t;
}

std::span<const std::uint8_t> span_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(PackSetBytes, ReadsObjectsAndRebuildsDeltas) {
    const auto t = tiny_pack();
    auto set = PackSet::from_bytes(span_of(t.index), span_of(t.pack));
    ASSERT_TRUE(set) << set.error();
    PackReadContext context;
    std::string out;
    PackObjectType type{};
    ObjectId second;
    second.bytes[0] = 2;
    ASSERT_TRUE(set->read(second, type, out, context));
    EXPECT_EQ(type, PackObjectType::Blob);
    EXPECT_EQ(out, "hello!!!");
    ObjectId missing;
    missing.bytes[0] = 3;
    EXPECT_FALSE(set->read(missing, type, out, context));
}

TEST(PackSetBytes, RefusesWhatDoesNotMatchOrFit) {
    const auto good = tiny_pack();
    struct Case {
        const char* name;
        std::function<void(TinyPack&)> edit;
        bool opens;  // false: refused at open; true: opens, the delta object does not read
    };
    const std::vector<Case> cases = {
        {"index version 1", [](TinyPack& t) { t.index[7] = 1; }, false},
        {"index cut", [](TinyPack& t) { t.index.resize(t.index.size() - 30); }, false},
        {"large offset table incomplete", [](TinyPack& t) { t.index.insert(1080, "abc"); }, false},
        {"large offset outside its table",
         [](TinyPack& t) { t.index[1084] = static_cast<char>(0x80); }, false},
        {"pack version 4", [](TinyPack& t) { t.pack[7] = 4; }, false},
        {"pack count differs", [](TinyPack& t) { t.pack[11] = 3; }, false},
        {"pack checksum differs", [](TinyPack& t) { t.pack.back() = 0; }, false},
        {"declared size too small", [](TinyPack& t) { t = tiny_pack(4); }, true},
        {"declared size too large", [](TinyPack& t) { t = tiny_pack(6); }, true},
        {"offset past the pack", [](TinyPack& t) { t.index[1087] = static_cast<char>(0xf0); },
         true},
    };
    for (const auto& c : cases) {
        auto t = good;
        c.edit(t);
        auto set = PackSet::from_bytes(span_of(t.index), span_of(t.pack));
        ASSERT_EQ(set.has_value(), c.opens) << c.name;
        if (!set) continue;
        PackReadContext context;
        std::string out;
        PackObjectType type{};
        ObjectId second;
        second.bytes[0] = 2;
        EXPECT_FALSE(set->read(second, type, out, context)) << c.name;
    }
}

}  // namespace
}  // namespace wrenlock
