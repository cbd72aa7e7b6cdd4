// A file with conflict markers, resolved with choices from the first byte; and the unmerged
// index entries of ls-files -u -z.
#include <vector>

#include "domain/conflict.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wrenlock;
    fuzz::Fields in(fuzz::as_text(data, size));
    const auto choice_bits = in.byte();
    const auto text = in.rest();
    if (auto segments = parse_conflict_file(text)) {
        std::vector<ConflictChoice> choices;
        for (const auto& segment : *segments)
            if (std::holds_alternative<ConflictBlock>(segment))
                choices.push_back(
                    static_cast<ConflictChoice>((choice_bits >> choices.size() % 4 * 2) % 3));
        fuzz::require(build_resolved_text(*segments, choices).has_value());
        (void)build_resolved_text(*segments, std::vector<ConflictChoice>(choices.size() + 1));
    }
    (void)parse_unmerged_entries(text);
    return 0;
}
