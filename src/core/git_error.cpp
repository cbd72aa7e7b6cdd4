/*
 * Translates the kind of a failed git run into the program's own error. Most kinds become a bare
 * code and their text is dropped; `RemoteUnreachable` and `Message` carry the text along, the
 * latter under the general code `Git`. The error is taken by value so that its text can be moved
 * out.
 */
#include "core/git_error.hpp"

namespace wrenlock {

AppError map_git_error(GitError error) {
    using K = GitErrorKind;
    using E = ErrorCode;
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // without a mapping.
    switch (error.kind) {
        case K::GitNotInstalled:
            return E::GitNotInstalled;
        case K::NotRepository:
            return E::NotRepository;
        case K::UnsafeRepository:
            return E::UnsafeRepository;
        case K::MissingIdentity:
            return E::MissingIdentity;
        case K::LocalChangesConflict:
            return E::LocalChangesConflict;
        case K::BranchNotMerged:
            return E::BranchNotMerged;
        case K::AlreadyExists:
            return E::AlreadyExists;
        case K::MergeConflict:
            return E::MergeConflict;
        case K::NothingToStash:
            return E::NothingToStash;
        case K::AuthRequired:
            return E::AuthRequired;
        case K::SshAuthFailed:
            return E::SshAuthFailed;
        case K::UnknownHost:
            return E::UnknownHost;
        case K::RemoteUnreachable:
            return AppError(E::RemoteUnreachable, std::move(error.text));
        case K::PushRejected:
            return E::PushRejected;
        case K::NoUpstream:
            return E::NoUpstream;
        case K::DivergentBranches:
            return E::DivergentBranches;
        case K::OperationConflict:
            return E::OperationConflict;
        case K::DirectoryNotEmpty:
            return E::DirectoryNotEmpty;
        case K::Cancelled:
            return E::Cancelled;
        case K::WorktreeDirty:
            return E::WorktreeDirty;
        case K::Message:
            return AppError(E::Git, std::move(error.text));
    }
    // Reached only by a value outside the listed kinds, which is then treated like `Message`.
    return AppError(E::Git, std::move(error.text));
}

}  // namespace wrenlock
