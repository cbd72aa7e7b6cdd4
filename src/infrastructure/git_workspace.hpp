#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/app_error.hpp"
#include "core/git_error.hpp"
#include "domain/repository_probe.hpp"

namespace wrenlock {

// What the status, log and remote runs of one repository say; never fails.
RepositoryProbe read_repository_summary(const std::string& path);

// The working-tree root git reports for `path`; none when the path is in no repository.
std::expected<std::optional<std::string>, GitError> resolve_repository_root(
    const std::string& path);

// Runs `git init` in `path` and answers the new repository's root.
std::expected<std::string, GitError> init_repository(const std::string& path);

// When git refuses `path` as a repository of another owner, adds the directory git names to
// the user's global safe.directory list; nothing when git reads it already.
std::expected<void, AppError> trust_repository_directory(const std::string& path);

}  // namespace wrenlock
