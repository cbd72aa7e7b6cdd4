/*
 * Keeps the stored workspace and answers the commands that list, add, create and remove
 * repositories. Changes go through update, which locks, loads the file afresh, applies the change,
 * saves, and then runs an optional follow-up. Git commands and the probing of repositories run
 * outside those locks, so a slow repository does not block other changes. After adding or
 * creating, the summary is read back from the saved list rather than built from the arguments.
 */
#include "application/workspace_service.hpp"

#include "application/icon_store.hpp"
#include "core/atomic_file.hpp"
#include "core/file_system.hpp"
#include "core/text.hpp"
#include "domain/arguments.hpp"

namespace wrenlock {

namespace fs = std::filesystem;

namespace {

// Two spellings of one path: a trailing separator or a "." component makes no difference.
bool same_path(const std::string& a, const std::string& b) {
    // Splits the normalized path into its components, so "/a/b/" and "/a/./b" both give "/", "a",
    // "b". Only the text is compared: symbolic links are not followed, and upper and lower case
    // differ.
    auto parts = [](const std::string& p) {
        std::vector<std::string> out;
        for (const auto& part : fs::path(p).lexically_normal())
            if (!part.empty() && part != ".") out.push_back(part.string());
        return out;
    };
    return parts(a) == parts(b);
}

}  // namespace

WorkspaceService::WorkspaceService(const fs::path& config_dir)
    : workspace_file_(config_dir / "workspace.json"), icons_dir_(config_dir / "repository-icons") {}

// A missing file gives the defaults, and so does one that cannot be parsed, once it has been set
// aside. Any other read failure is returned, since defaults in its place would be saved over the
// stored list by the next update.
std::expected<StoredWorkspace, std::string> load_workspace(const fs::path& path) {
    auto text = read_text_file(path);
    if (!text) {
        if (text.error().not_found()) return StoredWorkspace{};
        return std::unexpected(text.error().text);
    }
    auto parsed = parse_workspace_text(*text);
    if (parsed) return std::move(*parsed);
    // If the file cannot be set aside, loading fails, so that update does not write over it.
    if (auto moved = set_aside_unreadable_file(path); !moved) return std::unexpected(moved.error());
    return StoredWorkspace{};
}

std::expected<void, std::string> save_workspace(const fs::path& path,
                                                const StoredWorkspace& workspace) {
    return write_file_atomically(path, render_workspace(workspace));
}

// `change` cannot report a failure or skip the save: the file is written even when nothing was
// altered. `after` runs only once the save has succeeded, with both locks still held, and sees the
// workspace as saved.
std::expected<void, AppError> WorkspaceService::update(
    const std::function<void(StoredWorkspace&)>& change,
    const std::function<void(const StoredWorkspace&)>& after) const {
    std::lock_guard guard(lock_);
    // Held in a named variable so that it lasts until the return, through the save and `after`.
    auto file_lock = lock_file_beside(workspace_file_);
    if (!file_lock) return std::unexpected(AppError::storage(file_lock.error()));
    // Loaded under the locks and not taken from an earlier read, so that changes saved in the
    // meantime are kept.
    auto ws = load_workspace(workspace_file_);
    if (!ws) return std::unexpected(AppError::storage(ws.error()));
    change(*ws);
    if (auto saved = save_workspace(workspace_file_, *ws); !saved)
        return std::unexpected(AppError::storage(saved.error()));
    if (after) after(*ws);
    return {};
}

// Records follow the order of the stored list. An icon file that cannot be read leaves the bytes
// empty and does not fail the load; the appearance is kept, and with it the display name.
std::expected<WorkspaceSnapshot, AppError> WorkspaceService::load_summaries() const {
    auto loaded = load_workspace(workspace_file_);
    if (!loaded) return std::unexpected(AppError::storage(loaded.error()));
    auto& ws = *loaded;
    WorkspaceSnapshot snapshot;
    for (auto& probe : probe_repositories(ws.repositories)) {
        // The probe is moved into the record first, so the lookups below use the record's path.
        RepositoryRecord record{std::move(probe), std::nullopt, std::nullopt, false};
        if (auto it = ws.appearances.find(record.probe.path); it != ws.appearances.end()) {
            record.appearance = it->second;
            if (it->second.icon)
                if (const auto* file = std::get_if<IconFileName>(&*it->second.icon))
                    if (auto icon = read_icon_file(icons_dir_, *file)) {
                        record.icon_bytes = std::move(icon->bytes);
                        record.icon_svg = icon->svg;
                    }
        }
        snapshot.records.push_back(std::move(record));
    }
    snapshot.openTabs = std::move(ws.openTabs);
    snapshot.theme = ws.theme;
    snapshot.panels = ws.panels;
    snapshot.automaticUpdates = ws.automaticUpdates;
    snapshot.notifications = ws.notifications;
    snapshot.changesGrouping = ws.changesGrouping;
    return snapshot;
}

// The root git reports is stored, not `path`: for a folder inside a repository the list gets the
// repository's own directory. An empty result without an error means there is no repository there.
std::expected<std::string, AppError> WorkspaceService::store_repository_path(
    const std::string& path) const {
    // git runs before the lock is taken.
    auto root = resolve_repository_root(path);
    if (!root) return std::unexpected(map_git_error(root.error()));
    if (!*root) return std::unexpected(AppError(ErrorCode::NotRepository));
    auto stored = update([&](StoredWorkspace& ws) { add_repository_path(ws, **root); });
    if (!stored) return std::unexpected(stored.error());
    return std::move(**root);
}

// Loads and probes the whole list to find one entry, so the cost grows with the list. `root` must
// match the stored text exactly. The entry can be absent when another caller removed it between
// the save and this read.
std::expected<RepositorySummary, AppError> WorkspaceService::listed_summary(
    const std::string& root) const {
    auto snapshot = load_summaries();
    if (!snapshot) return std::unexpected(snapshot.error());
    for (const auto& record : snapshot->records)
        if (record.probe.path == root) return repository_entry_dto(record);
    return std::unexpected(AppError::storage("le dépôt ajouté est introuvable"));
}

std::expected<RepositorySummary, AppError> WorkspaceService::add_existing_repository(
    const std::string& path) const {
    auto root = store_repository_path(path);
    if (!root) return std::unexpected(root.error());
    return listed_summary(*root);
}

std::expected<RepositorySummary, AppError> WorkspaceService::create_repository(
    const std::string& path, bool allow_non_empty) const {
    // Taking an AppError by value lets the calls below pass a bare ErrorCode, which converts on
    // the way in.
    auto fail = [](AppError e) { return std::unexpected(std::move(e)); };
    auto existing = resolve_repository_root(path);
    if (!existing) return fail(map_git_error(existing.error()));
    // Only a repository rooted at `path` itself is refused. With a root of "/work" and a path of
    // "/work/new" the creation goes on and makes a nested repository.
    if (*existing && same_path(**existing, path)) return fail(ErrorCode::AlreadyRepository);
    // Checked before init_repository, so a refused directory is left as it was.
    if (!allow_non_empty) {
        auto empty = is_directory_empty(path);
        if (!empty) return fail(AppError::git(empty.error()));
        if (!*empty) return fail(ErrorCode::DirectoryNotEmpty);
    }
    auto root = init_repository(path);
    if (!root) return fail(map_git_error(root.error()));
    // If this save fails, the new repository stays on disk without being listed; it can still be
    // added with add_existing_repository.
    auto stored = update([&](StoredWorkspace& ws) { add_repository_path(ws, *root); });
    if (!stored) return fail(stored.error());
    return listed_summary(*root);
}

std::expected<RepositorySummary, AppError> WorkspaceService::trust_repository(
    const std::string& path) const {
    // Has to come first: add_existing_repository asks git for the root, and git refuses a
    // directory whose ownership it doubts until that directory is marked as trusted.
    if (auto trusted = trust_repository_directory(path); !trusted)
        return std::unexpected(std::move(trusted.error()));
    return add_existing_repository(path);
}

// A path that is not in the list erases nothing and still succeeds. The repository's own files are
// not touched.
std::expected<void, AppError> WorkspaceService::remove_repository(const std::string& path) const {
    if (auto checked = check_repository_path(path); !checked)
        return std::unexpected(checked.error());
    // What the sweep reports does not change the outcome: the list is already saved.
    return update(
        [&](StoredWorkspace& ws) {
            // The list, the tabs and the appearance change in one save, so the file does not keep
            // a tab for a repository just removed. Icons are swept afterwards, against the saved
            // references; a failed save leaves the icon files alone.
            std::erase(ws.repositories, path);
            std::erase(ws.openTabs, path);
            remove_repository_appearance(ws, path);
        },
        [&](const StoredWorkspace& ws) {
            (void)sweep_icon_store(icons_dir_, referenced_icon_files(ws));
        });
}

// The result is what set_repository_appearance reports for the path, not whether the save worked:
// a failed save is the error. The sweep follows because a replaced icon may have left its file
// without a reference.
std::expected<bool, AppError> WorkspaceService::store_repository_appearance(
    const std::string& path, StoredAppearance appearance) const {
    bool listed = false;
    auto stored = update(
        [&](StoredWorkspace& ws) {
            // Moving `appearance` is fine because update calls this function at most once, and it
            // does so before returning, while `listed` is still in scope.
            listed = set_repository_appearance(ws, path, std::move(appearance));
        },
        [&](const StoredWorkspace& ws) {
            (void)sweep_icon_store(icons_dir_, referenced_icon_files(ws));
        });
    if (!stored) return std::unexpected(stored.error());
    return listed;
}

std::expected<void, AppError> WorkspaceService::set_open_tabs(
    const std::vector<std::string>& tabs) const {
    // One blank tab refuses the whole list before any lock is taken, so the stored tabs stay as
    // they were.
    for (const auto& tab : tabs)
        if (is_blank(tab)) return std::unexpected(AppError(ErrorCode::InvalidPath));
    return update([&](StoredWorkspace& ws) { retain_known_tabs(ws, tabs); });
}

}  // namespace wrenlock
