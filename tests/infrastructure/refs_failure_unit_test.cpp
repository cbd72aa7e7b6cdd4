#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infrastructure/git_merge_ops.hpp"
#include "infrastructure/git_refs.hpp"

namespace wrenlock {
namespace {

using namespace std::string_literals;

TEST(RefsFailure, FirstMatchingTextDecides) {
    struct Case {
        std::string text;
        GitError expected;
    };
    const std::vector<Case> cases{
        {"error: Your local changes to the following files would be overwritten by "
         "checkout:\n\ta.txt\n"
         "CONFLICT (content)",
         GitErrorKind::LocalChangesConflict},
        {"error: The branch 'x' is not fully merged.\nalready exists",
         GitErrorKind::BranchNotMerged},
        {"fatal: a branch named 'feature' already exists", GitErrorKind::AlreadyExists},
        {"CONFLICT (content): Merge conflict in a.txt", GitErrorKind::MergeConflict},
        {"Auto-merging a\nMerge conflict somewhere", GitErrorKind::MergeConflict},
        {"conflict (lower case)", GitError::message("conflict (lower case)")},
        {"*** Please tell me who you are.", GitErrorKind::MissingIdentity},
        {"fatal: empty ident name (for <>) not allowed", GitErrorKind::MissingIdentity},
        {"fatal: unable to auto-detect email address (got 'x@y.(none)')",
         GitErrorKind::MissingIdentity},
        {"fatal: not a git repository (or any of the parent directories): .git",
         GitErrorKind::NotRepository},
        {"fatal: detected dubious ownership in repository at '/r'", GitErrorKind::UnsafeRepository},
        {"  error: tag 'nope' not found.\n", GitError::message("error: tag 'nope' not found.")},
        // No text of its own replaces an empty one.
        {"", GitError::message("")},
        {"fatal: unable to access 'https://user:secret@host/r/': x",
         GitError::message("fatal: unable to access 'https://***@host/r/': x")},
    };
    for (const auto& c : cases) {
        const auto got = classify_ref_failure(c.text);
        EXPECT_EQ(got.kind, c.expected.kind) << c.text;
        if (c.expected.kind == GitErrorKind::Message) {
            EXPECT_EQ(got.text, c.expected.text) << c.text;
        }
    }
}

TEST(CompareRecord, SubjectAndBodyAroundTheFirstNul) {
    struct Case {
        std::string record;
        std::optional<ComparisonCommit> expected;
    };
    const std::vector<Case> cases{
        {"\n\nSubject  \0  body line\n\nmore\n\n"s,
         ComparisonCommit{"Subject", "body line\n\nmore"}},
        {"Only subject\0"s, ComparisonCommit{"Only subject", ""}},
        {"a\0b\0c"s, ComparisonCommit{"a", "b\0c"s}},
        {"\n"s, std::nullopt},
        {""s, std::nullopt},
        {"no separator"s, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parse_comparison_record(c.record);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.record;
        if (!got) continue;
        EXPECT_EQ(got->summary, c.expected->summary);
        EXPECT_EQ(got->body, c.expected->body);
    }
}

}  // namespace
}  // namespace wrenlock
