#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "domain/graph_layout.hpp"

namespace wrenlock {

inline constexpr std::uint64_t kGraphPageLimit = 512;

// Rows offset … offset + min(limit, 512) − 1 of the layout (saturating, clipped to the row
// count) as GraphRow objects; `through` is reproduced from the nearest lane snapshot, so any
// page boundaries give the same rows.
Json graph_rows_page(const HistorySnapshot& snapshot, const GraphLayout& layout,
                     std::uint64_t offset, std::uint64_t limit);
// The same page as JSON text, byte for byte dump_json(graph_rows_page(…)), without the tree.
std::string graph_rows_text(const HistorySnapshot& snapshot, const GraphLayout& layout,
                            std::uint64_t offset, std::uint64_t limit);

// The current branch; else a local "main"; else a local "master".
std::optional<std::string> default_branch_name(const HistorySnapshot& snapshot);

// Distinct branch values among the links, an absent name counting as one value.
std::size_t count_linked_branches(const GraphLayout& layout);

// The GraphSummary of open_graph.
Json graph_dto(const HistorySnapshot& snapshot, const GraphLayout& layout);
// The same as JSON text, byte for byte dump_json(graph_dto(…)): thousands of branches make it
// the largest part of a cold open's answers.
std::string graph_dto_text(const HistorySnapshot& snapshot, const GraphLayout& layout);

}  // namespace wrenlock
