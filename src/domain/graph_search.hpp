#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "domain/graph_layout.hpp"

namespace wrenlock {

inline constexpr std::size_t kSearchRowLimit = 10000;

struct SearchResult {
    std::vector<std::uint64_t> rows;  // the first 10000 matching row positions, ascending
    std::uint64_t total = 0;          // every matching row
};

// A row matches when every term of the lower-cased query (split at Unicode white space) occurs
// in its lower-cased subject or author name, or begins its 40-digit identifier.
SearchResult match_search_query(const HistorySnapshot& snapshot, const GraphLayout& layout,
                                std::string_view query);

// The first row showing the commit, or nothing when the mode does not show it.
std::optional<std::uint64_t> locate_row(const HistorySnapshot& snapshot, const GraphLayout& layout,
                                        const ObjectId& id);

}  // namespace wrenlock
