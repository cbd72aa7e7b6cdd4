#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/history_ops.hpp"

namespace wrenlock {
namespace {

// The result is dereferenced unchecked, so the digit must be hexadecimal; use hex_of where a test
// needs an id that does not parse, such as forty times 'g'.
ObjectId id_of(char digit) {
    return *parse_object_id(std::string(40, digit));
}
std::string hex_of(char digit) {
    return std::string(40, digit);
}

RebaseStep step(char digit, RebaseAction action,
                std::optional<std::string> message = std::nullopt) {
    return RebaseStep{id_of(digit), std::move(message), action};
}

// Joins the six fields in the order the parser expects. The separator is built with an explicit
// length because a plain "\0" literal would convert to an empty string and the fields would run
// together.
std::string record(const std::string& id, const std::string& parents, const std::string& author,
                   const std::string& time, const std::string& subject, const std::string& body) {
    const std::string z(1, '\0');
    return id + z + parents + z + author + z + time + z + subject + z + body;
}

TEST(RebaseCandidateRecord, ParsesFieldsAndDropsMalformedRecords) {
    // The leading line feed must be skipped and the upper-case id read as lower case. The body is
    // given with its length, 25 bytes, since it holds a NUL; trimming the final space and two line
    // feeds leaves 22.
    auto c = parse_candidate_record(
        "\n" + record(hex_of('A'), hex_of('b'), "Ann Author", "1700000000", "  indented subject",
                      std::string("body line\n\nsecond\0tail \n\n", 25)));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->id, id_of('a'));
    EXPECT_EQ(c->author, "Ann Author");
    EXPECT_EQ(c->timestamp, 1700000000);
    EXPECT_EQ(c->subject, "  indented subject");
    EXPECT_EQ(c->body, std::string("body line\n\nsecond\0tail", 22));  // sixth field takes the rest
    EXPECT_FALSE(c->is_merge);
    EXPECT_FALSE(c->pushed);

    // Two ids separated by a space in the parents field are what make this a merge; one parent
    // above and none below do not.
    auto merge = parse_candidate_record(
        record(hex_of('c'), hex_of('a') + " " + hex_of('b'), "x", "-5", "s", ""));
    ASSERT_TRUE(merge);
    EXPECT_TRUE(merge->is_merge);
    EXPECT_EQ(merge->timestamp, -5);
    EXPECT_EQ(merge->body, "");

    auto root = parse_candidate_record(record(hex_of('d'), "", "x", "+7", "s", "  \n"));
    ASSERT_TRUE(root);
    EXPECT_FALSE(root->is_merge);
    EXPECT_EQ(root->timestamp, 7);
    EXPECT_EQ(root->body, "");

    // The last five records each spoil a single field: an id of 39 digits, a non-hexadecimal id,
    // then a time that is fractional, empty or one above INT64_MAX. Each must drop the whole
    // record instead of yielding a default value.
    const std::vector<std::string> dropped = {
        "",
        "\r\n",
        std::string(40, 'a') + std::string(1, '\0') + "p" + std::string(1, '\0') +
            "only four fields",
        record(hex_of('a').substr(1), "", "x", "1", "s", "b"),
        record(hex_of('g'), "", "x", "1", "s", "b"),
        record(hex_of('a'), "", "x", "1.5", "s", "b"),
        record(hex_of('a'), "", "x", "", "s", "b"),
        record(hex_of('a'), "", "x", "9223372036854775808", "s", "b"),
    };
    for (const auto& r : dropped) EXPECT_FALSE(parse_candidate_record(r)) << r;
}

TEST(RebaseCandidateRecord, SignedDecimalLimits) {
    EXPECT_EQ(parse_signed_decimal("9223372036854775807"), INT64_MAX);
    // The negative range reaches one further than the positive one, so reading the digits as a
    // positive int64 and negating afterwards would overflow on this value.
    EXPECT_EQ(parse_signed_decimal("-9223372036854775808"), INT64_MIN);
    EXPECT_FALSE(parse_signed_decimal("-9223372036854775809"));
    EXPECT_FALSE(parse_signed_decimal("+"));
    EXPECT_FALSE(parse_signed_decimal(" 1"));
    EXPECT_FALSE(parse_signed_decimal("--1"));
}

TEST(RebaseCandidatesDto, KeysInOrderWithShortId) {
    RebaseCandidates list;
    list.head = id_of('f');
    // The base is set here yet absent from the expected JSON, which holds only head and commits.
    list.base = id_of('0');
    RebaseCandidate c;
    c.id = *parse_object_id("0123456789abcdef0123456789abcdef01234567");
    c.subject = "s";
    c.body = "b";
    c.author = "a";
    c.timestamp = 42;
    c.pushed = true;
    c.is_merge = false;
    list.commits.push_back(c);
    EXPECT_EQ(
        Json(list).dump(),
        R"({"head":")" + hex_of('f') +
            R"(","commits":[{"id":"0123456789abcdef0123456789abcdef01234567","shortId":"0123456",)"
            R"("subject":"s","body":"b","author":"a","timestamp":42,"pushed":true,"isMerge":false}]})");
}

TEST(RebasePlan, StepCommitsMustBeFullHexIds) {
    // One abbreviated id makes the whole list fail, even though the first step is good. Once it is
    // removed, the upper-case id is accepted and compares equal to its lower-case form.
    std::vector<RebaseStepDto> steps = {{hex_of('A'), std::nullopt, RebaseAction::Pick},
                                        {"abc1234", std::nullopt, RebaseAction::Pick}};
    auto r = validate_rebase_steps(steps);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::InvalidCommit);
    steps.pop_back();
    auto ok = validate_rebase_steps(steps);
    ASSERT_TRUE(ok);
    EXPECT_EQ((*ok)[0].commit, id_of('a'));
}

