/*
 * Runs git as a child process and turns the outcome into text, raw bytes or a GitError. The
 * runners build their child through with_args, which extends git_command, so they share one
 * environment and the same leading options. A spawn failure is handled first, then a pipe or wait
 * failure, and only then do the exit status and git's own text count. The classifiers search that
 * text for English phrases, which works because the child runs with LC_ALL=C. Text they keep in a
 * GitError passes through redact_url_credentials first.
 */
#include "infrastructure/git_cli.hpp"

#include <cstdlib>

#include "core/text.hpp"

namespace wrenlock {

namespace {

// Variables that would point git at another repository than the one given with -C.
constexpr const char* kRepositoryVariables[] = {
    "GIT_DIR",
    "GIT_WORK_TREE",
    "GIT_INDEX_FILE",
    "GIT_OBJECT_DIRECTORY",
    "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_COMMON_DIR",
    "GIT_NAMESPACE",
};

// Used twice on the same failure: classify_repository_error keeps it as a plain message, and
// run_git_ignoring_broken_submodules then looks for these phrases in that message to decide on its
// retry.
bool mentions_broken_submodule(std::string_view text) {
    return contains(text, ".git/modules/") || contains(text, "failed in submodule") ||
           contains(text, "gitfile does not point to a valid repository");
}

std::string trimmed(std::string_view text) {
    return std::string(trim_unicode(text));
}

// git's own text becomes a user-visible message: credentials in URLs never do.
GitError text_message(std::string_view text) {
    return GitError::message(redact_url_credentials(trimmed(text)));
}

// A pipe or wait failure: the outcome of the run is unknown, whatever git's exit said.
std::optional<GitError> io_failure(const ProcessResult& r) {
    if (r.wait_error) return GitError::message(system_error_text(r.wait_error));
    if (r.read_error) return GitError::message(system_error_text(r.read_error));
    return std::nullopt;
}

ProcessLaunch with_args(std::optional<std::string_view> path, const GitArgs& args) {
    auto child = git_command(path);
    // Git's global options must precede the subcommand, so the caller's arguments go last:
    // {"status"} with path "/r" runs git -c core.fsmonitor=false -C /r status.
    child.args.insert(child.args.end(), args.begin(), args.end());
    return child;
}

}  // namespace

ProcessLaunch git_command(std::optional<std::string_view> path) {
    ProcessLaunch child;
    child.program = "git";
    // APPIMAGE is set when the program runs from an AppImage. Loader settings meant for the
    // bundled libraries would otherwise be inherited by git and the helpers it starts.
    if (std::getenv("APPIMAGE") != nullptr) {
        child.unset_env.emplace_back("LD_LIBRARY_PATH");
        child.unset_env.emplace_back("LD_PRELOAD");
    }
    for (const char* name : kRepositoryVariables) child.unset_env.emplace_back(name);
    // LC_ALL and LANGUAGE keep the messages in the English the classifiers search for.
    // GIT_TERMINAL_PROMPT=0 turns a missing password into an error instead of a prompt,
    // GIT_EDITOR=true accepts a proposed message unedited, and GIT_OPTIONAL_LOCKS=0 stops commands
    // such as status from locking the index just to refresh it.
    child.set_env = {
        {"LC_ALL", "C"},
        {"LANGUAGE", "C"},
        {"GIT_TERMINAL_PROMPT", "0"},
        {"GIT_OPTIONAL_LOCKS", "0"},
        {"GIT_EDITOR", "true"},
        {"GIT_MERGE_AUTOEDIT", "no"},
    };
    // A setting given with -c overrides the repository's own configuration, so these runs start no
    // file system monitor hook or daemon.
    child.args = {"-c", "core.fsmonitor=false"};
    if (path) {
        child.args.emplace_back("-C");
        child.args.emplace_back(*path);
    }
    return child;
}

GitError spawn_failure(const SpawnError& error) {
    if (error.not_found) return GitErrorKind::GitNotInstalled;
    return GitError::message(error.description);
}

std::expected<std::string, GitError> run_git(std::optional<std::string_view> path,
                                             const GitArgs& args) {
    auto result = run_process(with_args(path, args));
    if (!result) return std::unexpected(spawn_failure(result.error()));
    if (auto failed = io_failure(*result)) return std::unexpected(std::move(*failed));
    // Standard error is dropped on success, so warnings don't reach the caller. Decoding replaces
    // invalid bytes; a caller that needs the exact bytes uses run_git_bounded.
    if (result->success()) return decode_utf8_lossy(result->out);
    return std::unexpected(classify_repository_error(decode_utf8_lossy(result->err)));
}

std::expected<std::string, GitError> run_git_ignoring_broken_submodules(
    std::optional<std::string_view> path, const GitArgs& args) {
    auto first = run_git(path, args);
    // Only a failure kept as a message can be a broken submodule; success and the other kinds
    // return at once.
    if (first || first.error().kind != GitErrorKind::Message ||
        !mentions_broken_submodule(first.error().text))
        return first;
    auto retry = args;
    // The option lands at the very end, so args must not finish with "--" and paths, where git
    // would read it as one more path.
    retry.emplace_back("--ignore-submodules=all");
    return run_git(path, retry);
}

std::expected<BoundedOutput, GitError> run_git_bounded(std::optional<std::string_view> path,
                                                       const GitArgs& args, std::size_t limit) {
    ProcessIo io;
    io.stdout_limit = limit;
    auto result = run_process(with_args(path, args), io);
    if (!result) return std::unexpected(spawn_failure(result.error()));
    // Past the limit the child was killed: its exit status and standard error do not matter.
    if (result->stdout_exceeded) return BoundedOutput{true, {}};
    if (auto failed = io_failure(*result)) return std::unexpected(std::move(*failed));
    if (result->success()) return BoundedOutput{false, std::move(result->out)};
    return std::unexpected(classify_repository_error(decode_utf8_lossy(result->err)));
}

std::expected<GitRunOutput, GitError> run_git_with_input(std::optional<std::string_view> path,
                                                         const GitArgs& args,
                                                         std::string_view input,
                                                         const EnvList& environment) {
    auto child = with_args(path, args);
    for (const auto& e : environment) child.set_env.push_back(e);
    ProcessIo io;
    io.stdin_data = input;
    auto result = run_process(child, io);
    if (!result) return std::unexpected(spawn_failure(result.error()));
    if (auto failed = io_failure(*result)) return std::unexpected(std::move(*failed));
    // A non-zero exit is not an error here: the caller gets success = false with the text and can
    // classify it. Only a failed spawn, pipe or wait takes the error path.
    GitRunOutput out;
    out.success = result->success();
    out.output = decode_utf8_lossy(result->err);
    // Both streams are kept because git reports merge conflicts on standard output and most other
    // failures on standard error.
    out.output += decode_utf8_lossy(result->out);
    return out;
}

GitError classify_repository_error(std::string_view text) {
    // This test must come first. Git may report a broken submodule as "not a git repository:
    // ../.git/modules/x", which the next test would turn into NotRepository, and the retry without
    // submodules would never happen.
    if (mentions_broken_submodule(text)) return text_message(text);
    if (contains(text, "not a git repository") || contains(text, "must be run in a work tree") ||
        contains(text, "cannot change to"))
        return GitErrorKind::NotRepository;
    if (contains(text, "dubious ownership")) return GitErrorKind::UnsafeRepository;
    return text_message(text);
}

// The first matching group wins, so the order of the tests is part of the result when a text holds
// phrases of several groups.
GitError classify_git_failure(std::string_view text) {
    auto any = [&](std::initializer_list<std::string_view> needles) {
        for (auto n : needles)
            if (contains(text, n)) return true;
        return false;
    };
    if (any({"Host key verification failed"})) return GitErrorKind::UnknownHost;
    if (any({"Permission denied (", "Permission denied, please try again"}))
        return GitErrorKind::SshAuthFailed;
    if (any({"could not read Username", "could not read Password", "Authentication failed",
             "terminal prompts disabled", "HTTP Basic: Access denied",
             "Invalid username or password"}))
        return GitErrorKind::AuthRequired;
    if (any({"[rejected]"})) return GitErrorKind::PushRejected;
    // The first phrase is git push's wording, the second git pull's.
    if (any({"has no upstream branch", "There is no tracking information"}))
        return GitErrorKind::NoUpstream;
    if (any({"Need to specify how to reconcile divergent", "Not possible to fast-forward"}))
        return GitErrorKind::DivergentBranches;
    if (any({"would be overwritten by", "cannot pull with rebase",
             "cannot rebase: You have unstaged",
             "cannot rebase: Your index contains uncommitted changes",
             "Please commit your changes or stash them"}))
        return GitErrorKind::LocalChangesConflict;
    if (any({"CONFLICT", "Automatic merge failed", "is now empty", "could not apply",
             "could not revert", "unmerged files", "Committing is not possible",
             "resolve your current index first", "You must edit all merge conflicts",
             "You have not concluded your"}))
        return GitErrorKind::OperationConflict;
    if (any({"already exists and is not an empty directory"}))
        return GitErrorKind::DirectoryNotEmpty;
    if (any({"Please tell me who you are", "Committer identity unknown", "empty ident name"}))
        return GitErrorKind::MissingIdentity;
    // These broad phrases come after the specific ones: ssh failures with a kind of their own
    // above also end in "Could not read from remote repository". This kind carries git's summary
    // along with it.
    if (any({"Could not resolve host", "Could not read from remote repository", "unable to access",
             "Connection refused", "Connection timed out", "does not appear to be a git repository",
             "does not exist"}))
        return GitError(GitErrorKind::RemoteUnreachable,
                        redact_url_credentials(git_failure_summary(text)));
    // text_message masks the text a second time, which changes nothing: "***@host" comes out as
    // "***@host".
    auto fallback = classify_repository_error(redact_url_credentials(text));
    // Git can fail without printing anything; the user still gets a sentence instead of an empty
    // message.
    if (fallback.kind == GitErrorKind::Message && fallback.text.empty())
        fallback.text = "Git s'est arrêté sans donner de raison";
    return fallback;
}

// Knows wordings for a missing name or email that classify_git_failure lacks, and leaves the rest
// to the repository classifier without looking for conflicts or network failures.
GitError detect_identity_error(std::string_view text) {
    if (contains(text, "Please tell me who you are") || contains(text, "empty ident name") ||
        contains(text, "unable to auto-detect email address") ||
        contains(text, "no email was given") || contains(text, "no name was given"))
        return GitErrorKind::MissingIdentity;
    return classify_repository_error(text);
}

// Keeps the lines that start with "fatal:" or "error:", so "hint: x", "fatal: a", "error: b" gives
// "fatal: a" and "error: b" on two lines. Without such a line the whole trimmed text is returned.
// Nothing is masked here; the caller does that.
std::string git_failure_summary(std::string_view text) {
    std::string out;
    bool any = false;
    for (auto line : split_output_lines(text)) {
        if (line.starts_with("fatal:") || line.starts_with("error:")) {
            if (any) out += '\n';
            out += line;
            any = true;
        }
    }
    if (!any) return trimmed(text);
    return out;
}

std::string redact_url_credentials(std::string_view text) {
    // The text is cut into words at white space, quotes, apostrophes and slashes. A word that
    // follows "://" is a URL's authority: everything up to its last '@' is user information. A
    // word elsewhere with a ':' before its last '@' is "user:password@host" as git prints a
    // host it could not reach ("unable to look up u:pw@host"); a lone "user@host" (an ssh
    // address) carries no secret and stays.
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size()) {
            const char c = text[end];
            if (c == '"' || c == '\'' || c == '/') break;
            // A copy of the index is moved past the character, and end follows only if it is not
            // white space, so the word stops just before the delimiter.
            std::size_t next = end;
            if (is_unicode_white_space(next_code_point(text, next))) break;
            end = next;
        }
        if (end == pos) {
            // A delimiter: copied as it is (a white-space code point may span several bytes).
            std::size_t next = pos;
            next_code_point(text, next);
            out.append(text.substr(pos, next - pos));
            pos = next;
            continue;
        }
        const auto word = text.substr(pos, end - pos);
        // The last '@' counts because a password may contain one: "u:p@ss@host" becomes
        // "***@host", with no part of the password left.
        const auto at = word.rfind('@');
        const bool after_scheme = pos >= 3 && text.substr(pos - 3, 3) == "://";
        if (at != std::string_view::npos &&
            (after_scheme || word.substr(0, at).find(':') != std::string_view::npos)) {
            out.append("***@");
            out.append(word.substr(at + 1));
        } else {
            out.append(word);
        }
        pos = end;
    }
    return out;
}

}  // namespace wrenlock
