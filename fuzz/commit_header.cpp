// Raw commit objects as the graph reads them.
#include "domain/graph_commits.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wrenlock;
    const auto object = fuzz::as_text(data, size);
    CommitHeader header;
    if (parse_commit_header(object, header)) {
        // Every view points into the object.
        const auto inside = [&](std::string_view part) {
            return part.empty() || (part.data() >= object.data() &&
                                    part.data() + part.size() <= object.data() + object.size());
        };
        fuzz::require(inside(header.author_name) && inside(header.message));
        (void)commit_subject(header.message);
    }
    return 0;
}
