#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/json_writer.hpp"

namespace wrenlock {

// Records produced by the forge clients and written to the front end. The JSON writers below
// (`to_json`, found by nlohmann through ADL, so `Json j = std::vector<PullRequest>{...}` works)
// write the keys in this order; an absent optional is written as null, a list always as a list.

enum class BuildState { Pending, InProgress, Successful, Failed, Stopped };

// "pending", "inProgress", "successful", "failed", "stopped".
std::string_view build_state_text(BuildState state);
std::optional<BuildState> parse_build_state(std::string_view text);

// The account's display name.
using ForgeAccount = std::string;

struct HostedRepository {
    std::string workspace;
    std::string slug;
    std::string name;
    std::optional<std::string> project;
    std::optional<std::int64_t> updated_at;  // Unix seconds
    std::optional<std::string> https_url;
    std::optional<std::string> ssh_url;
    bool is_private = false;

    bool operator==(const HostedRepository&) const = default;
};

struct PullRequestReviewer {
    std::string name;
    bool approved = false;

    bool operator==(const PullRequestReviewer&) const = default;
};

struct PullRequest {
    std::uint64_t id = 0;
    std::string title;
    std::string source_branch;
    std::string destination_branch;
    std::string author;
    std::optional<std::int64_t> created_at;
    std::string url;
    std::vector<PullRequestReviewer> reviewers;
    // Filled by the pull_requests command from the repository's recent pipelines, never by a
    // client.
    std::optional<BuildState> build;

    bool operator==(const PullRequest&) const = default;
};

struct PipelineStep {
    std::string name;
    BuildState state = BuildState::Pending;
    std::optional<std::uint64_t> duration_seconds;

    bool operator==(const PipelineStep&) const = default;
};

struct Pipeline {
    std::string id;  // passed back to pipeline_detail and pipeline_steps
    std::uint64_t build_number = 0;
    std::optional<std::string> name;
    std::optional<std::string> display_number;
    std::optional<std::uint64_t> pull_request;
    BuildState state = BuildState::Pending;
    std::optional<std::string> branch;
    std::optional<std::int64_t> created_at;
    std::optional<std::uint64_t> duration_seconds;
    std::string url;
    std::vector<PipelineStep> steps;

    bool operator==(const Pipeline&) const = default;
};

struct StatusCheck {
    std::string key;  // unique within one pull request
    std::string name;
    BuildState state = BuildState::Pending;
    std::optional<std::string> description;
    std::optional<std::string> url;
    std::optional<std::int64_t> updated_at;

    bool operator==(const StatusCheck&) const = default;
};

struct ForgeMember {
    std::string id;  // the identifier the forge uses for reviewers
    std::string name;

    bool operator==(const ForgeMember&) const = default;
};

// The `pullRequest` argument of create_pull_request; read by ArgDecoder<NewPullRequestDto>
// (commands/forge_arguments.hpp).
struct NewPullRequestDto {
    std::string title;
    std::string description;
    std::string source_branch;
    std::string destination_branch;
    std::vector<std::string> reviewers;  // ForgeMember identifiers
    bool close_source_branch = false;
    bool draft = false;

    bool operator==(const NewPullRequestDto&) const = default;
};

// Each record through either writer of core/json_writer.hpp (the same JSON as to_json), so
// that large answers are written as text without a tree.
template <class W>
void write_json(W& w, const HostedRepository& repository);
template <>
void write_json(JsonTextWriter& w, const HostedRepository& repository);
template <class W>
void write_json(W& w, const PullRequestReviewer& reviewer);
template <class W>
void write_json(W& w, const PullRequest& pull_request);
template <class W>
void write_json(W& w, const PipelineStep& step);
template <class W>
void write_json(W& w, const Pipeline& pipeline);
template <class W>
void write_json(W& w, const StatusCheck& check);
template <class W>
void write_json(W& w, const ForgeMember& member);

template <class W, class T>
void write_json(W& w, const std::vector<T>& records) {
    w.begin_array();
    for (const auto& record : records) write_json(w, record);
    w.end_array();
}

// A record, or a list of them, as JSON text.
template <class T>
std::string json_record_text(const T& value) {
    return json_text_of([&](auto& w) { write_json(w, value); });
}

void to_json(Json& j, BuildState state);
void to_json(Json& j, const HostedRepository& repository);
void to_json(Json& j, const PullRequestReviewer& reviewer);
void to_json(Json& j, const PullRequest& pull_request);
void to_json(Json& j, const PipelineStep& step);
void to_json(Json& j, const Pipeline& pipeline);
void to_json(Json& j, const StatusCheck& check);
void to_json(Json& j, const ForgeMember& member);

// Branch → state of its most recent pipeline, for pipelines given most recent first;
// pipelines without a branch are skipped.
std::map<std::string, BuildState> latest_build_by_branch(const std::vector<Pipeline>& pipelines);

}  // namespace wrenlock
