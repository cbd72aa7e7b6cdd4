/*
 * Runs git's merge, rebase, cherry-pick and revert, and compares a local branch with a
 * remote-tracking one. The changing commands share run_operation, which turns a failed run into a
 * classified error. The comparison only reads: it puts a count, a capped log and a list of changed
 * names into one result, and the first failing run ends it.
 */
#include "infrastructure/git_merge_ops.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "core/text.hpp"
#include "infrastructure/git_cli.hpp"

namespace wrenlock {

namespace {

// Two kinds of failure meet here: no result from the run at all, and a git that ran but did not
// succeed. The second is told apart by the text git printed.
std::expected<GitRunOutput, GitError> run_operation(std::string_view path, const GitArgs& args) {
    auto run = run_git_with_input(path, args, {});
    if (!run) return std::unexpected(std::move(run.error()));
    if (!run->success) return std::unexpected(classify_git_failure(run->output));
    return run;
}

// Reads a whole decimal number, with an optional plus sign and white space around it: " +12" gives
// 12. "12a" stops before the end and gives nothing, as do empty text and a number too large for 64
// bits.
std::optional<std::uint64_t> read_count(std::string_view text) {
    text = trim_unicode(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint64_t value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

// --no-edit accepts git's own merge message instead of opening an editor. The result rests on
// git's English wording, so output in another language would read as false.
std::expected<bool, GitError> run_merge(std::string_view path, std::string_view reference) {
    auto run = run_operation(path, {"merge", "--no-edit", std::string(reference)});
    if (!run) return std::unexpected(std::move(run.error()));
    return contains(run->output, "Already up to date");
}

std::expected<void, GitError> run_rebase_onto(std::string_view path, std::string_view reference) {
    auto run = run_operation(path, {"rebase", std::string(reference)});
    if (!run) return std::unexpected(std::move(run.error()));
    return {};
}

std::expected<bool, GitError> is_merge_commit(std::string_view path, std::string_view commit) {
    auto out = run_git(path, {"rev-list", "--parents", "-n", "1", std::string(commit)});
    if (!out) return std::unexpected(std::move(out.error()));
    // The commit and at least two parents.
    return split_ascii_words(*out).size() >= 3;
}

// Git refuses to cherry-pick a merge unless told which parent to compare with, so the parents are
// counted first and "-m 1" is added for merges only.
std::expected<void, GitError> run_cherry_pick(std::string_view path, const ObjectId& commit) {
    const auto hex = object_id_hex(commit);
    auto merge = is_merge_commit(path, hex);
    if (!merge) return std::unexpected(std::move(merge.error()));
    GitArgs args{"cherry-pick"};
    if (*merge) args.insert(args.end(), {"-m", "1"});
    args.push_back(hex);
    auto run = run_operation(path, args);
    if (!run) return std::unexpected(std::move(run.error()));
    return {};
}

// Works as run_cherry_pick does, with --no-edit because a revert would otherwise open an editor
// for its message.
std::expected<void, GitError> run_revert(std::string_view path, const ObjectId& commit) {
    const auto hex = object_id_hex(commit);
    auto merge = is_merge_commit(path, hex);
    if (!merge) return std::unexpected(std::move(merge.error()));
    GitArgs args{"revert", "--no-edit"};
    if (*merge) args.insert(args.end(), {"-m", "1"});
    args.push_back(hex);
    auto run = run_operation(path, args);
    if (!run) return std::unexpected(std::move(run.error()));
    return {};
}

// Git ends each log entry with a line feed, which therefore stands at the front of the next
// record. "\nFix\0Details\n" gives the summary "Fix" and the body "Details". The piece after the
// last record has no NUL and yields nothing.
std::optional<ComparisonCommit> parse_comparison_record(std::string_view record) {
    while (record.starts_with('\n')) record.remove_prefix(1);
    const auto nul = record.find('\0');
    if (nul == std::string_view::npos) return std::nullopt;
    return ComparisonCommit{std::string(trim_unicode(record.substr(0, nul))),
                            std::string(trim_unicode(record.substr(nul + 1)))};
}

std::expected<BranchComparison, GitError> read_branch_comparison(std::string_view path,
                                                                 std::string_view source,
                                                                 std::string_view target) {
    // Full reference names keep a tag or another branch of the same short name from being picked
    // instead.
    const auto source_ref = fmt::format("refs/heads/{}", source);
    const auto target_ref = fmt::format("refs/remotes/{}", target);
    const auto range = fmt::format("{}..{}", target_ref, source_ref);

    BranchComparison result;
    // The total needs its own run, because the log below leaves out merges and stops at the limit.
    auto count = run_git(path, {"rev-list", "--count", range});
    if (!count) return std::unexpected(std::move(count.error()));
    const auto total = read_count(*count);
    if (!total) return std::unexpected(GitError::message("nombre de commits illisible"));
    result.total_commits = *total;

    auto log = run_git(
        path, {"log", "--no-merges", "--no-show-signature", "--encoding=UTF-8",
               fmt::format("-n{}", kComparisonCommitLimit), "--format=%s%x00%b%x01", range});
    if (!log) return std::unexpected(std::move(log.error()));
    std::string_view rest = *log;
    while (true) {
        const auto end = rest.find('\x01');
        if (auto commit = parse_comparison_record(rest.substr(0, end)))
            result.commits.push_back(std::move(*commit));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    // Git lists the newest first, and the limit applies to that order. Reversing afterwards keeps
    // the newest commits but shows them oldest first; --reverse is not needed.
    std::reverse(result.commits.begin(), result.commits.end());

    // Three dots compare the source with the merge base, so files changed only on the target are
    // not counted. With -z names end in NUL and are not quoted, so odd characters cannot split
    // one.
    auto diff = run_git(
        path, {"diff", "--name-only", "-z", fmt::format("{}...{}", target_ref, source_ref)});
    if (!diff) return std::unexpected(std::move(diff.error()));
    std::string_view names = *diff;
    std::size_t start = 0;
    while (start < names.size()) {
        auto end = names.find('\0', start);
        // A last name without its NUL still counts. For "a\0b\0" the ends are 1 and 3, the count
        // reaches 2, and `start` becomes 4, which stops the loop.
        if (end == std::string_view::npos) end = names.size();
        if (end > start) ++result.changed_files;
        start = end + 1;
    }
    return result;
}

}  // namespace wrenlock
