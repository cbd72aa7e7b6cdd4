#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/git_error.hpp"
#include "core/subprocess.hpp"

namespace wrenlock {

using GitArgs = std::vector<std::string>;
using EnvList = std::vector<std::pair<std::string, std::string>>;

// The child description every git run starts from: the fixed environment, "-c
// core.fsmonitor=false", then "-C path" when a path is given. Callers append their arguments.
ProcessLaunch git_command(std::optional<std::string_view> path);

// Turns a spawn failure into the runner's error.
GitError spawn_failure(const SpawnError& error);

std::expected<std::string, GitError> run_git(std::optional<std::string_view> path,
                                             const GitArgs& args);

// As run_git; a broken-submodule failure is retried once with "--ignore-submodules=all".
std::expected<std::string, GitError> run_git_ignoring_broken_submodules(
    std::optional<std::string_view> path, const GitArgs& args);

struct BoundedOutput {
    bool too_large = false;
    std::string bytes;  // raw standard output when complete
};

std::expected<BoundedOutput, GitError> run_git_bounded(std::optional<std::string_view> path,
                                                       const GitArgs& args, std::size_t limit);

struct GitRunOutput {
    bool success = false;
    std::string output;  // standard error, then standard output, decoded with replacement
};

std::expected<GitRunOutput, GitError> run_git_with_input(std::optional<std::string_view> path,
                                                         const GitArgs& args,
                                                         std::string_view input,
                                                         const EnvList& environment = {});

// Failure classifiers over git's English text.
GitError classify_repository_error(std::string_view text);
GitError classify_git_failure(std::string_view text);
GitError detect_identity_error(std::string_view text);
std::string git_failure_summary(std::string_view text);
// Masks user information with "***@": in every URL (after "://", up to the last '@' before the
// next white space, quote, apostrophe or slash), and in every such word that holds
// "user:password@host" without a scheme, as git prints unreachable hosts.
std::string redact_url_credentials(std::string_view text);

inline constexpr std::size_t kDiffLimit = 1048576;
inline constexpr std::size_t kFullDiffLimit = 67108864;
inline constexpr std::size_t kBlameLimit = 67108864;

}  // namespace wrenlock
