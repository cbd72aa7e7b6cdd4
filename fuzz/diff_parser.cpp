// git's unified diff of one file, and the diff made up for an untracked file.
#include "core/json.hpp"
#include "domain/diff.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wrenlock;
    const auto text = fuzz::as_text(data, size);
    (void)dump_json(Json(parse_unified_diff(text)));
    (void)dump_json(Json(synthesize_untracked_diff(text)));
    return 0;
}
