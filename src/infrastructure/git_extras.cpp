/*
 * Runs the git commands behind LFS patterns, worktrees and submodules, and hands their output to
 * parsers or reduces it to success or failure. Some failures are recognised by git's wording and
 * turned into specific errors; the others pass through. Tracking a pattern needs a fixed order:
 * the .gitattributes check, the LFS filter, then git-lfs itself. Nothing is cached, so each read
 * reflects the repository at that moment.
 */
#include "infrastructure/git_extras.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/text.hpp"

namespace wrenlock {

namespace fs = std::filesystem;

namespace {

// Drops the output of a command whose success is all that matters and keeps its error.
std::expected<void, GitError> done(std::expected<std::string, GitError> run) {
    if (!run) return std::unexpected(std::move(run.error()));
    return {};
}

// A symbolic link to a device or a pipe would never end the read.
std::string read_regular_file(const fs::path& file) {
    std::error_code ec;
    // This check follows links, so a link to a regular file is read, unlike in
    // check_attributes_file. Every failure here gives an empty string, which callers cannot tell
    // from an empty file.
    if (!fs::is_regular_file(file, ec) || ec) return {};
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in) return {};
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad()) return {};
        return text;
    } catch (const std::exception&) {
        return {};
    }
}

// The file git-lfs would change must be a regular file of the repository when it exists.
std::expected<void, GitError> check_attributes_file(std::string_view path) {
    const auto file = fs::path(path) / ".gitattributes";
    struct stat st;
    // lstat looks at the entry itself, so a link is refused even when its target is a regular file
    // or does not exist. Only a missing entry passes without a type check, as git-lfs may then
    // create the file.
    if (::lstat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(GitError::message(os_error_text(errno)));
    }
    if (!S_ISREG(st.st_mode))
        return std::unexpected(GitError::message(std::string(kAttributesNotRegularText)));
    return {};
}

}  // namespace

std::expected<void, GitError> run_lfs(std::string_view path,
                                      const std::array<std::string, 4>& args) {
    auto run = run_git(path, GitArgs(args.begin(), args.end()));
    // git treats "lfs" as an unknown sub-command when the extension is absent. Other errors keep
    // git's own text.
    if (!run && run.error().kind == GitErrorKind::Message &&
        contains(run.error().text, "not a git command"))
        return std::unexpected(GitError::message(std::string(kLfsMissingText)));
    return done(std::move(run));
}

std::expected<void, GitError> ensure_lfs_filter(std::string_view path) {
    // A lookup of an unset key fails, and any failure leads to the installation. --local limits it
    // to this repository's configuration, and --skip-repo leaves the hooks alone.
    if (run_git(path, {"config", "--get", "filter.lfs.clean"})) return {};
    return run_lfs(path, {"lfs", "install", "--local", "--skip-repo"});
}

std::expected<void, GitError> run_lfs_track(std::string_view path, std::string_view pattern) {
    // Comes first so that a refusal leaves the configuration untouched as well.
    if (auto checked = check_attributes_file(path); !checked) return checked;
    if (auto filter = ensure_lfs_filter(path); !filter) return filter;
    // The "--" keeps a pattern that starts with a dash from being read as an option.
    return run_lfs(path, {"lfs", "track", "--", std::string(pattern)});
}

// Removing a pattern does not need the filter, so none is installed here.
std::expected<void, GitError> run_lfs_untrack(std::string_view path, std::string_view pattern) {
    if (auto checked = check_attributes_file(path); !checked) return checked;
    return run_lfs(path, {"lfs", "untrack", "--", std::string(pattern)});
}

LfsStatus read_lfs_status(std::string_view path) {
    auto text = read_regular_file(fs::path(path) / ".gitattributes");
    // Text that is not UTF-8 is treated as having no patterns, which also skips the git-lfs query
    // below.
    if (!is_valid_utf8(text)) text.clear();
    LfsStatus status;
    status.patterns = read_lfs_patterns(text);
    // Without patterns `installed` keeps its initial value, so it says nothing about the machine
    // in that case.
    if (!status.patterns.empty())
        status.installed = run_git(std::nullopt, {"lfs", "version"}).has_value();
    return status;
}

GitArgs lfs_pull_arguments() {
    return {"lfs", "pull"};
}

// The path comes after "--" and is matched literally, so "lib[1]" names only that folder.
// --progress asks for progress lines even when the output is not a terminal.
GitArgs submodule_update_arguments(std::string_view submodule) {
    return {"--literal-pathspecs", "submodule",  "update", "--init",
            "--recursive",         "--progress", "--",     std::string(submodule)};
}

std::expected<std::vector<WorktreeEntry>, GitError> list_worktrees(std::string_view path) {
    auto out = run_git(path, {"worktree", "list", "--porcelain"});
    if (!out) return std::unexpected(std::move(out.error()));
    return parse_worktree_list(*out, path);
}

std::expected<void, AppError> add_worktree_git(std::string_view path, std::string_view target,
                                               std::string_view branch, bool create_branch) {
    // The branch changes place: with -b it names the branch to create and precedes the folder, as
    // in "-b topic -- ../copy"; otherwise it is what to check out and follows the folder, as in
    // "-- ../copy topic".
    const GitArgs args =
        create_branch
            ? GitArgs{"worktree", "add", "-b", std::string(branch), "--", std::string(target)}
            : GitArgs{"worktree", "add", "--", std::string(target), std::string(branch)};
    auto run = run_git(path, args);
    if (run) return {};
    // The folder, or the branch to create, is already there.
    if (run.error().kind == GitErrorKind::Message && contains(run.error().text, "already exists"))
        return std::unexpected(AppError(ErrorCode::AlreadyExists));
    return std::unexpected(map_git_error(std::move(run.error())));
}

std::expected<void, GitError> remove_worktree_git(std::string_view path, std::string_view target,
                                                  bool force) {
    GitArgs args{"worktree", "remove"};
    if (force) args.emplace_back("--force");
    args.emplace_back("--");
    args.emplace_back(target);
    auto run = run_git(path, args);
    // Without --force git refuses to remove a worktree with local changes. The separate kind lets
    // a caller tell this from other failures.
    if (!run && run.error().kind == GitErrorKind::Message &&
        contains(run.error().text, "contains modified or untracked files"))
        return std::unexpected(GitError(GitErrorKind::WorktreeDirty));
    return done(std::move(run));
}

std::expected<std::vector<SubmoduleEntry>, GitError> list_submodules(std::string_view path) {
    std::error_code ec;
    const auto status = fs::status(fs::path(path) / ".gitmodules", ec);
    // A missing .gitmodules, or one whose status cannot be read, gives an empty list rather than
    // an error.
    if (ec || !fs::exists(status)) return std::vector<SubmoduleEntry>{};
    auto out = run_git(path, {"submodule", "status"});
    if (!out) return std::unexpected(std::move(out.error()));
    return parse_submodule_status(*out);
}

}  // namespace wrenlock