TEST(RebasePlan, Shape) {
    using A = RebaseAction;
    struct Case {
        std::vector<RebaseStep> steps;
        bool valid;
        const char* what;
    };
    // A squash or fixup needs an earlier step that is kept, since it melds into that commit: a
    // drop in between does no harm, but a drop alone gives it nothing to join. Only a reword needs
    // a message, and blank characters do not count as one.
    const std::vector<Case> cases = {
        {{}, false, "empty"},
        {{step('1', A::Squash)}, false, "squash first"},
        {{step('1', A::Fixup)}, false, "fixup first"},
        {{step('1', A::Drop), step('2', A::Fixup)}, false, "fixup after only a drop"},
        {{step('1', A::Pick), step('2', A::Drop), step('3', A::Fixup)}, true, "pick drop fixup"},
        {{step('1', A::Drop), step('2', A::Drop)}, true, "only drops"},
        {{step('1', A::Reword)}, false, "reword without message"},
        {{step('1', A::Reword, " \t\n")}, false, "reword with blank message"},
        {{step('1', A::Reword, "  new"), step('2', A::Squash)}, true, "reword then squash"},
        {{step('1', A::Pick, std::nullopt), step('2', A::Pick, "")}, true, "pick ignores message"},
    };
    for (const auto& c : cases) EXPECT_EQ(rebase_plan_shape_valid(c.steps), c.valid) << c.what;
}

TEST(RebasePlan, AgainstListing) {
    RebaseCandidates listing;
    listing.head = id_of('f');
    for (char d : {'3', '2', '1'})
        listing.commits.push_back(RebaseCandidate{id_of(d), "", "", "", 0, false, false});
    using A = RebaseAction;
    // Success becomes nullopt so that each case is a single comparison. The listing is captured by
    // reference, so the merge flag set further down is seen by the later call.
    const auto code = [&](const ObjectId& head,
                          std::vector<RebaseStep> steps) -> std::optional<ErrorCode> {
        auto r = check_plan_against_listing(listing, head, steps);
        if (r) return std::nullopt;
        return r.error().code;
    };
    // Order is free and a dropped commit still has to be named: the plan must hold each listed
    // commit exactly once.
    EXPECT_EQ(code(id_of('f'), {step('2', A::Pick), step('1', A::Pick), step('3', A::Drop)}),
              std::nullopt);
    EXPECT_EQ(code(id_of('e'), {step('1', A::Pick), step('2', A::Pick), step('3', A::Pick)}),
              ErrorCode::StaleHistory);
    EXPECT_EQ(code(id_of('f'), {step('1', A::Pick), step('2', A::Pick)}), ErrorCode::StaleHistory);
    // The count of three matches here, but commit 2 appears twice and 3 is missing, so comparing
    // sizes alone would let this plan through.
    EXPECT_EQ(code(id_of('f'), {step('1', A::Pick), step('2', A::Pick), step('2', A::Pick)}),
              ErrorCode::StaleHistory);
    EXPECT_EQ(code(id_of('f'), {step('1', A::Pick), step('2', A::Pick), step('4', A::Pick)}),
              ErrorCode::StaleHistory);
    EXPECT_EQ(code(id_of('f'), {step('1', A::Pick), step('2', A::Pick), step('3', A::Pick),
                                step('4', A::Pick)}),
              ErrorCode::StaleHistory);
    listing.commits[1].is_merge = true;  // even when the plan drops it
    EXPECT_EQ(code(id_of('f'), {step('1', A::Pick), step('2', A::Drop), step('3', A::Pick)}),
              ErrorCode::RebaseOverMerge);
}

