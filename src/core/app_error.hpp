#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace wrenlock {

// The error of every command, in its fixed order.
enum class ErrorCode : std::uint8_t {
    GitNotInstalled,
    NotRepository,
    AlreadyRepository,
    DirectoryNotEmpty,
    UnsafeRepository,
    InvalidPath,
    UnknownBranch,
    InvalidCommit,
    MissingIdentity,
    InvalidIdentity,
    EmptyMessage,
    EmptySelection,
    StaleDiff,
    InvalidName,
    LocalChangesConflict,
    BranchNotMerged,
    AlreadyExists,
    MergeConflict,
    NothingToStash,
    StaleStash,
    InvalidRemoteUrl,
    AuthRequired,
    SshAuthFailed,
    UnknownHost,
    RemoteUnreachable,
    PushRejected,
    NoUpstream,
    DivergentBranches,
    OperationConflict,
    Cancelled,
    StaleHistory,
    InvalidRebasePlan,
    RebaseOverMerge,
    WorktreeDirty,
    InvalidPattern,
    InvalidSite,
    InvalidAccount,
    InvalidReference,
    NotConnected,
    Unauthorized,
    OauthUnavailable,
    AuthorizationDenied,
    AuthorizationExpired,
    CallbackUnavailable,
    NoJiraSite,
    Forbidden,
    NotFound,
    ServiceUnreachable,
    RateLimited,
    InvalidDisplayName,
    UnsupportedImage,
    ImageTooLarge,
    Service,
    Git,
    Storage,
};

inline constexpr std::size_t kErrorCodeCount = 55;

// True for the five variants whose message is a text of their own.
bool carries_text(ErrorCode code);

// The camelCase code sent to the front end.
std::string_view error_code_text(ErrorCode code);

struct AppError {
    ErrorCode code;
    std::string text;  // only meaningful when carries_text(code)

    AppError(ErrorCode c) : code(c) {}  // NOLINT: implicit on purpose, `return ErrorCode::X;`
    AppError(ErrorCode c, std::string t) : code(c), text(std::move(t)) {}

    static AppError git(std::string text) { return {ErrorCode::Git, std::move(text)}; }
    static AppError storage(std::string text) { return {ErrorCode::Storage, std::move(text)}; }
    static AppError service(std::string text) { return {ErrorCode::Service, std::move(text)}; }
    // A variant answered with a message of its own in place of its fixed one, for the few
    // failures whose CommandError is built directly.
    static AppError with_message(ErrorCode c, std::string message) {
        AppError e(c, std::move(message));
        e.own_message = true;
        return e;
    }

    bool own_message = false;

    bool operator==(const AppError&) const = default;
};

std::string app_error_message(const AppError& error);

struct CommandError {
    std::string code;
    std::string message;
    bool operator==(const CommandError&) const = default;
};

CommandError into_command_error(AppError error);
nlohmann::ordered_json serialize_command_error(const CommandError& error);

}  // namespace wrenlock
