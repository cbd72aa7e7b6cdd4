#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/git_error.hpp"
#include "core/subprocess.hpp"
#include "domain/remote.hpp"
#include "infrastructure/git_cli.hpp"

namespace wrenlock {

using ProgressCallback = std::function<void(ProgressStage, std::uint8_t)>;

// What one network run needs besides its arguments.
struct RemoteRunOptions {
    const std::atomic<bool>& cancel;  // true means stop; set by another task
    ProgressCallback progress;        // called on the runner's thread only
    const CredentialsDto* credentials = nullptr;
};

// Answers only git's "get" request, from the child's own environment, so the typed values
// never reach a command line.
inline constexpr std::string_view kInlineCredentialHelper =
    "credential.helper=!f() { test \"$1\" = get && printf 'username=%s\\npassword=%s\\n' "
    "\"$ASKPASS_USERNAME\" \"$ASKPASS_PASSWORD\"; }; f";

// The child of a network run: git_command, the two protocol limits, the inline helper (and
// its two variables) when credentials are given, then `args`. git leads its own process group
// so that a cancel also stops the helpers it started.
ProcessLaunch remote_git_command(std::optional<std::string_view> path, const GitArgs& args,
                                 const CredentialsDto* credentials);

// Runs one network git command to its end, a cancel, or a failure classified from its
// output (progress lines excepted).
std::expected<void, GitError> run_remote_command(std::optional<std::string_view> path,
                                                 const GitArgs& args,
                                                 const RemoteRunOptions& options);

// The sub-commands and options of each network command.
GitArgs fetch_arguments();
GitArgs pull_arguments(PullMode mode);
GitArgs push_arguments(const PushRequestDto& request);
GitArgs clone_arguments(std::string_view url, std::string_view destination);

// The URL of `remote`, or of the remote the current branch would use when none is named;
// trimmed, possibly empty.
std::expected<std::string, GitError> read_remote_url(std::string_view path,
                                                     const std::optional<std::string>& remote);

// Hands the credentials to the credential helpers of the user's own git configuration.
std::expected<void, GitError> approve_credentials(std::string_view path, std::string_view url,
                                                  const CredentialsDto& credentials);

// Remote configuration of one repository.
std::expected<void, GitError> add_remote_git(std::string_view path, std::string_view name,
                                             std::string_view url);
std::expected<void, GitError> remove_remote_git(std::string_view path, std::string_view name);
std::expected<void, GitError> set_remote_url_git(std::string_view path, std::string_view name,
                                                 std::string_view url);

}  // namespace wrenlock
