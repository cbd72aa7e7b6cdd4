/*
 * Writes the forge records as JSON and maps build states to and from their text. Generic
 * write_json templates describe each record once for either writer, and the to_json overloads run
 * them to build a tree. Repositories, pull requests and members also have hand-written text
 * versions, which must yield the same keys and values as their templates. The last function
 * reduces a list of pipelines to one state per branch.
 */
#include "forge/records.hpp"

#include <charconv>

#include "core/json_writer.hpp"

namespace wrenlock {

namespace {

// Both directions of the mapping read this table, so a new state needs one row here. Without it
// the state would be written as "pending" and its text would not parse.
constexpr std::pair<BuildState, std::string_view> kBuildStateNames[] = {
    {BuildState::Pending, "pending"},       {BuildState::InProgress, "inProgress"},
    {BuildState::Successful, "successful"}, {BuildState::Failed, "failed"},
    {BuildState::Stopped, "stopped"},
};

}  // namespace

// The fallback covers a value that has no row, so a caller always gets a text that
// parse_build_state accepts.
std::string_view build_state_text(BuildState state) {
    for (const auto& [value, name] : kBuildStateNames) {
        if (value == state) return name;
    }
    return "pending";
}

// The match is exact, including case: "inProgress" gives InProgress, while "InProgress" or an
// empty text gives nothing.
std::optional<BuildState> parse_build_state(std::string_view text) {
    for (const auto& [value, name] : kBuildStateNames) {
        if (name == text) return value;
    }
    return std::nullopt;
}

void to_json(Json& j, BuildState state) {
    j = std::string(build_state_text(state));
}

namespace {

template <class W>
void write_optional(W& w, const std::optional<std::string>& value) {
    if (value)
        w.string(*value);
    else
        w.null();
}
// Numbers end up here. For text and build states the compiler prefers the overloads that name
// those types, because they are more specialised, so neither reaches write_number.
template <class W, class N>
void write_optional(W& w, const std::optional<N>& value) {
    if (value)
        write_number(w, *value);
    else
        w.null();
}
template <class W>
void write_optional(W& w, const std::optional<BuildState>& value) {
    if (value)
        w.string(build_state_text(*value));
    else
        w.null();
}

}  // namespace

// An absent optional is written as null and its key is kept, so a reader meets the same set of
// keys for every repository. This template serves the tree writer; the text writer has its own
// version below, and a field added here has to be added there too.
template <class W>
void write_json(W& w, const HostedRepository& r) {
    w.begin_object();
    w.key("workspace");
    w.string(r.workspace);
    w.key("slug");
    w.string(r.slug);
    w.key("name");
    w.string(r.name);
    w.key("project");
    write_optional(w, r.project);
    w.key("updatedAt");
    write_optional(w, r.updated_at);
    w.key("httpsUrl");
    write_optional(w, r.https_url);
    w.key("sshUrl");
    write_optional(w, r.ssh_url);
    w.key("private");
    w.boolean(r.is_private);
    w.end_object();
}

// The text form of a pull request does not pass through here: it spells out these two keys inline,
// so a new reviewer field belongs in both places.
template <class W>
void write_json(W& w, const PullRequestReviewer& r) {
    w.begin_object();
    w.key("name");
    w.string(r.name);
    w.key("approved");
    w.boolean(r.approved);
    w.end_object();
}

template <class W>
void write_json(W& w, const PullRequest& pr) {
    w.begin_object();
    w.key("id");
    write_number(w, pr.id);
    w.key("title");
    w.string(pr.title);
    w.key("sourceBranch");
    w.string(pr.source_branch);
    w.key("destinationBranch");
    w.string(pr.destination_branch);
    w.key("author");
    w.string(pr.author);
    w.key("createdAt");
    write_optional(w, pr.created_at);
    w.key("url");
    w.string(pr.url);
    w.key("reviewers");
    write_json(w, pr.reviewers);
    w.key("build");
    // A pull request without a known build gets null, which stays distinct from the "pending" of a
    // build that has yet to start.
    write_optional(w, pr.build);
    w.end_object();
}

template <class W>
void write_json(W& w, const PipelineStep& s) {
    w.begin_object();
    w.key("name");
    w.string(s.name);
    w.key("state");
    w.string(build_state_text(s.state));
    w.key("durationSeconds");
    write_optional(w, s.duration_seconds);
    w.end_object();
}

// There is no separate text version of this record, so both writers run this template and a new
// field is added once. The same holds for steps and status checks.
template <class W>
void write_json(W& w, const Pipeline& p) {
    w.begin_object();
    w.key("id");
    w.string(p.id);
    w.key("buildNumber");
    // The build number is a JSON number while the id above is a JSON string, so a client must not
    // treat the two alike.
    write_number(w, p.build_number);
    w.key("name");
    write_optional(w, p.name);
    w.key("displayNumber");
    write_optional(w, p.display_number);
    w.key("pullRequest");
    write_optional(w, p.pull_request);
    w.key("state");
    w.string(build_state_text(p.state));
    w.key("branch");
    write_optional(w, p.branch);
    w.key("createdAt");
    write_optional(w, p.created_at);
    w.key("durationSeconds");
    write_optional(w, p.duration_seconds);
    w.key("url");
    w.string(p.url);
    w.key("steps");
    write_json(w, p.steps);
    w.end_object();
}

template <class W>
void write_json(W& w, const StatusCheck& c) {
    w.begin_object();
    w.key("key");
    w.string(c.key);
    w.key("name");
    w.string(c.name);
    w.key("state");
    w.string(build_state_text(c.state));
    w.key("description");
    write_optional(w, c.description);
    w.key("url");
    write_optional(w, c.url);
    w.key("updatedAt");
    write_optional(w, c.updated_at);
    w.end_object();
}

template <class W>
void write_json(W& w, const ForgeMember& m) {
    w.begin_object();
    w.key("id");
    w.string(m.id);
    w.key("name");
    w.string(m.name);
    w.end_object();
}

namespace {

// The pieces of the text writers below: a value or null.
void append_optional(std::string& out, const std::optional<std::string>& value) {
    if (value)
        append_json_string(out, *value);
    else
        out += "null";
}
template <class Number>
void append_number(std::string& out, Number value) {
    // The longest 64-bit integer takes 20 characters, sign included, so 24 are enough. to_chars
    // adds no terminating zero; the returned pointer marks where the digits end.
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}
// Text never gets here: for an optional string the plain function above is an equally good match
// and wins over a template.
template <class Number>
void append_optional(std::string& out, const std::optional<Number>& value) {
    if (value)
        append_number(out, *value);
    else
        out += "null";
}

}  // namespace

// As text, in pieces of several tokens: a listing writes thousands of these while its pages come.
template <>
void write_json(JsonTextWriter& w, const HostedRepository& r) {
    // From here the punctuation is written by hand. Each literal carries the comma before its key
    // and the colon after it, so removing or reordering the first field means moving the opening
    // brace as well. Values still go through append_json_string, which keeps quotes inside a name
    // from breaking the output.
    std::string& out = w.value_text();
    out += "{\"workspace\":";
    append_json_string(out, r.workspace);
    out += ",\"slug\":";
    append_json_string(out, r.slug);
    out += ",\"name\":";
    append_json_string(out, r.name);
    out += ",\"project\":";
    append_optional(out, r.project);
    out += ",\"updatedAt\":";
    append_optional(out, r.updated_at);
    out += ",\"httpsUrl\":";
    append_optional(out, r.https_url);
    out += ",\"sshUrl\":";
    append_optional(out, r.ssh_url);
    out += r.is_private ? ",\"private\":true}" : ",\"private\":false}";
}

// The same for a pull request (a list of them is the answer written after its last request)
// and a member (one per member read).
template <>
void write_json(JsonTextWriter& w, const PullRequest& pr) {
    std::string& out = w.value_text();
    out += "{\"id\":";
    append_number(out, pr.id);
    out += ",\"title\":";
    append_json_string(out, pr.title);
    out += ",\"sourceBranch\":";
    append_json_string(out, pr.source_branch);
    out += ",\"destinationBranch\":";
    append_json_string(out, pr.destination_branch);
    out += ",\"author\":";
    append_json_string(out, pr.author);
    out += ",\"createdAt\":";
    append_optional(out, pr.created_at);
    out += ",\"url\":";
    append_json_string(out, pr.url);
    out += ",\"reviewers\":[";
    // The comma goes before each reviewer but the first, so two reviewers give {...},{...} and an
    // empty list leaves just [].
    for (std::size_t i = 0; i < pr.reviewers.size(); ++i) {
        out += i == 0 ? "{\"name\":" : ",{\"name\":";
        append_json_string(out, pr.reviewers[i].name);
        out += pr.reviewers[i].approved ? ",\"approved\":true}" : ",\"approved\":false}";
    }
    out += "],\"build\":";
    if (pr.build)
        append_json_string(out, build_state_text(*pr.build));
    else
        out += "null";
    out += '}';
}

template <>
void write_json(JsonTextWriter& w, const ForgeMember& m) {
    std::string& out = w.value_text();
    out += "{\"id\":";
    append_json_string(out, m.id);
    out += ",\"name\":";
    append_json_string(out, m.name);
    out += '}';
}

// The templates are defined in this source file, so other files can link only to the versions
// instantiated here. Repositories, pull requests and members have a tree line alone because their
// specialisations above already supply the text version. A new record type needs its lines here or
// its users fail to link.
template void write_json(JsonTreeWriter&, const HostedRepository&);
template void write_json(JsonTextWriter&, const PullRequestReviewer&);
template void write_json(JsonTreeWriter&, const PullRequestReviewer&);
template void write_json(JsonTreeWriter&, const PullRequest&);
template void write_json(JsonTextWriter&, const PipelineStep&);
template void write_json(JsonTreeWriter&, const PipelineStep&);
template void write_json(JsonTextWriter&, const Pipeline&);
template void write_json(JsonTreeWriter&, const Pipeline&);
template void write_json(JsonTextWriter&, const StatusCheck&);
template void write_json(JsonTreeWriter&, const StatusCheck&);
template void write_json(JsonTreeWriter&, const ForgeMember&);

namespace {

// The generic lambda accepts whatever writer json_value_of passes in, so the tree comes from the
// same field list as the templates and the to_json overloads need no list of their own.
template <class T>
Json tree_of(const T& record) {
    return json_value_of([&](auto& w) { write_json(w, record); });
}

}  // namespace

void to_json(Json& j, const HostedRepository& r) {
    j = tree_of(r);
}

void to_json(Json& j, const PullRequestReviewer& r) {
    j = tree_of(r);
}

void to_json(Json& j, const PullRequest& pr) {
    j = tree_of(pr);
}

void to_json(Json& j, const PipelineStep& s) {
    j = tree_of(s);
}

void to_json(Json& j, const Pipeline& p) {
    j = tree_of(p);
}

void to_json(Json& j, const StatusCheck& c) {
    j = tree_of(c);
}

void to_json(Json& j, const ForgeMember& m) {
    j = tree_of(m);
}

// The first pipeline of a branch decides its state, since try_emplace leaves an existing entry
// alone. The input therefore has to be ordered newest first: main failed followed by main
// successful gives failed. Pipelines without a branch are passed over, and a branch with no
// pipeline has no entry.
std::map<std::string, BuildState> latest_build_by_branch(const std::vector<Pipeline>& pipelines) {
    std::map<std::string, BuildState> latest;
    for (const auto& pipeline : pipelines) {
        if (pipeline.branch) latest.try_emplace(*pipeline.branch, pipeline.state);
    }
    return latest;
}

}  // namespace wrenlock
