// A patch of chosen lines of a diff: the first bytes choose the action and the lines.
#include "domain/partial_patch.hpp"

#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wrenlock;
    fuzz::Fields in(fuzz::as_text(data, size));
    const auto action = static_cast<ApplyAction>(in.byte() % 3);
    LineSelection selection;
    for (std::uint32_t hunk = 0; hunk < 4; ++hunk) {
        const std::uint32_t lines = in.byte() | (in.byte() << 8);
        for (std::uint32_t line = 0; line < 16; ++line)
            if (lines & (1u << line)) selection.insert({hunk, line});
    }
    const auto diff = in.rest();
    (void)lines_selectable(diff);
    (void)build_partial_patch(diff, selection, action);
    return 0;
}
