// git blame --porcelain output.
#include "domain/blame.hpp"
#include "fuzz_input.hpp"

// Runs the parser once on the raw bytes and checks no result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)wrenlock::parse_blame_porcelain(wrenlock::fuzz::as_text(data, size));
    return 0;
}
