// git status --porcelain=v2 -z records, as the working-changes reader parses them.
#include "core/text.hpp"
#include "domain/working_tree.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wrenlock;
    const auto text = decode_utf8_lossy(fuzz::as_text(data, size));
    auto entries = parse_status_entries(text);
    apply_change_counts(entries.unstaged, parse_change_counts(text));
    for (const auto& change : entries.staged) (void)Json(change);
    for (const auto& change : entries.unstaged) (void)Json(change);
    return 0;
}
