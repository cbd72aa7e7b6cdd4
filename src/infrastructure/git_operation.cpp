/*
 * Tells which git operation a repository is in the middle of, and aborts, continues or skips it.
 * The state is read afresh from git's marker files each time and never stored. A step that
 * succeeds also tries to remove the interactive rebase's scratch folder, which goes only when no
 * operation is left in progress. The history code uses the same detection and folder functions
 * before it starts a rebase.
 */
#include "infrastructure/git_operation.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/text.hpp"
#include "domain/history_ops.hpp"
#include "infrastructure/git_cli.hpp"

namespace wrenlock {

namespace {

// An empty list means there is no command to run, and callers test for that before starting git.
GitArgs abort_args(OperationKind kind) {
    switch (kind) {
        case OperationKind::Merge:
            return {"merge", "--abort"};
        case OperationKind::Rebase:
            return {"rebase", "--abort"};
        case OperationKind::CherryPick:
            return {"cherry-pick", "--abort"};
        case OperationKind::Revert:
            return {"revert", "--abort"};
        case OperationKind::None:
            break;
    }
    return {};
}

GitArgs continue_args(OperationKind kind) {
    switch (kind) {
        case OperationKind::Merge:
            // A merge is concluded by committing, and --no-edit takes the message git has already
            // prepared.
            return {"commit", "--no-edit"};
        case OperationKind::Rebase:
            return {"rebase", "--continue"};
        case OperationKind::CherryPick:
            return {"cherry-pick", "--continue"};
        case OperationKind::Revert:
            return {"revert", "--continue"};
        case OperationKind::None:
            break;
    }
    return {};
}

// A merge has no skip.
GitArgs skip_args(OperationKind kind) {
    switch (kind) {
        case OperationKind::Rebase:
            return {"rebase", "--skip"};
        case OperationKind::CherryPick:
            return {"cherry-pick", "--skip"};
        case OperationKind::Revert:
            return {"revert", "--skip"};
        case OperationKind::Merge:
        case OperationKind::None:
            break;
    }
    return {};
}

// An empty list is a success without a git run. On failure the scratch folder is left alone, since
// the operation may have stopped again on a conflict.
std::expected<void, GitError> run_step(std::string_view repository, const GitArgs& args) {
    if (args.empty()) return {};
    auto run = run_git_with_input(repository, args, "");
    if (!run) return std::unexpected(run.error());
    if (!run->success) return std::unexpected(classify_git_failure(run->output));
    // Success does not prove that the operation is over, so this call looks at the state again
    // before it removes anything.
    remove_rebase_scratch(repository);
    return {};
}

}  // namespace

// Asking git for the path, instead of appending to ".git", also works in linked work trees, where
// these files live elsewhere.
std::expected<bool, GitError> git_path_exists(std::string_view repository, std::string_view name) {
    auto out = run_git(repository, {"rev-parse", "--git-path", std::string(name)});
    if (!out) return std::unexpected(out.error());
    // Git may answer relative to the repository or with an absolute path. Joining handles both,
    // because an absolute right-hand side replaces the left.
    const auto joined =
        std::filesystem::path(repository) / std::filesystem::path(trim_unicode(*out));
    struct stat st {};
    // Any failure of stat, not only a missing file, reads as "does not exist".
    return ::stat(joined.c_str(), &st) == 0;
}

// The first marker found wins, so the order matters: a rebase stopped on a conflict can leave
// CHERRY_PICK_HEAD too, and must still be reported as a rebase. With nothing in progress this
// costs five git runs.
std::expected<OperationKind, GitError> detect_operation_state(std::string_view repository) {
    static constexpr std::pair<std::string_view, OperationKind> kMarkers[] = {
        {"rebase-merge", OperationKind::Rebase}, {"rebase-apply", OperationKind::Rebase},
        {"MERGE_HEAD", OperationKind::Merge},    {"CHERRY_PICK_HEAD", OperationKind::CherryPick},
        {"REVERT_HEAD", OperationKind::Revert},
    };
    for (const auto& [name, kind] : kMarkers) {
        auto exists = git_path_exists(repository, name);
        if (!exists) return std::unexpected(exists.error());
        if (*exists) return kind;
    }
    return OperationKind::None;
}

// The scratch folder goes only after git has aborted; if the abort fails, the rebase may still
// need it.
std::expected<void, GitError> abort_operation_git(std::string_view repository, OperationKind kind) {
    const auto args = abort_args(kind);
    if (args.empty()) return {};
    if (auto r = run_git(repository, args); !r) return std::unexpected(r.error());
    remove_rebase_scratch(repository);
    return {};
}

std::expected<void, GitError> continue_operation_git(std::string_view repository,
                                                     OperationKind kind) {
    return run_step(repository, continue_args(kind));
}

std::expected<void, GitError> skip_operation_git(std::string_view repository, OperationKind kind) {
    return run_step(repository, skip_args(kind));
}

// Both the writer and the remover of the folder get its path here, so they agree on the place.
std::expected<std::filesystem::path, GitError> rebase_scratch_folder(std::string_view path) {
    auto out = run_git(path, {"rev-parse", "--git-path", std::string(kRebaseScratchName)});
    if (!out) return std::unexpected(out.error());
    const std::filesystem::path answer(trim_unicode(*out));
    // Anything but the folder asked for (an empty or odd answer) would aim the removal and the
    // writes below elsewhere.
    if (answer.empty() || answer.filename() != std::filesystem::path(kRebaseScratchName))
        return std::unexpected(GitError::message("Git s'est arrêté sans donner de raison"));
    std::error_code ec;
    // A relative answer is taken from `path`, and the result is then made absolute against the
    // working directory. The folder need not exist yet.
    auto folder = std::filesystem::absolute(std::filesystem::path(path) / answer, ec);
    if (ec) return std::unexpected(GitError::message(ec.message()));
    return folder;
}

void remove_scratch_folder(const std::filesystem::path& folder) {
    // An odd answer from git must never make this remove the repository or anything else.
    if (folder.empty() || folder.filename() != std::filesystem::path(kRebaseScratchName)) return;
    std::error_code ec;
    std::filesystem::remove_all(folder,
                                ec);  // removes a symbolic link itself, never what it points to
}

// A state that cannot be read is treated like an operation in progress: the folder stays, because
// deleting files a stopped rebase needs is worse than leaving some behind.
void remove_rebase_scratch(std::string_view repository) {
    auto state = detect_operation_state(repository);
    if (!state || *state != OperationKind::None) return;
    auto folder = rebase_scratch_folder(repository);
    if (!folder) return;
    remove_scratch_folder(*folder);
}

}  // namespace wrenlock
