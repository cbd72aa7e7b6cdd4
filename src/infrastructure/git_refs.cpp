/*
 * Lists a repository's branches, remotes, tags and stashes, and runs the commands that change
 * them. Listing takes four read-only git runs, then hands their lines to parsers. The changing
 * functions build an argument list and go through run_ref_command, where classify_ref_failure
 * turns git's message into an error kind. Names are passed on as given, so callers have to check
 * them first.
 */
#include "infrastructure/git_refs.hpp"

#include <fmt/format.h>

#include <string>

#include "core/text.hpp"
#include "infrastructure/git_cli.hpp"

namespace wrenlock {

namespace {

// One mutating git run of these commands: empty input unless given, failures by the
// reference classifier.
std::expected<GitRunOutput, GitError> run_ref_command(std::string_view path, const GitArgs& args,
                                                      std::string_view input = {}) {
    auto run = run_git_with_input(path, args, input);
    if (!run) return std::unexpected(std::move(run.error()));
    if (!run->success) return std::unexpected(classify_ref_failure(run->output));
    return run;
}

// For commands whose output does not matter once they succeed; save_stash needs the output and
// calls run_ref_command itself.
std::expected<void, GitError> run_ref_change(std::string_view path, const GitArgs& args,
                                             std::string_view input = {}) {
    auto run = run_ref_command(path, args, input);
    if (!run) return std::unexpected(std::move(run.error()));
    return {};
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (auto n : needles)
        if (contains(text, n)) return true;
    return false;
}

}  // namespace

// All four runs finish before anything is parsed, and one failure fails the whole listing, so a
// caller never gets a partial one. They are separate runs, so a change made between them can show
// in one part and not in another.
std::expected<RepositoryRefs, GitError> list_repository_refs(std::string_view path) {
    // Reference names can hold neither NUL nor line feeds, so NUL can part the fields and a line
    // feed the records. for-each-ref writes NUL as %00, while the log formats write it as %x00.
    auto branches = run_git(
        path, {"for-each-ref",
               "--format=%(refname)%00%(objectname)%00%(symref)%00%(upstream:short)%00%(upstream:"
               "track,nobracket)%00%(HEAD)",
               "refs/heads", "refs/remotes"});
    if (!branches) return std::unexpected(std::move(branches.error()));
    auto remote_names = run_git(path, {"remote"});
    if (!remote_names) return std::unexpected(std::move(remote_names.error()));
    // strip=2 turns "refs/tags/v" into "v". The last field is the object an annotated tag points
    // to, and is empty for a lightweight tag.
    auto tags = run_git(
        path, {"for-each-ref", "--sort=-creatordate",
               "--format=%(refname:strip=2)%00%(objectname)%00%(*objectname)", "refs/tags"});
    if (!tags) return std::unexpected(std::move(tags.error()));
    auto stashes = run_git(path, {"stash", "list", "--no-show-signature", "--encoding=UTF-8",
                                  "--format=%H%x00%ct%x00%gs"});
    if (!stashes) return std::unexpected(std::move(stashes.error()));

    RepositoryRefs refs;
    BranchLines lines;
    // One pass over the lines fills both the local and the remote lists in `lines`, which are then
    // moved out separately.
    for (auto line : split_output_lines(*branches)) parse_branch_line(line, lines);
    refs.local = std::move(lines.local);

    // A remote's name may contain a slash, so the part before the first slash of a branch does not
    // reliably name its remote. The grouping therefore gets git's own list of names.
    std::vector<std::string> remotes;
    for (auto line : split_output_lines(*remote_names)) remotes.emplace_back(line);
    refs.remotes = group_remote_branches(remotes, std::move(lines.remote));

    for (auto line : split_output_lines(*tags))
        if (auto tag = parse_tag_line(line)) refs.tags.push_back(std::move(*tag));

    // The number goes up even for a line that does not parse, so it stays the N of stash@{N}. If
    // the second of three lines is unreadable, the entries are numbered 0 and 2.
    std::uint32_t number = 0;
    for (auto line : split_output_lines(*stashes)) {
        if (auto entry = parse_stash_line(number, line)) refs.stashes.push_back(std::move(*entry));
        ++number;
    }
    return refs;
}

// The first match wins, so a text that fits several cases gets the earliest kind. The phrases are
// git's English wording, and text with none of them goes on to classify_repository_error.
GitError classify_ref_failure(std::string_view text) {
    if (contains(text, "would be overwritten by")) return GitErrorKind::LocalChangesConflict;
    if (contains(text, "not fully merged")) return GitErrorKind::BranchNotMerged;
    if (contains(text, "already exists")) return GitErrorKind::AlreadyExists;
    if (contains_any(text, {"CONFLICT", "Merge conflict"})) return GitErrorKind::MergeConflict;
    if (contains_any(text, {"Please tell me who you are", "empty ident name",
                            "unable to auto-detect email address"}))
        return GitErrorKind::MissingIdentity;
    return classify_repository_error(text);
}

std::expected<void, GitError> create_branch_at(std::string_view path, std::string_view name,
                                               const ObjectId& start, bool switch_to) {
    // Never tracking: a branch made from a commit id has no upstream to follow.
    if (switch_to)
        return run_ref_change(
            path, {"switch", "--no-guess", "-c", std::string(name), object_id_hex(start)});
    // Creates the branch without touching HEAD or the work tree, unlike the switch above.
    return run_ref_change(path, {"branch", "--no-track", std::string(name), object_id_hex(start)});
}

std::expected<void, GitError> switch_to_branch(std::string_view path, std::string_view name) {
    // "--no-guess": a remote branch of the same name must not silently become a local one.
    return run_ref_change(path, {"switch", "--no-guess", std::string(name)});
}

// For "origin/topic" git creates a local "topic" that follows it and switches there. It fails if
// "topic" already exists.
std::expected<void, GitError> switch_to_tracking_branch(std::string_view path,
                                                        std::string_view remote_branch) {
    return run_ref_change(path, {"switch", "--track", std::string(remote_branch)});
}

// With -m git refuses a new name that is taken, which comes back as AlreadyExists; -M would
// overwrite that branch.
std::expected<void, GitError> rename_local_branch(std::string_view path, std::string_view name,
                                                  std::string_view new_name) {
    return run_ref_change(path, {"branch", "-m", std::string(name), std::string(new_name)});
}

// With -d git refuses to drop a branch whose commits are not merged, reported as BranchNotMerged,
// so that the caller can ask again with `force`. -D deletes it regardless.
std::expected<void, GitError> delete_local_branch(std::string_view path, std::string_view name,
                                                  bool force) {
    return run_ref_change(path, {"branch", force ? "-D" : "-d", std::string(name)});
}

// A message of white space alone counts as none and makes a lightweight tag. Otherwise the tag is
// annotated, which needs a user identity and can thus fail with MissingIdentity.
std::expected<void, GitError> create_tag_at(std::string_view path, std::string_view name,
                                            const ObjectId& target, std::string_view message) {
    const auto text = trim_unicode(message);
    if (text.empty())
        return run_ref_change(path, {"tag", std::string(name), object_id_hex(target)});
    // The message goes through standard input so that no text of the user's becomes an argument.
    // git tag's default clean-up would drop every line starting with "#" ("#42 fixed"), as if it
    // had come from an editor; keep the text as given, as a commit from a file does.
    return run_ref_change(
        path,
        {"tag", "-a", "--cleanup=whitespace", "-F", "-", std::string(name), object_id_hex(target)},
        text);
}

std::expected<void, GitError> delete_tag_reference(std::string_view path, std::string_view name) {
    return run_ref_change(path, {"tag", "-d", std::string(name)});
}

std::expected<void, GitError> save_stash(std::string_view path, std::string_view message,
                                         bool include_untracked) {
    GitArgs args{"stash", "push"};
    if (include_untracked) args.emplace_back("--include-untracked");
    const auto text = trim_unicode(message);
    // Without -m git writes its own description. The text follows -m as a separate argument, so a
    // leading dash is still read as part of the message.
    if (!text.empty()) {
        args.emplace_back("-m");
        args.emplace_back(text);
    }
    auto run = run_ref_command(path, args);
    if (!run) return std::unexpected(std::move(run.error()));
    // Git exits with success when there is nothing to stash, so only its output tells that no
    // entry was made.
    if (contains(run->output, "No local changes to save"))
        return std::unexpected(GitError(GitErrorKind::NothingToStash));
    return {};
}

// Doubled braces print as single ones in fmt, so index 2 gives "stash@{2}". Indices shift when an
// entry is added or removed, so `index` must come from a current listing.
std::expected<void, GitError> run_stash_action(std::string_view path, std::uint32_t index,
                                               StashAction action) {
    return run_ref_change(path, {"stash", std::string(stash_action_name(action)),
                                 fmt::format("stash@{{{}}}", index)});
}

}  // namespace wrenlock
