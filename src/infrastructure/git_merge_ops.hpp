#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git_error.hpp"
#include "core/object_id.hpp"

namespace wrenlock {

// Each takes a reference that passed check_ref_name or a parsed commit id.

// True when git reported that HEAD was already up to date.
std::expected<bool, GitError> run_merge(std::string_view path, std::string_view reference);
std::expected<void, GitError> run_rebase_onto(std::string_view path, std::string_view reference);
// Two or more parents. `commit` is 40 hexadecimal digits.
std::expected<bool, GitError> is_merge_commit(std::string_view path, std::string_view commit);
// A merge commit is replayed against its first parent.
std::expected<void, GitError> run_cherry_pick(std::string_view path, const ObjectId& commit);
std::expected<void, GitError> run_revert(std::string_view path, const ObjectId& commit);

struct ComparisonCommit {
    std::string summary;
    std::string body;
};

struct BranchComparison {
    std::vector<ComparisonCommit>
        commits;                      // at most kComparisonCommitLimit, oldest first, no merges
    std::uint64_t total_commits = 0;  // merges included
    std::uint64_t changed_files = 0;  // since the merge base
};

inline constexpr int kComparisonCommitLimit = 50;

// One "subject NUL body" record of the comparison log; nothing for a piece without NUL.
std::optional<ComparisonCommit> parse_comparison_record(std::string_view record);

// What the local branch `source` has that the remote-tracking branch `target` lacks.
std::expected<BranchComparison, GitError> read_branch_comparison(std::string_view path,
                                                                 std::string_view source,
                                                                 std::string_view target);

}  // namespace wrenlock
