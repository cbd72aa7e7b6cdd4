/*
 * Answers whether a folder is a usable repository, what state it is in and where its root lies,
 * and can create one or have git accept one of another owner. Most functions go through the shared
 * git runners and turn their error kinds into a state or a result. trust_repository_directory
 * needs the raw standard error of a refused run, so it uses run_git_captured instead. Apart from
 * creating a repository and adding to the global configuration, the code only reads.
 */
#include "infrastructure/git_workspace.hpp"

#include <vector>

#include "core/file_system.hpp"
#include "core/subprocess.hpp"
#include "core/text.hpp"
#include "infrastructure/git_cli.hpp"

namespace wrenlock {

namespace {

constexpr std::string_view kEmptyRootText = "le chemin du dépôt est vide";

// A missing repository and one refused for its owner get states of their own; other failures
// become UnreadableState with a text to show.
RepositoryState failure_state(const GitError& error) {
    switch (error.kind) {
        case GitErrorKind::NotRepository:
            return MissingState{};
        case GitErrorKind::UnsafeRepository:
            return UnsafeState{};
        case GitErrorKind::GitNotInstalled:
            return UnreadableState{"Git est introuvable"};
        default:
            return UnreadableState{app_error_message(map_git_error(error))};
    }
}

// Keeps the exit status and streams of a run that failed; the error side only means that the
// process could not be run.
std::expected<ProcessResult, SpawnError> run_git_captured(std::optional<std::string_view> path,
                                                          std::vector<std::string> args) {
    auto child = git_command(path);
    child.args.insert(child.args.end(), args.begin(), args.end());
    return run_process(child);
}

}  // namespace

// The probe starts as missing, and a path that is no directory is answered without running git.
// `available` is stored only at the end, so a failure on the way leaves no half-filled state.
RepositoryProbe read_repository_summary(const std::string& path) {
    RepositoryProbe probe{path, MissingState{}};
    if (!is_directory(path)) return probe;
    auto status =
        run_git_ignoring_broken_submodules(path, {"status", "--porcelain=v2", "--branch"});
    if (!status) {
        probe.state = failure_state(status.error());
        return probe;
    }
    const auto counts = parse_status_summary(*status);
    AvailableState available;
    available.branch = counts.branch;
    available.ahead = counts.ahead;
    available.behind = counts.behind;
    available.changedFiles = counts.changedFiles;
    // On a branch without commits git log fails, which would make a new repository look
    // unreadable; lastCommit then keeps its default.
    if (!counts.unborn) {
        // The format gives the commit time in seconds, a NUL and the subject, as in "1700000000",
        // NUL, "Fix typo". A subject cannot contain a NUL, so the split is unambiguous.
        auto log = run_git(path, {"log", "-1", "--format=%ct%x00%s"});
        if (!log) {
            probe.state = failure_state(log.error());
            return probe;
        }
        available.lastCommit = parse_last_commit(*log);
    }
    // git config also fails when no key matches, so a failure here counts as having no remotes.
    // The pattern takes remote.origin.url but not remote.origin.pushurl.
    if (auto remotes = run_git(path, {"config", "--get-regexp", "^remote\\..*\\.url$"}))
        available.remotes = parse_remote_urls(*remotes);
    probe.state = std::move(available);
    return probe;
}

// An empty optional means "not in a repository" and is no error; other failures of git are passed
// on.
std::expected<std::optional<std::string>, GitError> resolve_repository_root(
    const std::string& path) {
    if (!is_directory(path)) return std::optional<std::string>{};
    auto out = run_git(path, {"rev-parse", "--show-toplevel"});
    if (!out) {
        if (out.error().kind == GitErrorKind::NotRepository) return std::optional<std::string>{};
        return std::unexpected(out.error());
    }
    const auto root = trim_unicode(*out);
    if (root.empty()) return std::unexpected(GitError::message(std::string(kEmptyRootText)));
    return std::optional<std::string>(std::string(root));
}

// Running init on an existing repository does not overwrite it. The root is then asked of git,
// whose spelling can differ from `path`, for instance behind a symbolic link.
std::expected<std::string, GitError> init_repository(const std::string& path) {
    if (auto init = run_git(path, {"init"}); !init) return std::unexpected(init.error());
    auto root = resolve_repository_root(path);
    if (!root) {
        if (root.error().kind != GitErrorKind::UnsafeRepository)
            return std::unexpected(root.error());
        // git will not read a repository of another owner; the folder itself is the root.
        if (!is_valid_utf8(path))
            return std::unexpected(GitError::message("chemin non pris en charge"));
        // Here `path` is returned without git having confirmed it, so it must meet the same rule
        // as a root reported by git.
        if (is_blank(path)) return std::unexpected(GitError::message(std::string(kEmptyRootText)));
        return path;
    }
    if (!*root) return std::unexpected(GitError(GitErrorKind::NotRepository));
    // The outer dereference opens the expected, the inner one the optional; both were checked
    // above.
    return std::move(**root);
}

// git is asked first, so a directory it already accepts is not added again. If it refuses for
// another reason, that reason is returned and the configuration stays untouched.
std::expected<void, AppError> trust_repository_directory(const std::string& path) {
    // Taking an AppError lets callers pass either a bare ErrorCode or a complete error.
    auto fail = [](AppError e) { return std::unexpected(std::move(e)); };
    if (!is_directory(path)) return fail(ErrorCode::NotRepository);
    auto probe = run_git_captured(path, {"rev-parse", "--show-toplevel"});
    if (!probe) {
        if (probe.error().not_found) return fail(ErrorCode::GitNotInstalled);
        return fail(AppError::git(probe.error().description));
    }
    if (!probe->success()) {
        const auto err = decode_utf8_lossy(probe->err);
        auto kind = classify_repository_error(err);
        if (kind.kind != GitErrorKind::UnsafeRepository)
            return fail(map_git_error(std::move(kind)));
        // Kept so that git's own words can be reported if no usable directory is found in them.
        const auto refusal = std::string(trim_unicode(err));
        auto candidate = safe_directory_candidate(err);
        // The directory goes into the user's global configuration: never a wildcard that would
        // trust every repository, and only a directory that exists.
        if (!candidate || *candidate == "*" || !is_directory(*candidate))
            return fail(AppError::git(refusal));
        // No repository is named because the global configuration is not tied to one. --add
        // appends, so directories listed earlier stay.
        auto added = run_git_captured(
            std::nullopt, {"config", "--global", "--add", "safe.directory", *candidate});
        if (!added) return fail(AppError::git(added.error().description));
        if (!added->success())
            return fail(AppError::git(std::string(trim_unicode(decode_utf8_lossy(added->err)))));
    }
    return {};
}

}  // namespace wrenlock
