#pragma once

#include <optional>
#include <string_view>

#include "core/json.hpp"
#include "core/json_document.hpp"
#include "forge/records.hpp"

namespace wrenlock {

// Where one forge keeps the fields of a pull request, as JSON pointers. The four forges answer
// with the same shape under different names; what really differs (who counts as a reviewer,
// branch spelling, the web address) stays with each client.
struct PullRequestFields {
    std::string_view number;
    std::string_view source_branch;
    std::string_view destination_branch;
    std::string_view title;
    std::string_view author;
    std::string_view created_at;
    std::string_view url;        // empty when the client builds the address itself
    std::string_view reviewers;  // an array, each element given to the forge's reviewer reader
};

// Each element of the reviewers array, from a tree or from a document.
template <class Value>
using ReviewerReader = std::optional<PullRequestReviewer> (*)(const Value& element);

// Absent without a number or a source branch; every other field falls back to empty. Reads a
// tree (Json) or a document (JsonView) to the same record.
std::optional<PullRequest> read_pull_request(const Json& value, const PullRequestFields& fields,
                                             ReviewerReader<Json> read_reviewer);
std::optional<PullRequest> read_pull_request(const JsonView& value, const PullRequestFields& fields,
                                             ReviewerReader<JsonView> read_reviewer);

}  // namespace wrenlock
