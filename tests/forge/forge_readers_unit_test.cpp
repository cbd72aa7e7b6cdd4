#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "forge/bitbucket_client.hpp"
#include "forge/github_client.hpp"
#include "forge/http_client.hpp"

namespace wrenlock {
namespace {

// The records read from the document of an answer are those read from its tree: for the answer
// itself and for each of its elements when it is a list.
void expect_same_records(const std::string& text) {
    SCOPED_TRACE(text);
    const auto tree = parse_service_json(text);
    const auto document = JsonDocument::read(text);
    ASSERT_EQ(tree.has_value(), document.has_value());
    if (!tree) return;
    std::vector<std::pair<const Json*, JsonView>> items = {{&*tree, document->root()}};
    if (tree->is_array()) {
        std::size_t i = 0;
        for (const JsonView element : document->root().elements())
            items.emplace_back(&(*tree)[i++], element);
        ASSERT_EQ(i, tree->size());
    }
    for (const auto& [from_tree, from_document] : items) {
        EXPECT_EQ(read_github_pull_request(*from_tree), read_github_pull_request(from_document));
        EXPECT_EQ(read_github_workflow_run(*from_tree), read_github_workflow_run(from_document));
        EXPECT_EQ(read_bitbucket_member(*from_tree), read_bitbucket_member(from_document));
    }
}

TEST(ForgeReaders, DocumentsReadToTheRecordsOfTheirTrees) {
    for (const char* text : {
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
         })
        expect_same_records(text);
}

TEST(ForgeReaders, RandomAndDamagedAnswersReadAlike) {
    std::mt19937 random(25);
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
                                           "nickname"};
    const std::vector<std::string> atoms = {"0",
                                            "7",
                                            "-3",
                                            "2.0",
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
                                            "\"\xc3\xa9\""};
    std::function<std::string(int)> build = [&](int depth) -> std::string {
        const std::size_t kind = depth > 3 ? 0 : pick(depth == 0 ? 2 : 3) + (depth == 0 ? 1 : 0);
        if (kind == 0) return atoms[pick(atoms.size())];
        std::string out(1, kind == 1 ? '[' : '{');
        const std::size_t n = pick(kind == 1 ? 4 : 8);
        for (std::size_t i = 0; i < n; ++i) {
            if (i) out += ",";
            if (kind == 2) out += "\"" + keys[pick(keys.size())] + "\":";
            out += build(depth + 1);
        }
        return out + (kind == 1 ? ']' : '}');
    };
    for (int round = 0; round < 400; ++round) {
        const std::string text = build(0);
        expect_same_records(text);
        std::string bad = text;
        bad.erase(pick(bad.size()), 1);
        expect_same_records(bad);
    }
}

}  // namespace
}  // namespace wrenlock
