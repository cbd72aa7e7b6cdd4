// libFuzzer target for the pack readers: the input is an index and a pack (the first four
// bytes give the index's length), or a delta and its base. Every object the index lists is
// read; nothing may read outside the input, hang or grow without bound.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "infrastructure/pack_files.hpp"

using namespace wrenlock;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const std::uint32_t split =
        (std::uint32_t{data[1]} << 16 | std::uint32_t{data[2]} << 8 | std::uint32_t{data[3]}) %
        static_cast<std::uint32_t>(size - 3);
    const std::span<const std::uint8_t> first(data + 4, split);
    const std::span<const std::uint8_t> second(data + 4 + split, size - 4 - split);
    if (data[0] & 1) {
        std::string out;
        apply_pack_delta(
            std::string_view(reinterpret_cast<const char*>(first.data()), first.size()),
            std::string_view(reinterpret_cast<const char*>(second.data()), second.size()), out);
        return 0;
    }
    auto set = PackSet::from_bytes(first, second);
    if (!set) return 0;
    PackReadContext context;
    std::string out;
    const auto& index = set->index(0);
    for (std::uint32_t pos = 0; pos < index.size() && pos < 4096; ++pos) {
        PackObjectType type{};
        set->read(0, index.offset(pos), type, out, context);
        set->read(index.id(pos), type, out, context);
    }
    return 0;
}
