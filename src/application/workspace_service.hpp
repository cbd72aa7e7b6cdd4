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
#include "domain/workspace.hpp"

namespace wrenlock {

// No file: the defaults, nothing created. A file that cannot be parsed is set aside and the
// defaults are returned. Fails with the text of a read or set-aside error.
std::expected<StoredWorkspace, std::string> load_workspace(const std::filesystem::path& path);
std::expected<void, std::string> save_workspace(const std::filesystem::path& path,
                                                const StoredWorkspace& workspace);

// The shared service of the workspace and settings commands (role `service`): where the
// workspace file and the icon store live, and the operations on them. Every load-modify-save of
// the workspace file runs under the service's lock, and no git run happens while it is held.
// The list itself lives only in the file; nothing is cached.
class WorkspaceService {
  public:
    explicit WorkspaceService(const std::filesystem::path& config_dir);
    virtual ~WorkspaceService() = default;

    const std::filesystem::path& workspace_file() const { return workspace_file_; }
    const std::filesystem::path& icons_dir() const { return icons_dir_; }

    // Load, change and save under the lock, then the lock file beside workspace.json, so that a
    // second program on the same folder (the harness, another instance) waits as another
    // thread does; `change` must not run git. `after` runs on the saved workspace before both
    // are released.
    std::expected<void, AppError> update(
        const std::function<void(StoredWorkspace&)>& change,
        const std::function<void(const StoredWorkspace&)>& after = {}) const;

    // Every listed repository inspected (probe_repositories), with its appearance and icon.
    // Reads the workspace file without the lock.
    std::expected<WorkspaceSnapshot, AppError> load_summaries() const;

    // Adds the root of the repository holding `path` to the list and answers that root.
    std::expected<std::string, AppError> store_repository_path(const std::string& path) const;
    // The summary of a listed repository.
    std::expected<RepositorySummary, AppError> listed_summary(const std::string& root) const;

    std::expected<RepositorySummary, AppError> add_existing_repository(
        const std::string& path) const;
    std::expected<RepositorySummary, AppError> create_repository(const std::string& path,
                                                                 bool allow_non_empty) const;
    std::expected<RepositorySummary, AppError> trust_repository(const std::string& path) const;
    std::expected<void, AppError> remove_repository(const std::string& path) const;
    // Stores (or, when empty, clears) the appearance of a listed path and sweeps the icon
    // store. The workspace is saved even when the path is not listed; the answer says whether
    // it was.
    std::expected<bool, AppError> store_repository_appearance(const std::string& path,
                                                              StoredAppearance appearance) const;
    std::expected<void, AppError> set_open_tabs(const std::vector<std::string>& tabs) const;

  private:
    std::filesystem::path workspace_file_;
    std::filesystem::path icons_dir_;
    mutable std::mutex lock_;
};

}  // namespace wrenlock
