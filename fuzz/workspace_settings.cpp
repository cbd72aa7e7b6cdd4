// workspace.json: what the reader accepts is written and read back to the same value.
#include "domain/workspace.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wrenlock;
    auto read = parse_workspace_text(fuzz::as_text(data, size));
    if (!read) return 0;
    const auto written = render_workspace(*read);
    auto again = parse_workspace_text(written);
    fuzz::require(again.has_value() && *again == *read);
    return 0;
}