TEST(RebaseTodo, ExecLinesFollowTheMeldedCommits) {
    using A = RebaseAction;
    const std::vector<RebaseStep> steps = {step('a', A::Reword, "A2"), step('b', A::Fixup),
                                           step('c', A::Pick), step('d', A::Reword, "D2")};
    // The amend for step 0 waits until the fixup of b has run, so the new message lands on the
    // combined commit. Message files are numbered by position in the plan, not by count of
    // rewords, which gives message-3 for d.
    EXPECT_EQ(write_rebase_todo(steps, "/repo/.git/wrenlock-rebase"),
              "pick " + hex_of('a') + "\n" + "fixup " + hex_of('b') + "\n" +
                  "exec git commit --amend -q -F '/repo/.git/wrenlock-rebase/message-0'\n" +
                  "pick " + hex_of('c') + "\n" + "pick " + hex_of('d') + "\n" +
                  "exec git commit --amend -q -F '/repo/.git/wrenlock-rebase/message-3'\n");

    const std::vector<RebaseStep> mixed = {step('1', A::Pick), step('2', A::Squash),
                                           step('3', A::Drop)};
    EXPECT_EQ(write_rebase_todo(mixed, "/x"),
              "pick " + hex_of('1') + "\nsquash " + hex_of('2') + "\ndrop " + hex_of('3') + "\n");
}

TEST(RebaseTodo, FolderBytesKeptOnlyQuotesEscaped) {
    const std::vector<RebaseStep> steps = {step('a', RebaseAction::Reword, "m")};
    // Inside single quotes the shell expands nothing, so the backslash, $HOME and the non-UTF-8
    // byte pass unchanged. A quote in the path would end the quoted text, so it is written as '\''
    // (close, escaped quote, reopen).
    const std::string folder = "/tmp/it's a\\dir \xff$HOME/wrenlock-rebase";
    EXPECT_EQ(write_rebase_todo(steps, folder),
              "pick " + hex_of('a') +
                  "\nexec git commit --amend -q -F '/tmp/it'\\''s a\\dir "
                  "\xff$HOME/wrenlock-rebase/message-0'\n");
    EXPECT_EQ(shell_single_quote("''"), "''\\'''\\'''");
}

TEST(RewordSteps, OldestFirstWithTheChosenReworded) {
    std::vector<RebaseCandidate> newest_first;
    for (char d : {'3', '2', '1'})
        newest_first.push_back(RebaseCandidate{id_of(d), "", "", "", 0, false, false});
    // The listing comes newest first, so the steps must be reversed into the order in which the
    // rebase replays them. Blank characters at the end of the message are cut, while the empty
    // line between subject and body stays.
    auto steps = reword_steps(newest_first, id_of('1'), "new subject\n\nbody\n \n");
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].commit, id_of('1'));
    EXPECT_EQ(steps[0].action, RebaseAction::Reword);
    EXPECT_EQ(steps[0].message, "new subject\n\nbody");
    EXPECT_EQ(steps[1].commit, id_of('2'));
    EXPECT_EQ(steps[1].action, RebaseAction::Pick);
    EXPECT_FALSE(steps[1].message);
    EXPECT_EQ(steps[2].commit, id_of('3'));
    // Parent of HEAD: two picks with the amend between them.
    auto two =
        reword_steps(std::vector<RebaseCandidate>(newest_first.begin() + 1, newest_first.end()),
                     id_of('1'), "m\n");
    EXPECT_EQ(write_rebase_todo(two, "/g/wrenlock-rebase"),
              "pick " + hex_of('1') +
                  "\nexec git commit --amend -q -F '/g/wrenlock-rebase/message-0'\npick " +
                  hex_of('2') + "\n");
}

}  // namespace
}  // namespace wrenlock
