#include "forge/records.hpp"

namespace wrenlock {

namespace {

constexpr std::pair<BuildState, std::string_view> kBuildStateNames[] = {
    {BuildState::Pending, "pending"},       {BuildState::InProgress, "inProgress"},
    {BuildState::Successful, "successful"}, {BuildState::Failed, "failed"},
    {BuildState::Stopped, "stopped"},
};

template <class T>
Json optional_json(const std::optional<T>& value) {
    if (!value) return nullptr;
    return Json(*value);
}

}  // namespace

std::string_view build_state_text(BuildState state) {
    for (const auto& [value, name] : kBuildStateNames) {
        if (value == state) return name;
    }
    return "pending";
}

std::optional<BuildState> parse_build_state(std::string_view text) {
    for (const auto& [value, name] : kBuildStateNames) {
        if (name == text) return value;
    }
    return std::nullopt;
}

void to_json(Json& j, BuildState state) {
    j = std::string(build_state_text(state));
}

void to_json(Json& j, const HostedRepository& r) {
    j = Json::object();
    j["workspace"] = r.workspace;
    j["slug"] = r.slug;
    j["name"] = r.name;
    j["project"] = optional_json(r.project);
    j["updatedAt"] = optional_json(r.updated_at);
    j["httpsUrl"] = optional_json(r.https_url);
    j["sshUrl"] = optional_json(r.ssh_url);
    j["private"] = r.is_private;
}

void to_json(Json& j, const PullRequestReviewer& r) {
    j = Json::object();
    j["name"] = r.name;
    j["approved"] = r.approved;
}

void to_json(Json& j, const PullRequest& pr) {
    j = Json::object();
    j["id"] = pr.id;
    j["title"] = pr.title;
    j["sourceBranch"] = pr.source_branch;
    j["destinationBranch"] = pr.destination_branch;
    j["author"] = pr.author;
    j["createdAt"] = optional_json(pr.created_at);
    j["url"] = pr.url;
    j["reviewers"] = Json::array();
    for (const auto& reviewer : pr.reviewers) j["reviewers"].push_back(Json(reviewer));
    j["build"] = optional_json(pr.build);
}

void to_json(Json& j, const PipelineStep& s) {
    j = Json::object();
    j["name"] = s.name;
    j["state"] = Json(s.state);
    j["durationSeconds"] = optional_json(s.duration_seconds);
}

void to_json(Json& j, const Pipeline& p) {
    j = Json::object();
    j["id"] = p.id;
    j["buildNumber"] = p.build_number;
    j["name"] = optional_json(p.name);
    j["displayNumber"] = optional_json(p.display_number);
    j["pullRequest"] = optional_json(p.pull_request);
    j["state"] = Json(p.state);
    j["branch"] = optional_json(p.branch);
    j["createdAt"] = optional_json(p.created_at);
    j["durationSeconds"] = optional_json(p.duration_seconds);
    j["url"] = p.url;
    j["steps"] = Json::array();
    for (const auto& step : p.steps) j["steps"].push_back(Json(step));
}

void to_json(Json& j, const StatusCheck& c) {
    j = Json::object();
    j["key"] = c.key;
    j["name"] = c.name;
    j["state"] = Json(c.state);
    j["description"] = optional_json(c.description);
    j["url"] = optional_json(c.url);
    j["updatedAt"] = optional_json(c.updated_at);
}

void to_json(Json& j, const ForgeMember& m) {
    j = Json::object();
    j["id"] = m.id;
    j["name"] = m.name;
}

std::map<std::string, BuildState> latest_build_by_branch(const std::vector<Pipeline>& pipelines) {
    std::map<std::string, BuildState> latest;
    for (const auto& pipeline : pipelines) {
        if (pipeline.branch) latest.try_emplace(*pipeline.branch, pipeline.state);
    }
    return latest;
}

}  // namespace wrenlock
