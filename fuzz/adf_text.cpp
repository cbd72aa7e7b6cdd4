// The plain text of a Jira description in Atlassian Document Format.
#include "forge/adf_text.hpp"

#include "core/json.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wrenlock;
    if (auto document = parse_json_strict(fuzz::as_text(data, size))) {
        std::string text;
        adf_to_text(*document, text, std::nullopt, false);
    }
    return 0;
}
