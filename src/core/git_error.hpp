#pragma once

#include <cstdint>
#include <string>

#include "core/app_error.hpp"

namespace wrenlock {

// The kind of a failed git run, in its fixed order.
enum class GitErrorKind : std::uint8_t {
    GitNotInstalled,
    NotRepository,
    UnsafeRepository,
    MissingIdentity,
    LocalChangesConflict,
    BranchNotMerged,
    AlreadyExists,
    MergeConflict,
    NothingToStash,
    AuthRequired,
    SshAuthFailed,
    UnknownHost,
    RemoteUnreachable,
    PushRejected,
    NoUpstream,
    DivergentBranches,
    OperationConflict,
    DirectoryNotEmpty,
    Cancelled,
    WorktreeDirty,
    Message,
};

struct GitError {
    GitErrorKind kind;
    std::string text;  // RemoteUnreachable and Message only

    GitError(GitErrorKind k) : kind(k) {}  // NOLINT: implicit on purpose
    GitError(GitErrorKind k, std::string t) : kind(k), text(std::move(t)) {}
    static GitError message(std::string text) { return {GitErrorKind::Message, std::move(text)}; }

    bool operator==(const GitError&) const = default;
};

AppError map_git_error(GitError error);

}  // namespace wrenlock
