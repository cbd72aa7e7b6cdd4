#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/repository_summary.hpp"
#include "core/app_error.hpp"
#include "core/git_error.hpp"
#include "domain/workspace.hpp"

namespace wrenlock {

// The shared service of the workspace and settings commands (role `service`): where the
// workspace file and the icon store live, and the lock that serialises every load-modify-save
// of the workspace file. The list itself lives only in the file; nothing is cached.
class WorkspaceService {
  public:
    explicit WorkspaceService(const std::filesystem::path& config_dir);
    virtual ~WorkspaceService() = default;

    const std::filesystem::path& workspace_file() const { return workspace_file_; }
    const std::filesystem::path& icons_dir() const { return icons_dir_; }
    std::mutex& lock() const { return lock_; }

  private:
    std::filesystem::path workspace_file_;
    std::filesystem::path icons_dir_;
    mutable std::mutex lock_;
};

// No file: the defaults, nothing created. A file that cannot be parsed is set aside and the
// defaults are returned. Fails with the text of a read or set-aside error.
std::expected<StoredWorkspace, std::string> load_workspace(const std::filesystem::path& path);
std::expected<void, std::string> save_workspace(const std::filesystem::path& path,
                                                const StoredWorkspace& workspace);

// Load, change and save under the service's lock; `change` must not run git.
std::expected<void, AppError> update_workspace(const WorkspaceService& service,
                                               const std::function<void(StoredWorkspace&)>& change);

// The working-tree root git reports for `path`; none when the path is in no repository.
std::expected<std::optional<std::string>, GitError> resolve_repository_root(
    const std::string& path);
std::expected<std::string, GitError> init_repository(const std::string& path);
std::expected<bool, std::string> is_directory_empty(const std::string& path);

std::expected<std::string, AppError> store_repository_path(const WorkspaceService& service,
                                                           const std::string& path);
std::expected<RepositorySummary, AppError> add_repository_to_workspace(
    const WorkspaceService& service, const std::string& root);

std::expected<RepositorySummary, AppError> add_existing_repository(const WorkspaceService& service,
                                                                   const std::string& path);
std::expected<RepositorySummary, AppError> create_repository(const WorkspaceService& service,
                                                             const std::string& path,
                                                             bool allow_non_empty);
std::expected<RepositorySummary, AppError> trust_repository(const WorkspaceService& service,
                                                            const std::string& path);
std::expected<void, AppError> remove_repository(const WorkspaceService& service,
                                                const std::string& path);
// Stores (or, when empty, clears) the appearance of a listed path and sweeps the icon store,
// under the lock. The workspace is saved even when the path is not listed; the answer says
// whether it was.
std::expected<bool, AppError> store_repository_appearance(const WorkspaceService& service,
                                                          const std::string& path,
                                                          StoredAppearance appearance);
std::expected<void, AppError> set_open_tabs(const WorkspaceService& service,
                                            const std::vector<std::string>& tabs);

// The directory git proposes to trust in its refusal text, unquoted; none when it names none.
std::optional<std::string> safe_directory_candidate(std::string_view git_stderr);

}  // namespace wrenlock
