// The quick JSON reader against the library's: the same texts accepted, read to the same values.
#include "core/json.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wrenlock;
    const auto text = fuzz::as_text(data, size);
    for (const bool refuse : {true, false}) {
        const JsonReadOptions options{.refuse_duplicate_keys = refuse, .max_depth = 64};
        const auto strict = parse_json_strict(text, options);
        const auto quick = parse_json_quick(text, options);
        fuzz::require(strict.has_value() == quick.has_value());
        // dump_json writes floats round-trip exact and keeps the member order.
        if (strict) fuzz::require(dump_json(*strict) == dump_json(*quick) && *strict == *quick);
    }
    return 0;
}
