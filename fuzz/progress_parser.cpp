// The progress lines of fetch, pull, push and clone, cut at carriage returns and line feeds as
// the runner cuts them.
#include "domain/remote.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wrenlock;
    auto text = fuzz::as_text(data, size);
    while (!text.empty()) {
        const auto end = text.find_first_of("\r\n");
        if (auto report = parse_remote_progress(text.substr(0, end)))
            fuzz::require(report->percent <= 100);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return 0;
}
