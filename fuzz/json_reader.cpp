// The strict JSON reader; what it accepts is written back and read again to the same value.
#include "core/json.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wrenlock;
    auto value = parse_json_strict(fuzz::as_text(data, size));
    if (!value) return 0;
    const auto written = dump_json(*value);
    auto again = parse_json_strict(written);
    fuzz::require(again.has_value() && dump_json(*again) == written);
    return 0;
}
