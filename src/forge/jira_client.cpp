/*
 * Builds requests to the Jira Cloud REST API and turns the JSON answers into plain structs, lists
 * and DTOs. The methods that read a site first ask `jira_api_base` for the address, so one code
 * path serves both API tokens and browser sign-ins; the credentials travel beside it in
 * `JiraAccess`. HTTP failures go back to the caller unchanged, while missing or ill-typed fields
 * in a successful answer become empty text, absent optionals or a fallback. The client holds no
 * state between calls beyond its gateway address and HTTP agent.
 */
#include "forge/jira_client.hpp"

#include <utility>

#include "core/text.hpp"
#include "domain/forge_validators.hpp"
#include "forge/adf_text.hpp"
#include "forge/json_fields.hpp"
#include "forge/page_reader.hpp"

namespace wrenlock {

namespace {

// Trailing white space off every line, runs of empty lines down to one, then the whole
// trimmed.
std::string clean_lines(std::string_view text) {
    // Each kept line gets its own "\n", and an empty line is kept only when the line before it was
    // not empty. "a\n\n\nb\n" becomes "a\n\nb\n\n" in the loop, and the final trim leaves
    // "a\n\nb".
    std::string cleaned;
    bool previous_empty = false;
    while (true) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Trimming comes before the emptiness test, so a line holding only spaces counts as empty
        // and collapses with its neighbours.
        line = trim_unicode_end(line);
        if (!line.empty() || !previous_empty) {
            cleaned += line;
            cleaned += '\n';
        }
        previous_empty = line.empty();
        // The last line has no "\n" after it; `end` is then npos, for which `substr` has already
        // taken the whole rest. Leaving here keeps `end + 1` from wrapping to 0 and looping
        // forever.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return std::string(trim_unicode(cleaned));
}

// The first `limit` code points followed by "…" when the text is longer.
std::string cut_to(std::string text, std::size_t limit) {
    // `pos` counts bytes and `count` counts code points; `next_code_point` moves `pos` past one
    // whole sequence, so the cut never lands inside a multi-byte character.
    std::size_t pos = 0;
    std::size_t count = 0;
    while (pos < text.size() && count < limit) {
        next_code_point(text, pos);
        ++count;
    }
    // Bytes left over mean the text is longer than the limit. With a limit of 3, "abc" stays as it
    // is and "abcd" becomes "abc…", so a cut text is one code point longer than the limit.
    if (pos < text.size()) {
        text.resize(pos);
        text += "\u2026";
    }
    return text;
}

}  // namespace

std::string_view jira_issue_category_text(JiraIssueCategory category) {
    switch (category) {
        case JiraIssueCategory::ToDo:
            return "toDo";
        case JiraIssueCategory::InProgress:
            return "inProgress";
        case JiraIssueCategory::Done:
            return "done";
    }
    // Reached only by a value outside the enumerators; it answers the same text as the default
    // category of `JiraIssue`.
    return "toDo";
}

void to_json(Json& j, const JiraIssue& issue) {
    j = Json::object();
    j["key"] = issue.key;
    j["summary"] = issue.summary;
    j["description"] = issue.description;
    j["status"] = issue.status;
    j["category"] = jira_issue_category_text(issue.category);
    j["issueType"] = issue.issue_type;
    // Both branches are wrapped in Json because the conditional operator needs one common type.
    // The key is written even when there is no value, so readers find null rather than a missing
    // member.
    j["priority"] = issue.priority ? Json(*issue.priority) : Json(nullptr);
    j["assignee"] = issue.assignee ? Json(*issue.assignee) : Json(nullptr);
    if (issue.parent) {
        j["parent"] = Json{{"key", issue.parent->key}, {"summary", issue.parent->summary}};
    } else {
        j["parent"] = nullptr;
    }
    j["url"] = issue.url;
}

void to_json(Json& j, const JiraSite& site) {
    j = Json{{"id", site.id}, {"url", site.url}, {"name", site.name}};
}

// A description that is neither an object nor a string, such as null, leaves `text` empty and
// yields "". Cleaning runs before the cut, so dropped blank lines and outer white space do not use
// up the limit.
std::string jira_description_text(const Json& description) {
    std::string text;
    if (description.is_object()) {
        std::string raw;
        adf_to_text(description, raw, std::nullopt, false);
        text = clean_lines(raw);
    } else if (description.is_string()) {
        text = std::string(trim_unicode(description.get_ref<const std::string&>()));
    }
    return cut_to(std::move(text), kJiraDescriptionLimit);
}

std::vector<JiraSite> parse_accessible_resources(const Json& resources) {
    std::vector<JiraSite> sites;
    if (!resources.is_array()) return sites;
    for (const Json& resource : resources) {
        // Only a scopes array filters; a resource without one is kept.
        if (const Json* scopes = value_at_pointer(resource, "/scopes");
            resource.is_object() && scopes != nullptr && scopes->is_array()) {
            // An empty scopes array also drops the resource, since nothing in it sets `readable`.
            bool readable = false;
            for (const Json& scope : *scopes) {
                if (scope.is_string() && scope.get_ref<const std::string&>() == "read:jira-work") {
                    readable = true;
                }
            }
            if (!readable) continue;
        }
        auto id = text_field(resource, "/id");
        if (!id) continue;
        const auto written = text_field(resource, "/url");
        if (!written) continue;
        // The address is stored in normalised form because other code appends paths such as
        // "/browse/" to it directly. A resource whose address cannot be normalised is skipped
        // without failing the rest.
        auto url = normalize_jira_site(*written);
        if (!url) continue;
        auto name = text_field(resource, "/name");
        // Copies the address before the move below empties it.
        if (!name) name = *url;
        sites.push_back({std::move(*id), std::move(*url), std::move(*name)});
    }
    return sites;
}

JiraClient::JiraClient(std::string gateway_base, ForgeHttpClient http)
    : gateway_base_(std::move(gateway_base)), http_(std::move(http)) {}

// The presence of a cloud id alone picks the route, whatever the credentials are. Without one,
// requests go to the site itself; with cloud id "ab12" they go to the gateway path
// "/ex/jira/ab12".
std::string JiraClient::jira_api_base(const JiraAccess& access) const {
    if (!access.cloud_id) return access.site;
    return gateway_base_ + "/ex/jira/" + percent_encode(*access.cloud_id);
}

std::expected<std::vector<JiraSite>, ForgeHttpError> JiraClient::accessible_resources(
    const std::string& access_token) const {
    auto answer = get_json(http_, gateway_base_ + "/oauth/token/accessible-resources",
                           BearerCredentials{access_token});
    if (!answer) return std::unexpected(std::move(answer.error()));
    // An answer that is not an array gives an empty list here, not an error; the caller has to
    // treat "no sites" as its own case.
    return parse_accessible_resources(*answer);
}

// Succeeds whenever the request does, so it also serves as a check of the credentials. A missing
// or blank display name falls back to the Basic user, and for bearer credentials, which carry no
// user, to a fixed label.
std::expected<std::string, ForgeHttpError> JiraClient::myself(const JiraAccess& access) const {
    auto answer = get_json(http_, jira_api_base(access) + "/rest/api/3/myself", access.credentials);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (auto name = text_field(*answer, "/displayName")) return *name;
    if (const auto* basic = std::get_if<BasicCredentials>(&access.credentials)) return basic->user;
    return std::string("Compte Atlassian");
}

std::expected<std::vector<std::string>, ForgeHttpError> JiraClient::project_keys(
    const JiraAccess& access) const {
    const std::string base = jira_api_base(access) + "/rest/api/3/project/search?startAt=";
    // `page` counts from 0: page 0 asks for startAt=0 and page 2 for startAt=200. The bound of 20
    // pages of 100 therefore limits the list to the first 2000 projects.
    const auto address = [&](std::size_t page) {
        return base + std::to_string(page * kJiraProjectPageSize) +
               "&maxResults=" + std::to_string(kJiraProjectPageSize);
    };
    const auto values_of = [](const JsonDocument& page) -> std::optional<JsonView> {
        const JsonView root = page.root();
        if (!root.is_object()) return std::nullopt;
        const auto values = root.member("values");
        return values && values->is_array() ? values : std::nullopt;
    };
    std::vector<std::string> keys;
    auto read = read_pages(
        http_, address(0), access.credentials, kJiraProjectPages,
        {.next = [&](const JsonDocument& page, std::size_t number) -> std::optional<std::string> {
             // An empty page ends the listing even if it says "isLast" is false, and so does a
             // missing or non-boolean "isLast". `number` is used directly as the index of the page
             // to fetch, so it has to be 1 after the first page.
             const auto values = values_of(page);
             if (!values || values->size() == 0) return std::nullopt;
             const auto last = page.root().member("isLast");
             if (!last || !last->is_boolean() || last->boolean()) return std::nullopt;
             return address(number);
         },
         .take =
             [&](const JsonDocument& page) {
                 // The shape is checked again because `take` may be handed a page that `next`
                 // would end the listing on. Such a page adds no keys and does not fail the call.
                 const auto values = values_of(page);
                 if (!values) return;
                 // Shared by all keys of the page: `text` may point into it and is overwritten by
                 // a later key, so `emplace_back` must copy the text into `keys` at once.
                 std::string scratch;
                 for (const JsonView project : values->elements()) {
                     const auto key = project.member("key");
                     if (!key || !key->is_string()) continue;
                     const std::string_view text = key->text(scratch);
                     if (!text.empty()) keys.emplace_back(text);
                 }
             }});
    if (!read) return std::unexpected(std::move(read.error()));
    return keys;
}

std::expected<JiraIssue, ForgeHttpError> JiraClient::issue(const JiraAccess& access,
                                                           std::string_view key) const {
    auto answer = get_json(http_,
                           jira_api_base(access) + "/rest/api/3/issue/" + percent_encode(key) +
                               "?fields=summary,description,status,issuetype,priority,assignee,"
                               "parent",
                           access.credentials);
    if (!answer) return std::unexpected(std::move(answer.error()));

    // Stands in when the answer has no "fields", so the reads below need no null check. It is
    // static, and otherwise `fields` points into `answer`, which has to stay alive and unmoved
    // until the end.
    static const Json kNoFields = Json::object();
    const Json* fields = &kNoFields;
    if (answer->is_object()) {
        const auto found = answer->find("fields");
        if (found != answer->end()) fields = &*found;
    }

    JiraIssue issue;
    issue.key = text_field(*answer, "/key").value_or(std::string(key));
    issue.summary = text_field(*fields, "/summary").value_or("");
    if (const Json* description = value_at_pointer(*fields, "/description")) {
        issue.description = jira_description_text(*description);
    }
    issue.status = text_field(*fields, "/status/name").value_or("");
    const auto category = text_field(*fields, "/status/statusCategory/key");
    if (category == "indeterminate") {
        issue.category = JiraIssueCategory::InProgress;
    } else if (category == "done") {
        issue.category = JiraIssueCategory::Done;
    }
    issue.issue_type = text_field(*fields, "/issuetype/name").value_or("");
    issue.priority = text_field(*fields, "/priority/name");
    issue.assignee = text_field(*fields, "/assignee/displayName");
    // The parent's key decides whether there is a parent; a missing summary is just left empty.
    if (auto parent = text_field(*fields, "/parent/key")) {
        issue.parent = JiraParent{std::move(*parent),
                                  text_field(*fields, "/parent/fields/summary").value_or("")};
    }
    // The answer's key only when it is a well-formed key: it goes into the link unencoded.
    const std::string& link_key = parse_jira_issue_key(issue.key) ? issue.key : std::string(key);
    // Built on the site even for a browser sign-in, whose requests go through the gateway, because
    // this link is meant to be opened in a browser.
    issue.url = access.site + "/browse/" + link_key;
    return issue;
}

}  // namespace wrenlock
