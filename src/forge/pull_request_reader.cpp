#include "forge/pull_request_reader.hpp"

#include <utility>

#include "domain/forge_validators.hpp"
#include "forge/json_fields.hpp"

namespace wrenlock {

namespace {

template <class Value>
std::optional<PullRequest> read_any(const Value& value, const PullRequestFields& fields,
                                    ReviewerReader<Value> read_reviewer) {
    if (!value.is_object()) return std::nullopt;
    const auto number = unsigned_field(value, fields.number);
    auto source = text_field(value, fields.source_branch);
    if (!number || !source) return std::nullopt;

    PullRequest pull_request;
    pull_request.id = *number;
    pull_request.source_branch = std::move(*source);
    pull_request.title = text_field(value, fields.title).value_or("");
    pull_request.destination_branch = text_field(value, fields.destination_branch).value_or("");
    pull_request.author = text_field(value, fields.author).value_or("");
    if (!fields.url.empty()) pull_request.url = text_field(value, fields.url).value_or("");
    pull_request.created_at = timestamp_at(value, fields.created_at);
    for (const auto& element : array_field(value, fields.reviewers)) {
        if (auto reviewer = read_reviewer(element)) {
            pull_request.reviewers.push_back(std::move(*reviewer));
        }
    }
    return pull_request;
}

}  // namespace

std::optional<PullRequest> read_pull_request(const Json& value, const PullRequestFields& fields,
                                             ReviewerReader<Json> read_reviewer) {
    return read_any(value, fields, read_reviewer);
}

std::optional<PullRequest> read_pull_request(const JsonView& value, const PullRequestFields& fields,
                                             ReviewerReader<JsonView> read_reviewer) {
    return read_any(value, fields, read_reviewer);
}

}  // namespace wrenlock
