/*
 * Bodies of the commands that act on the global Git identity, the staged and unstaged files,
 * commits and the repository watch. Each one passes its arguments to a Git or watcher function and
 * turns the std::expected that comes back into a CommandOutcome: a JSON value on success, an
 * AppError made by map_git_error on a Git failure. Nothing is kept here between calls; the one
 * shared object used is the RepositoryWatcher, reached through the Call.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_bodies.hpp"
#include "core/text.hpp"
#include "domain/commit_message.hpp"
#include "domain/identity.hpp"
#include "domain/working_tree.hpp"
#include "infrastructure/git_identity.hpp"
#include "infrastructure/git_working_tree.hpp"
#include "infrastructure/repository_watcher.hpp"

namespace wrenlock {

namespace {

using Paths = std::vector<std::string>;

// Takes the error by value so that it can be moved into map_git_error; a caller holding a const
// result hands in a copy.
std::unexpected<AppError> git_failure(GitError error) {
    return std::unexpected(map_git_error(std::move(error)));
}

// For calls whose success carries nothing to show: the value of T is dropped and the page gets
// null.
template <class T>
CommandOutcome null_or_failure(const std::expected<T, GitError>& result) {
    if (!result) return git_failure(result.error());
    return Json(nullptr);
}

}  // namespace

CommandOutcome git_status_command(const Call&) {
    Json out = Json::object();
    // A missing version is an answer, not an error: the page gets available false and a null
    // version, with both keys present either way.
    if (auto version = read_git_version()) {
        out["available"] = true;
        out["version"] = *version;
    } else {
        out["available"] = false;
        out["version"] = nullptr;
    }
    return out;
}

CommandOutcome get_identity_command(const Call&) {
    auto name = read_global_config(kUserNameKey);
    // The first failing read decides the error; the e-mail is not read after the name has failed.
    if (!name) return git_failure(name.error());
    auto email = read_global_config(kUserEmailKey);
    if (!email) return git_failure(email.error());
    return Json(Identity{std::move(*name), std::move(*email)});
}

CommandOutcome set_identity_command(const Call&, const std::string& name_text,
                                    const std::string& email_text) {
    // The trimmed copies are what gets checked, written and sent back, so the page sees the stored
    // form.
    const std::string name(trim_unicode(name_text));
    const std::string email(trim_unicode(email_text));
    // Both values are checked before the first write, so a bad e-mail cannot leave a new name
    // behind.
    if (!validate_identity(name) || !validate_identity(email)) {
        return std::unexpected(AppError{ErrorCode::InvalidIdentity});
    }
    // The header has no increment because next_code_point moves pos on. White space inside the
    // address is refused: "ann @x.org" fails here.
    for (std::size_t pos = 0; pos < email.size();) {
        if (is_unicode_white_space(next_code_point(email, pos))) {
            return std::unexpected(AppError{ErrorCode::InvalidIdentity});
        }
    }
    // The name is written first; when the e-mail then fails, the name stays written.
    if (auto r = write_global_config(kUserNameKey, name); !r) return git_failure(r.error());
    if (auto r = write_global_config(kUserEmailKey, email); !r) return git_failure(r.error());
    return Json(Identity{name, email});
}

CommandOutcome last_commit_message_command(const Call&, const std::string& path) {
    auto message = read_last_commit_message(path);
    if (!message) return git_failure(message.error());
    // Two levels: the outer result holds a Git failure, the inner one is empty when there is no
    // message, which answers null.
    if (!*message) return Json(nullptr);
    // A message can be megabytes long: moved into the value, which the page's channel hands over
    // as the string itself, unescaped.
    return Json(std::move(**message));
}

CommandOutcome create_commit_command(const Call&, const std::string& path,
                                     const std::string& subject, const std::string& body,
                                     bool amend) {
    // The row's message check refused an empty one.
    const auto message = compose_commit_message(subject, body).value_or(std::string());
    return null_or_failure(commit_staged(path, message, amend));
}

CommandOutcome working_changes_command(const Call&, const std::string& path) {
    auto changes = read_working_changes(path);
    if (!changes) return git_failure(changes.error());
    return Json(*changes);
}

// The all flag wins: when it is set, files.paths is not looked at.
CommandOutcome stage_files_command(const Call&, const std::string& path,
                                   const FileSelectionDto& files) {
    if (files.all) return null_or_failure(stage_all(path));
    return null_or_failure(stage_paths(path, files.paths));
}

// Unlike staging, the flag and the paths go together to a single function, which chooses between
// them.
CommandOutcome unstage_files_command(const Call&, const std::string& path,
                                     const FileSelectionDto& files) {
    return null_or_failure(unstage_paths(path, files.all, files.paths));
}

CommandOutcome discard_files_command(const Call&, const std::string& path, const Paths& tracked,
                                     const Paths& untracked) {
    return null_or_failure(discard_paths(path, tracked, untracked));
}

// The answer is null whatever watch returns, and an absent path is passed on as it is.
CommandOutcome watch_repository_command(const Call& call, const std::optional<std::string>& path) {
    // Failures went to standard error; the front end is not told.
    (void)call.service<RepositoryWatcher>().watch(path);
    return Json(nullptr);
}

}  // namespace wrenlock
