#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace wrenlock {

// Nodes nested deeper than this below the document are ignored: a document from the service
// must not be able to exhaust a worker thread's stack.
inline constexpr std::size_t kAdfDepthLimit = 128;

// Appends the plain text of an Atlassian Document Format node to `out`. Marks are dropped;
// list items get `item_prefix` ("• ", "1. ", …); block nodes end with line breaks that the
// caller cleans up afterwards.
void adf_to_text(const Json& node, std::string& out, std::optional<std::string_view> item_prefix,
                 bool in_list_item);

}  // namespace wrenlock
