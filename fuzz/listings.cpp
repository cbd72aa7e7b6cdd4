// The listings read from git's text: references (branches with their tracking, tags, stashes),
// worktrees, submodules and LFS patterns. The first byte picks the reader.
#include <cstdint>

#include "domain/lfs_patterns.hpp"
#include "domain/repository_refs.hpp"
#include "domain/submodule_status.hpp"
#include "domain/worktree_list.hpp"
#include "fuzz_input.hpp"

// Results are not compared with anything, so a finding is a failure inside a reader. An empty
// input yields byte 0 and takes the first case with empty text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wrenlock;
    fuzz::Fields in(fuzz::as_text(data, size));
    const auto reader = in.byte() % 4;
    const auto text = in.rest();
    switch (reader) {
        case 0: {
            BranchLines branches;
            std::uint32_t number = 0;
            fuzz::Fields lines(text);
            // Each until call removes at least one byte, so the loop ends. Blank lines still reach
            // the parsers: "a\n\nb" gives "a", an empty line and "b".
            while (!lines.rest().empty()) {
                const auto line = lines.until('\n');
                // Every line goes to all four parsers, whatever its form, and branches collects
                // across the whole input.
                parse_branch_line(line, branches);
                (void)parse_tag_line(line);
                (void)parse_stash_line(number++, line);
                std::uint32_t ahead = 0, behind = 0;
                parse_track_text(line, ahead, behind);
            }
            break;
        }
        case 1:
            (void)parse_worktree_list(text, "/work/repo");
            break;
        case 2:
            (void)parse_submodule_status(text);
            break;
        default:
            (void)read_lfs_patterns(text);
            (void)check_lfs_pattern(text);
            break;
    }
    return 0;
}
