// atlassian.json: what the reader accepts is written and read back to the same value, before
// and after the start-up normalisation.
#include "forge/settings.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wrenlock;
    auto read = parse_stored_settings(fuzz::as_text(data, size));
    if (!read) return 0;
    for (const auto& settings : {*read, normalize_stored_settings(*read)}) {
        auto again = parse_stored_settings(render_stored_settings(settings));
        fuzz::require(again.has_value() && *again == settings);
    }
    return 0;
}
