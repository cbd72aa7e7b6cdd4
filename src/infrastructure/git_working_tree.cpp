/*
 * Reads the state of the work tree and index and changes it by staging, unstaging, discarding and
 * committing, with git doing nearly all of the work. Reading goes from one status run to two
 * lists, adds line counts to them and cuts them to the limit last. The path-based changes share
 * one route: literal() builds the fixed part of the command and run_in_path_batches appends the
 * paths. Nothing is cached between calls, so each answer reflects the repository at that moment.
 */
#include "infrastructure/git_working_tree.hpp"

#include <algorithm>
#include <future>

#include "core/object_id.hpp"
#include "core/text.hpp"
#include "infrastructure/history_reader.hpp"

namespace wrenlock {

namespace {

// The total has to be taken before the cut: a list three entries over the limit reports limit + 3
// and keeps the first `limit` entries.
void cap(std::vector<FileChange>& list, std::size_t& total) {
    total = list.size();
    if (list.size() > kWorkingChangesLimit) list.resize(kWorkingChangesLimit);
}

// Expects the list before cap() has cut it, since the size tells whether counting is worthwhile. A
// list of exactly the limit is still counted; one entry more and it goes without counts. Two calls
// may run at once, so each must be given its own list.
std::expected<void, GitError> count_list(std::string_view path, std::vector<FileChange>& list,
                                         bool staged) {
    if (list.empty() || list.size() > kWorkingChangesLimit) return {};
    auto counts = list_working_changes(path, staged);
    if (!counts) return std::unexpected(std::move(counts.error()));
    apply_change_counts(list, *counts);
    return {};
}

// --literal-pathspecs belongs to git itself and must precede the sub-command. With it, a file
// named "*.txt" matches only itself, not every text file. literal({"add", "-A"}) yields
// "--literal-pathspecs add -A --", ready for paths to be appended.
GitArgs literal(std::initializer_list<const char*> args) {
    GitArgs out{"--literal-pathspecs"};
    for (const char* a : args) out.emplace_back(a);
    out.emplace_back("--");
    return out;
}

}  // namespace

std::expected<WorkingChanges, GitError> read_working_changes(std::string_view path) {
    auto output = run_git_ignoring_broken_submodules(
        path, {"status", "--porcelain=v2", "-z", "--untracked-files=all", "--find-renames"});
    if (!output) return std::unexpected(std::move(output.error()));
    StatusEntries entries = parse_status_entries(*output);
    // The raw status text can be large, so its memory is released before the count runs. The
    // parsed entries must therefore not point into it.
    output->clear();
    output->shrink_to_fit();

    // The two counts are separate git runs that need nothing of each other: side by side they
    // cost the answer one run instead of two.
    auto staged_counts =
        std::async(std::launch::async, [&] { return count_list(path, entries.staged, true); });
    // The unstaged list is counted on the calling thread while the task works on the staged one.
    auto unstaged = count_list(path, entries.unstaged, false);
    // The task refers to `entries` and `path` in this frame, so it is awaited before any return.
    // If both runs fail, the staged error is the one reported.
    auto staged = staged_counts.get();
    if (!staged) return std::unexpected(std::move(staged.error()));
    if (!unstaged) return std::unexpected(std::move(unstaged.error()));

    WorkingChanges changes;
    // Cutting earlier would hide from count_list that a list was too long.
    cap(entries.staged, changes.total_staged);
    cap(entries.unstaged, changes.total_unstaged);
    changes.staged = std::move(entries.staged);
    changes.unstaged = std::move(entries.unstaged);
    return changes;
}

// The run covers all changed files, not just listed ones. --find-renames matches the status run,
// so that a renamed file is one entry on both sides. --no-ext-diff and --no-textconv keep the
// user's diff tools from altering the output.
std::expected<ChangeCounts, GitError> list_working_changes(std::string_view path, bool staged) {
    GitArgs args{"diff",       "--numstat",      "-z",         "--no-ext-diff", "--no-textconv",
                 "--no-color", "--find-renames", "--no-abbrev"};
    // Last, so that the broken-submodule retry appends its option after it.
    if (staged) args.emplace_back("--cached");
    auto output = run_git_ignoring_broken_submodules(path, args);
    if (!output) return std::unexpected(std::move(output.error()));
    return parse_change_counts(*output);
}

// The ranges are half-open: {0, 3} and {3, 5} run `base` with paths 0 to 2, then with paths 3 and
// 4.
std::expected<void, GitError> run_in_path_batches(std::string_view path, const GitArgs& base,
                                                  const std::vector<std::string>& paths) {
    for (const auto& [begin, end] : path_batches(paths)) {
        GitArgs args = base;
        args.insert(args.end(), paths.begin() + static_cast<std::ptrdiff_t>(begin),
                    paths.begin() + static_cast<std::ptrdiff_t>(end));
        if (auto r = run_git(path, args); !r) return std::unexpected(std::move(r.error()));
    }
    return {};
}

std::expected<bool, GitError> head_exists(std::string_view path) {
    auto r = run_git(path, {"rev-parse", "--verify", "--quiet", "HEAD"});
    if (r) return true;
    // --quiet makes an unresolvable HEAD fail without a word.
    if (r.error().kind == GitErrorKind::Message && r.error().text.empty()) return false;
    return std::unexpected(std::move(r.error()));
}

// Without a path, -A covers the whole work tree, deletions and untracked files included.
std::expected<void, GitError> stage_all(std::string_view path) {
    if (auto r = run_git(path, {"add", "-A"}); !r) return std::unexpected(std::move(r.error()));
    return {};
}

// -A lets a path that no longer exists on disk be staged as a deletion.
std::expected<void, GitError> stage_paths(std::string_view path,
                                          const std::vector<std::string>& paths) {
    return run_in_path_batches(path, literal({"add", "-A"}), paths);
}

// "restore --staged" copies entries from HEAD, which does not exist before the first commit. In
// that case the entries are removed from the index instead, and --cached leaves the files on disk;
// -r is needed because "." is a folder. With `all` set, `paths` is ignored.
std::expected<void, GitError> unstage_paths(std::string_view path, bool all,
                                            const std::vector<std::string>& paths) {
    auto head = head_exists(path);
    if (!head) return std::unexpected(std::move(head.error()));
    const GitArgs base =
        *head ? literal({"restore", "--staged"}) : literal({"rm", "-r", "-q", "--cached"});
    if (all) return run_in_path_batches(path, base, {"."});
    return run_in_path_batches(path, base, paths);
}

// The index is the source of the restore, so changes already staged survive. Deleted untracked
// files cannot be brought back from git.
std::expected<void, GitError> discard_paths(std::string_view path,
                                            const std::vector<std::string>& tracked,
                                            const std::vector<std::string>& untracked) {
    if (auto r = run_in_path_batches(path, literal({"restore", "--worktree"}), tracked); !r)
        return r;
    return run_in_path_batches(path, literal({"clean", "-f", "-q"}), untracked);
}

std::expected<std::optional<std::string>, GitError> read_last_commit_message(
    std::string_view path) {
    // git decides whether the folder opens, whether HEAD resolves, and to which object.
    auto head = run_git(path, {"rev-parse", "--verify", "--quiet", "HEAD"});
    if (!head) {
        // --quiet makes an unresolvable HEAD fail without a word.
        if (head.error().kind == GitErrorKind::Message && head.error().text.empty())
            return std::optional<std::string>{};
        return std::unexpected(std::move(head.error()));
    }
    // A long message costs git more to print and us more to read from its pipe than the object
    // read itself: the commit is read here unless only git can render its message.
    if (const auto id = parse_object_id(trim_unicode(*head)))
        if (auto message = read_commit_message_in_process(std::string(path), *id)) {
            // Trimmed like the answer of the log run below, so that both routes return the same
            // text.
            message->resize(trim_unicode_end(*message).size());
            return std::optional<std::string>(std::move(*message));
        }
    // Reached when the commit could not be read in process, for example when it has a replacement
    // ref, declares another encoding, or `path` is a subfolder. --no-show-signature keeps
    // signature checks out of the text even if log.showSignature is on.
    auto log =
        run_git(path, {"log", "-1", "--no-show-signature", "--encoding=UTF-8", "--format=%B"});
    if (!log) return std::unexpected(std::move(log.error()));
    return std::optional<std::string>(trim_unicode_end(*log));
}

// "-F -" reads the message from standard input, so neither its length nor a leading dash matters.
std::expected<void, GitError> commit_staged(std::string_view path, std::string_view message,
                                            bool amend) {
    GitArgs args{"commit", "-F", "-"};
    if (amend) args.emplace_back("--amend");
    auto run = run_git_with_input(path, args, message);
    if (!run) return std::unexpected(std::move(run.error()));
    if (run->success) return {};
    // git ran but refused; its output decides which error the caller sees.
    return std::unexpected(detect_identity_error(run->output));
}

}  // namespace wrenlock
