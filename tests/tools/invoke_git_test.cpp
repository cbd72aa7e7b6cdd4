/*
 * Calls the harness as a child process, singly and with --batch, on temporary Git repositories,
 * and pins its exit codes, output streams and message text. For a single call, 0 is a result, 1
 * the command's own error and 2 a call refused before it ran. A batch exits with 0 even when calls
 * in it fail, and each JSON line tells its own outcome. Events go to standard error for a single
 * call and to standard output in a batch, and the later tests change a file under a running watch
 * to see them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using fixtures::CommandResult;
using fixtures::invoke;

// A newline at the very end adds no empty entry, but a blank line in the middle does: "a\n\nb\n"
// gives "a", "" and "b". A stray blank line in the output therefore changes the counts checked
// below.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Single quotes for a shell word.
std::string quoted(const std::string& s) {
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so a quote in the text closes the word, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The script reaches /bin/sh as it is, so callers must pass paths and JSON through quoted() first.
CommandResult shell(const std::string& script) {
    return fixtures::run_command({"/bin/sh", "-c", script});
}

TEST(Invoke, UnknownNamesAreRejectedWithExitTwo) {
    // Names must match exactly: a change of case or a trailing space is as unknown as a name that
    // does not exist.
    for (const std::string name : {"ping", "Git_Status", "git_status "}) {
        const auto r = invoke(name, "{}");
        EXPECT_EQ(r.exit_code, 2) << name;
        EXPECT_EQ(r.err, "Command " + name + " not found\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(Invoke, ArgumentRejectionsNameTheCommandAndTheKey) {
    // A missing key, a value of the wrong type and a null for a required key all exit with 2 and
    // name the same key, but each has its own reason after the colon.
    const auto missing = invoke("working_changes", "{}");
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.err,
              "invalid args `path` for command `working_changes`: command working_changes missing "
              "required key path\n");
    const auto mistyped = invoke("working_changes", R"({"path": 5})");
    EXPECT_EQ(mistyped.exit_code, 2);
    EXPECT_EQ(mistyped.err,
              "invalid args `path` for command `working_changes`: invalid type: integer `5`, "
              "expected a string\n");
    const auto null_required = invoke("working_changes", R"({"path": null})");
    EXPECT_EQ(null_required.exit_code, 2);
    EXPECT_EQ(null_required.err,
              "invalid args `path` for command `working_changes`: invalid type: null, expected a "
              "string\n");
    // Only the exit code and the empty output are checked here; the wording of the parse error is
    // left open.
    const auto not_json = invoke("working_changes", "{path:");
    EXPECT_EQ(not_json.exit_code, 2);
    EXPECT_EQ(not_json.out, "");
}

TEST(Invoke, ResultExitZeroCommandErrorExitOne) {
    auto repo = fixtures::make_linear_repo(1);
    // An untracked file gives the answer a name to look for, so that an empty result cannot pass.
    repo->write("new.txt", "x\n");
    const auto ok = invoke("working_changes", dump_json(Json{{"path", repo->str()}}));
    EXPECT_EQ(ok.exit_code, 0) << ok.err;
    const auto parsed = parse_json_strict(ok.out);
    ASSERT_TRUE(parsed) << ok.out;
    EXPECT_NE(ok.out.find("new.txt"), std::string::npos);
    // A key the command does not read changes nothing.
    const auto extra =
        invoke("working_changes", dump_json(Json{{"path", repo->str()}, {"unused", {1, 2}}}));
    EXPECT_EQ(extra.exit_code, 0);
    EXPECT_EQ(extra.out, ok.out);

    // A folder without a repository is a well-formed call that fails while running. Its error is
    // therefore JSON on standard output with exit code 1, and standard error stays empty.
    fixtures::TempDir plain;
    const auto not_repo =
        invoke("working_changes", dump_json(Json{{"path", plain.path().string()}}));
    EXPECT_EQ(not_repo.exit_code, 1);
    EXPECT_EQ(not_repo.out,
              "{\"code\":\"notRepository\",\"message\":\"ce dossier n'est pas un dépôt Git\"}\n");
    EXPECT_EQ(not_repo.err, "");
}

TEST(Invoke, GitMissingFromPathIsGitNotInstalled) {
    auto repo = fixtures::make_linear_repo(1);
    // The child's PATH names only an empty folder, so it finds no git. The repository is made
    // first, with the test's own PATH, which this override does not change.
    fixtures::TempDir empty;
    const auto r = invoke("working_changes", dump_json(Json{{"path", repo->str()}}), {},
                          {{"PATH", empty.path().string()}});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(
        r.out,
        "{\"code\":\"gitNotInstalled\",\"message\":\"Git est introuvable sur cette machine\"}\n");
}

TEST(Invoke, NullForAnOptionalKeyReadsAsAbsent) {
    const auto null_path = invoke("watch_repository", R"({"path": null})");
    const auto absent = invoke("watch_repository", "{}");
    EXPECT_EQ(null_path.exit_code, 0) << null_path.err;
    EXPECT_EQ(absent.exit_code, 0) << absent.err;
    EXPECT_EQ(null_path.out, absent.out);
    EXPECT_EQ(null_path.out, "null\n");
}

TEST(Invoke, BatchAnswersOneLinePerCall) {
    auto repo = fixtures::make_linear_repo(1);
    fixtures::TempDir plain;
    // Six calls and one blank line. The blank line gets no answer, so six lines must come back;
    // the last input is not JSON and must still be answered without ending the batch.
    const std::string calls =
        dump_json(Json{{"command", "working_changes"}, {"args", {{"path", repo->str()}}}}) +
        "\n\n" + R"({"command":"error_reporting_config"})" + "\n" +
        dump_json(
            Json{{"command", "working_changes"}, {"args", {{"path", plain.path().string()}}}}) +
        "\n" + R"({"command":"ping","args":{}})" + "\n" + R"({"command":"working_changes"})" +
        "\n" + "not json\n";
    const auto r =
        fixtures::run_command({fixtures::invoke_path(), "--batch"}, std::nullopt, {}, calls);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    std::vector<Json> replies;
    for (const auto& l : lines) {
        auto j = parse_json_strict(l);
        ASSERT_TRUE(j) << l;
        // Two members exactly: the outcome ("ok", "error" or "rejected") and the duration "ms". A
        // call sent without an id gets none back.
        ASSERT_TRUE(j->is_object() && j->size() == 2) << l;
        EXPECT_TRUE((*j)["ms"].is_number_unsigned()) << l;
        replies.push_back(*j);
    }
    EXPECT_TRUE(replies[0]["ok"].is_object()) << lines[0];
    // A command of the main thread, answered after the worker's call before it.
    EXPECT_EQ(replies[1]["ok"], Json(nullptr));
    EXPECT_EQ(dump_json(replies[2]["error"]),
              "{\"code\":\"notRepository\",\"message\":\"ce dossier n'est pas un dépôt Git\"}");
    EXPECT_EQ(replies[2].begin().key(), "error");
    EXPECT_EQ(replies[3]["rejected"], Json("Command ping not found"));
    // A call without "args" is read like one with an empty object: the rejection names the missing
    // key, not the missing "args".
    EXPECT_EQ(replies[4]["rejected"], Json("invalid args `path` for command `working_changes`: "
                                           "command working_changes missing required key path"));
    EXPECT_TRUE(replies[5]["rejected"].is_string());
}

// Answers far larger than one pipe write, each followed by an event: every answer whole, before
// the event the next line sends, and the last one out before the harness exits.
TEST(Invoke, BatchLargeAnswersStayWholeAndInOrder) {
    auto repo = fixtures::make_linear_repo(1);
    // The names alone come to about 59,000 bytes (32 characters, the number and ".txt", 1500
    // times); the JSON around them takes each answer past the 64 KiB required below.
    for (int i = 0; i < 1500; ++i)
        fixtures::write_file(
            repo->path() / ("untracked-file-with-a-long-name-" + std::to_string(i) + ".txt"), "x");
    const std::string call =
        dump_json(Json{{"command", "working_changes"}, {"args", {{"path", repo->str()}}}});
    constexpr int kRounds = 20;
    std::string calls;
    for (int i = 0; i < kRounds; ++i)
        calls += call + "\n" +
                 dump_json(Json{{"emit", "working-tree-changed"}, {"payload", std::to_string(i)}}) +
                 "\n";
    // The input ends on a call with no event after it, so the last thing the harness has to write
    // before it exits is a large answer.
    calls += call + "\n";
    const auto r = fixtures::run_command({fixtures::invoke_path(), "--events", "--batch"},
                                         std::nullopt, {}, calls);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = lines_of(r.out);
    // Each round prints an answer, an event and an "emitted" line, and the last call one answer
    // more: 3 * 20 + 1 = 61.
    ASSERT_EQ(lines.size(), 3u * kRounds + 1) << r.out.substr(0, 300);
    std::string first_answer;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const auto round = std::to_string(n / 3);
        if (n % 3 == 0) {
            auto answer = parse_json_strict(lines[n]);
            ASSERT_TRUE(answer && answer->contains("ok")) << lines[n].substr(0, 300);
            // 64 KiB is the usual capacity of a Linux pipe; a smaller answer could fit in a single
            // write and prove nothing about long ones.
            ASSERT_GT(lines[n].size(), 64u * 1024) << "a small answer shows nothing";
            (*answer).erase("ms");
            // The duration differs from call to call and has been removed, so what is left must be
            // the same text in all 21 answers. A lost or mixed-in piece would show as a difference
            // or as a line that does not parse.
            if (n == 0) first_answer = dump_json(*answer);
            EXPECT_EQ(dump_json(*answer), first_answer) << "answer " << n / 3;
        } else if (n % 3 == 1) {
            EXPECT_EQ(lines[n],
                      dump_json(Json{{"event", "working-tree-changed"}, {"payload", round}}));
        } else {
            EXPECT_TRUE(lines[n].starts_with(R"({"emitted":"working-tree-changed")")) << lines[n];
        }
    }
}

TEST(Invoke, EventsAndStay) {
    auto repo = fixtures::make_linear_repo(1);
    // The file changes after the command has returned: only --stay keeps the harness there to see
    // it.
    // A sanitizer build starts slowly: the change comes well after the watch has begun.
    const auto r = shell("(sleep 1.5; echo x > " + quoted((repo->path() / "later.txt").string()) +
                         ") & exec " + quoted(fixtures::invoke_path()) +
                         " --events --stay 5000 watch_repository " +
                         quoted(dump_json(Json{{"path", repo->str()}})));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Without --batch, standard output holds the result alone and the events go to standard error,
    // so a caller can parse the one without sorting out the other.
    EXPECT_EQ(r.out, "null\n");
    const auto lines = lines_of(r.err);
    ASSERT_FALSE(lines.empty()) << "no event";
    // One change to the file may be reported more than once, so the number of events is left open
    // and each line is checked.
    for (const auto& l : lines)
        EXPECT_EQ(l, dump_json(Json{{"event", "working-tree-changed"}, {"payload", repo->str()}}));
}

TEST(Invoke, WithoutEventsFlagNothingIsWritten) {
    auto repo = fixtures::make_linear_repo(1);
    // The file changes after about 0.5 s, within the 1500 ms stay, while the watch is still held.
    // An empty standard error thus comes from the absent --events and not from an early exit.
    const auto r =
        shell("(sleep 0.5; echo x > " + quoted((repo->path() / "later.txt").string()) +
              ") & exec " + quoted(fixtures::invoke_path()) + " --stay 1500 watch_repository " +
              quoted(dump_json(Json{{"path", repo->str()}})));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "null\n");
    EXPECT_EQ(r.err, "");
}

TEST(Invoke, BatchEventsGoToStdoutInOrder) {
    auto repo = fixtures::make_linear_repo(1);
    const auto call =
        dump_json(Json{{"command", "watch_repository"}, {"args", {{"path", repo->str()}}}});
    // The file changes only once the watch has answered, however slow the harness starts.
    const auto out_file = (repo->dir().path() / "batch.out").string();
    // The left side of the pipe sends the call, waits until "ok" shows in the output file, then
    // changes the repository. Its last sleep keeps the harness's standard input open, as the end
    // of input would end the batch before the event came. The status is saved because cat would
    // replace it.
    const auto r =
        shell("(printf '%s\\n' " + quoted(call) + "; until grep -q '\"ok\"' " + quoted(out_file) +
              " 2>/dev/null; do sleep 0.05; done; echo x > " +
              quoted((repo->path() / "later.txt").string()) + "; sleep 1.5) | " +
              quoted(fixtures::invoke_path()) + " --events --batch > " + quoted(out_file) +
              "; status=$?; cat " + quoted(out_file) + "; exit $status");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto lines = lines_of(r.out);
    // At least two, since one change may give several events; only the first must follow the
    // answer directly.
    ASSERT_GE(lines.size(), 2u) << r.out;
    // Only the start is compared, because the number after "ms" varies.
    EXPECT_TRUE(lines[0].starts_with("{\"ok\":null,\"ms\":")) << lines[0];
    EXPECT_EQ(lines[1],
              dump_json(Json{{"event", "working-tree-changed"}, {"payload", repo->str()}}));
}

}  // namespace
}  // namespace wrenlock
