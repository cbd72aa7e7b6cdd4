/*
 * Turns one forge's JSON object into a PullRequest. A single template does the work for both the
 * tree and the document form, so the two public overloads cannot drift apart; the forge's own
 * differences arrive as a table of pointers and a reviewer function.
 */
#include "forge/pull_request_reader.hpp"

#include <array>
#include <utility>

#include "domain/forge_validators.hpp"
#include "forge/json_fields.hpp"

namespace wrenlock {

namespace {

template <class Value>
std::optional<PullRequest> read_any(const Value& value, const PullRequestFields& fields,
                                    ReviewerReader<Value> read_reviewer) {
    if (!value.is_object()) return std::nullopt;
    // The names are bound by position and must keep the order of the array below. Swapping two of
    // them would still compile and silently fill the wrong fields.
    const auto [number_at, source_at, destination_at, title_at, author_at, created_at, url_at,
                reviewers_at] =
        values_at(value, std::array{fields.number, fields.source_branch, fields.destination_branch,
                                    fields.title, fields.author, fields.created_at, fields.url,
                                    fields.reviewers});
    const auto number = unsigned_value(number_at);
    auto source = text_value(source_at);
    if (!number || !source) return std::nullopt;

    PullRequest pull_request;
    pull_request.id = *number;
    pull_request.source_branch = std::move(*source);
    pull_request.title = text_value(title_at).value_or("");
    pull_request.destination_branch = text_value(destination_at).value_or("");
    pull_request.author = text_value(author_at).value_or("");
    // By the JSON pointer standard an empty pointer names the whole value, so an empty url path is
    // skipped, not looked up as a field.
    if (!fields.url.empty()) pull_request.url = text_value(url_at).value_or("");
    pull_request.created_at = timestamp_value(created_at);
    // An element for which the reader returns nothing is left out; the others keep their order.
    for (const auto& element : array_value(reviewers_at)) {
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
