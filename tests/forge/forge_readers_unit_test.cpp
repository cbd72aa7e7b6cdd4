/*
 * Checks that two ways of reading a service's JSON answer give equal records: from a parsed Json
 * tree and from the views of a JsonDocument. One helper parses a text both ways, pairs the root
 * and any list elements, and runs the GitHub, Bitbucket, GitLab and Azure DevOps readers on each
 * pair. One test feeds it handwritten answers, the other feeds it generated texts and copies of
 * them with one byte missing. The expected value is what the other path read, so a failure shows
 * that the two disagree and not which of them is right.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "forge/azure_client.hpp"
#include "forge/bitbucket_client.hpp"
#include "forge/github_client.hpp"
#include "forge/gitlab_client.hpp"
#include "forge/http_client.hpp"

namespace wrenlock {
namespace {

// The records read from the document of an answer are those read from its tree: for the answer
// itself and for each of its elements when it is a list.
void expect_same_records(const std::string& text) {
    // Puts the whole input into the failure message. Generated texts appear nowhere in the source,
    // so this is the way to get hold of one that fails.
    SCOPED_TRACE(text);
    // Both parsers get the same bytes. The two results have to outlive the loop at the end,
    // because items holds pointers into the tree and views taken from the document.
    const auto tree = parse_service_json(text);
    const auto document = JsonDocument::read(text);
    // A text that one parser accepts and the other refuses is a failure in itself. ASSERT_EQ
    // returns from this helper only, which is why it returns void, and the calling test goes on
    // with its next text.
    ASSERT_EQ(tree.has_value(), document.has_value());
    // Refused by both, as most damaged texts are: they agree, and there is nothing to read.
    if (!tree) return;
    // The root is compared as a record even when it is a list. A reader given a list where it
    // expects an object must then come to the same result on both paths.
    std::vector<std::pair<const Json*, JsonView>> items = {{&*tree, document->root()}};
    if (tree->is_array()) {
        // The view side is walked in order while i counts along, so element i of the document is
        // paired with element i of the tree. A difference in order would therefore show up as
        // unequal records.
        std::size_t i = 0;
        for (const JsonView element : document->root().elements())
            items.emplace_back(&(*tree)[i++], element);
        // Without this check, a document walk that stopped early would leave the remaining
        // elements uncompared and the test would still pass.
        ASSERT_EQ(i, tree->size());
    }
    // The readers run on each item whatever service its shape belongs to. A Bitbucket pipeline
    // also goes through the GitLab and Azure readers, so missing fields and fields of an
    // unexpected type are compared as much as the good ones.
    for (const auto& [from_tree, from_document] : items) {
        // Each comparison calls one name with two argument types, a tree node and a view. Neither
        // test reaches a reader that is not listed here, so a new reader with both forms needs its
        // own line.
        EXPECT_EQ(read_github_repository(*from_tree), read_github_repository(from_document));
        EXPECT_EQ(read_bitbucket_repository(*from_tree), read_bitbucket_repository(from_document));
        EXPECT_EQ(read_github_pull_request(*from_tree), read_github_pull_request(from_document));
        EXPECT_EQ(read_github_workflow_run(*from_tree), read_github_workflow_run(from_document));
        EXPECT_EQ(read_bitbucket_member(*from_tree), read_bitbucket_member(from_document));
        EXPECT_EQ(read_bitbucket_pull_request(*from_tree),
                  read_bitbucket_pull_request(from_document));
        EXPECT_EQ(read_bitbucket_status(*from_tree), read_bitbucket_status(from_document));
        // Some readers need more than the JSON, such as the owner and repository here or an
        // address further down. Both sides get the same values, so a difference can come only from
        // the reading.
        EXPECT_EQ(read_bitbucket_pipeline(*from_tree, "team", "app"),
                  read_bitbucket_pipeline(from_document, "team", "app"));
        EXPECT_EQ(read_bitbucket_step(*from_tree), read_bitbucket_step(from_document));
        EXPECT_EQ(read_gitlab_project(*from_tree), read_gitlab_project(from_document));
        EXPECT_EQ(read_gitlab_merge_request(*from_tree), read_gitlab_merge_request(from_document));
        EXPECT_EQ(read_gitlab_pipeline(*from_tree), read_gitlab_pipeline(from_document));
        EXPECT_EQ(read_gitlab_status(*from_tree), read_gitlab_status(from_document));
        EXPECT_EQ(read_gitlab_head_pipeline(*from_tree), read_gitlab_head_pipeline(from_document));
        EXPECT_EQ(read_gitlab_member(*from_tree), read_gitlab_member(from_document));
        EXPECT_EQ(read_gitlab_job(*from_tree), read_gitlab_job(from_document));
        EXPECT_EQ(read_hosted_repository(*from_tree, "org"),
                  read_hosted_repository(from_document, "org"));
        EXPECT_EQ(read_azure_pull_request(*from_tree, "https://w"),
                  read_azure_pull_request(from_document, "https://w"));
        EXPECT_EQ(read_build(*from_tree, "https://w"), read_build(from_document, "https://w"));
        EXPECT_EQ(read_identity(*from_tree), read_identity(from_document));
        EXPECT_EQ(read_azure_status(*from_tree), read_azure_status(from_document));
        EXPECT_EQ(read_timeline_step(*from_tree), read_timeline_step(from_document));
    }
}

// Covers shapes that random texts would seldom hit, such as a complete pull request with nested
// branches and reviewers. In the text with repeated keys, a path that kept number 1 while the
// other kept number 2 would give unequal records. A list of five objects makes six comparisons per
// reader: the list itself and its five elements.
TEST(ForgeReaders, DocumentsReadToTheRecordsOfTheirTrees) {
    // Adjacent raw literals join into one text, and the comma after a closing quote ends it. A
    // lost comma would merge two answers into something that is no longer one JSON value, and the
    // records of both would go uncompared.
    for (
        const char* text : {
            // A whole pull request, padded and escaped texts, teams among the reviewers.
            R"([{"number":7,"title":" Fix \u00e9t\u00e9 ","head":{"ref":"feat\/x"},)"
            R"("base":{"ref":"main"},"user":{"login":"ada"},"html_url":"https://h/7",)"
            R"("created_at":"2024-05-01T09:00:00Z",)"
            R"("requested_reviewers":[{"login":"bob"},{"slug":"team"},{"login":" "},3]}])",
            // No number, a float number, a negative one, a source branch of another type.
            R"([{"head":{"ref":"a"}},{"number":7.0,"head":{"ref":"a"}},)"
            R"({"number":-1,"head":{"ref":"a"}},{"number":1,"head":{"ref":5}},)"
            R"({"number":18446744073709551615,"head":{"ref":"a"},"requested_reviewers":{}}])",
            // Repeated keys: the last one counts.
            R"({"number":1,"number":2,"head":{"ref":"a"},"head":{"ref":"b"}})",
            // Workflow runs: every state, durations, the first linked pull request only.
            R"({"id":10,"run_number":3,"name":"CI","head_branch":"main","status":"completed",)"
            R"("conclusion":"success","run_started_at":"2024-05-01T09:00:00Z",)"
            R"("updated_at":"2024-05-01T09:05:00Z","html_url":"https://h/r/10",)"
            R"("pull_requests":[{"number":4},{"number":5}]})",
            R"([{"id":11,"status":"in_progress"},{"id":12,"status":"completed",)"
            R"("conclusion":"cancelled","pull_requests":[1,{"number":2}]},)"
            R"({"id":"13"},{"id":14,"html_url":"http://h/r","created_at":"yesterday"}])",
            // Members: braced ids, names by display name then nickname.
            R"([{"user":{"uuid":"{00000000-0000-4000-8000-000000000001}",)"
            R"("display_name":" Ada "}},{"user":{"uuid":"{00000000-0000-4000-8000-000000000002}",)"
            R"("nickname":"bob"}},{"user":{"uuid":"00000000-0000-4000-8000-000000000003"}},)"
            R"({"user":null},{"uuid":"{00000000-0000-4000-8000-000000000004}"}])",
            // Listed repositories, repeated members among them: the last one counts.
            R"([{"owner":{"login":"octo"},"name":"app","private":false,"archived":false,)"
            R"("pushed_at":"2024-05-01T09:00:00Z","clone_url":"https://g/a.git","ssh_url":"git@g:a"},)"
            R"({"owner":{"login":"octo"},"name":"old","archived":true},)"
            R"({"owner":{"login":"-bad"},"name":"x"},{"owner":"octo","name":"y"},)"
            R"({"name":"a","owner":{"login":"o"},"name":"b","updated_at":"2024-05-01T09:00:00Z"},)"
            R"({"full_name":"team/repo","name":"Repo","is_private":false,"updated_on":)"
            R"("2024-05-01T09:00:00.5+00:00","project":{"name":"P"},"links":{"clone":[)"
            R"({"name":"https","href":"https://ada@b.org/team/repo"},{"name":"ssh","href":"git@b:t/r"}]}},)"
            R"({"full_name":"team/r2","workspace":{"slug":"other"},"slug":"s","links":{"clone":{}}},)"
            R"({"full_name":"noslash"},{"full_name":"t/r","links":{"clone":[{"name":"https"}]}}])",
            // Bitbucket pull requests: reviewers by role or approval, the web address.
            R"([{"id":3,"title":"T","source":{"branch":{"name":"feat"}},)"
            R"("destination":{"branch":{"name":"main"}},"author":{"display_name":"Ada"},)"
            R"("created_on":"2024-05-01T09:00:00.123456+00:00","links":{"html":{"href":"https://b/3"}},)"
            R"("participants":[{"role":"REVIEWER","user":{"display_name":"Bob"}},)"
            R"({"role":"PARTICIPANT","approved":true,"user":{"display_name":"Carl"}},)"
            R"({"role":"PARTICIPANT","approved":false},{"role":"REVIEWER"},"x"]}])",
            // Statuses, pipelines and steps: every state word, targets by ref or source.
            R"([{"state":"SUCCESSFUL","key":"k","name":"N","url":"https://c/1",)"
            R"("updated_on":"2024-05-01T09:00:00Z"},{"state":"INPROGRESS","key":"k2"},)"
            R"({"state":"STOPPED","url":"http://c"},{"state":5},{"state":"odd"}])",
            R"([{"uuid":"{p1}","build_number":7,"state":{"name":"COMPLETED",)"
            R"("result":{"name":"SUCCESSFUL"}},"target":{"ref_name":"main"},)"
            R"("created_on":"2024-05-01T09:00:00Z","duration_in_seconds":61},)"
            R"({"uuid":"{p2}","build_number":8,"state":{"name":"COMPLETED","result":{"name":"EXPIRED"}},)"
            R"("target":{"source":"feat","pullrequest":{"id":4}}},)"
            R"({"uuid":"{p3}","build_number":9,"state":{"name":"PAUSED"}},)"
            R"({"uuid":"{p4}","build_number":-1},{"build_number":10},)"
            R"({"name":"Build","state":{"name":"RUNNING"},"duration_in_seconds":2.5}])",
        })
        expect_same_records(text);
}

// Handwritten texts show only the cases someone thought of. This test mixes known field names with
// values of fitting and unfitting types, then repeats the comparison on a damaged copy. Whether an
// input is valid does not matter, as long as both paths treat it alike.
TEST(ForgeReaders, RandomAndDamagedAnswersReadAlike) {
    // The fixed seed gives the same texts on each run, so a failure can be repeated. Adding or
    // reordering a key, an atom or a pick() call changes the texts that follow.
    std::mt19937 random(25);
    // Plain modulo instead of a standard distribution, whose results may differ between library
    // implementations. The slight bias does not matter here. n must not be 0, which holds for the
    // fixed lists, the constants and the damaged text, whose length is at least 2.
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // The fields the readers look for, and values of every kind for them.
    const std::vector<std::string> keys = {"number",
                                           "title",
                                           "head",
                                           "ref",
                                           "base",
                                           "user",
                                           "login",
                                           "html_url",
                                           "created_at",
                                           "requested_reviewers",
                                           "id",
                                           "run_number",
                                           "name",
                                           "head_branch",
                                           "status",
                                           "conclusion",
                                           "pull_requests",
                                           "updated_at",
                                           "run_started_at",
                                           "uuid",
                                           "display_name",
                                           "nickname",
                                           "source",
                                           "destination",
                                           "branch",
                                           "author",
                                           "created_on",
                                           "updated_on",
                                           "links",
                                           "html",
                                           "href",
                                           "participants",
                                           "role",
                                           "approved",
                                           "state",
                                           "result",
                                           "key",
                                           "description",
                                           "url",
                                           "build_number",
                                           "target",
                                           "ref_name",
                                           "pullrequest",
                                           "duration_in_seconds",
                                           "path_with_namespace",
                                           "last_activity_at",
                                           "http_url_to_repo",
                                           "visibility",
                                           "iid",
                                           "source_branch",
                                           "target_branch",
                                           "web_url",
                                           "reviewers",
                                           "duration",
                                           "head_pipeline",
                                           "target_url",
                                           "finished_at",
                                           "username",
                                           "pullRequestId",
                                           "sourceRefName",
                                           "targetRefName",
                                           "createdBy",
                                           "displayName",
                                           "creationDate",
                                           "isContainer",
                                           "vote",
                                           "project",
                                           "lastUpdateTime",
                                           "remoteUrl",
                                           "isDisabled",
                                           "definition",
                                           "buildNumber",
                                           "sourceBranch",
                                           "queueTime",
                                           "startTime",
                                           "finishTime",
                                           "customDisplayName",
                                           "context",
                                           "genre",
                                           "targetUrl",
                                           "updatedDate",
                                           "type",
                                           "order",
                                           "owner",
                                           "archived",
                                           "pushed_at",
                                           "clone_url",
                                           "ssh_url",
                                           "private",
                                           "full_name",
                                           "workspace",
                                           "slug",
                                           "clone",
                                           "is_private"};
    // Each atom is a finished JSON value, with its quotes where it is a string. A malformed one
    // would make undamaged texts invalid and leave nothing to compare. 18446744073709551615 is the
    // largest unsigned 64-bit integer and the next atom is one above it, where integer and
    // floating-point handling can part. 2.0 is a whole number written as a fraction. The letter é
    // comes both as an escape and as raw UTF-8 bytes, so both spellings are decoded.
    const std::vector<std::string> atoms = {"0",
                                            "7",
                                            "-3",
                                            "2.0",
                                            "2.5",
                                            "-1.5",
                                            "\"active\"",
                                            "\"refs/merge-requests/7/head\"",
                                            "\"grp/app\"",
                                            "\"Job\"",
                                            "\"refs/heads/x\"",
                                            "\"refs/pull/3/merge\"",
                                            "\"succeeded\"",
                                            "18446744073709551615",
                                            "18446744073709551616",
                                            "true",
                                            "null",
                                            "\"\"",
                                            "\" \"",
                                            "\"main\"",
                                            "\" x\\ty \"",
                                            "\"https://h/p\"",
                                            "\"http://h/p\"",
                                            "\"2024-01-02T03:04:05Z\"",
                                            "\"completed\"",
                                            "\"in_progress\"",
                                            "\"success\"",
                                            "\"failure\"",
                                            "\"{00000000-0000-4000-8000-00000000000a}\"",
                                            "\"\\u00e9\\n\"",
                                            "\"REVIEWER\"",
                                            "\"COMPLETED\"",
                                            "\"SUCCESSFUL\"",
                                            "\"RUNNING\"",
                                            "\"2024-01-02T03:04:05.5+01:00\"",
                                            "\"\xc3\xa9\""};
    // A std::function rather than auto, because the lambda calls itself through the captured name.
    // It returns one JSON value as text, and depth tells how many containers surround it.
    std::function<std::string(int)> build = [&](int depth) -> std::string {
        // Kind 0 is an atom, 1 a list and 2 an object. At depth 0 the draw is 0 or 1 plus 1, so
        // the outermost value is a list or an object. At depths 1 to 3 the three kinds are equally
        // likely, and from depth 4 on only atoms come, which ends the recursion after at most four
        // nested containers.
        const std::size_t kind = depth > 3 ? 0 : pick(depth == 0 ? 2 : 3) + (depth == 0 ? 1 : 0);
        if (kind == 0) return atoms[pick(atoms.size())];
        std::string out(1, kind == 1 ? '[' : '{');
        // Up to 3 elements for a list and up to 7 members for an object. Zero is possible, so
        // empty lists and objects occur too.
        const std::size_t n = pick(kind == 1 ? 4 : 8);
        for (std::size_t i = 0; i < n; ++i) {
            // The comma goes before each item but the first, so an undamaged text has no trailing
            // comma.
            if (i) out += ",";
            if (kind == 2) out += "\"" + keys[pick(keys.size())] + "\":";
            // The value is drawn without regard to its key, so "number" may get a list and "head"
            // a date. That is how the readers meet fields of the wrong type.
            out += build(depth + 1);
        }
        return out + (kind == 1 ? ']' : '}');
    };
    // Each round makes two comparisons, one of the text as built and one of its damaged copy.
    for (int round = 0; round < 1500; ++round) {
        const std::string text = build(0);
        expect_same_records(text);
        std::string bad = text;
        // One byte goes, at a random place. The text has at least its two brackets, so there is a
        // byte to remove. Often the result is refused, as when "[]" becomes "]". It can also stay
        // valid with another meaning: "[-3]" may become "[3]", and 2.5 may become 25. Losing one
        // of the two bytes of a raw é leaves broken UTF-8.
        bad.erase(pick(bad.size()), 1);
        // The helper first requires both parsers to agree on accepting the damaged text, and
        // compares records only if they accept it.
        expect_same_records(bad);
    }
}

}  // namespace
}  // namespace wrenlock
