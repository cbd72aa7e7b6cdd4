#include "application/workspace_service.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "application/icon_store.hpp"
#include "core/atomic_file.hpp"
#include "core/subprocess.hpp"
#include "core/text.hpp"
#include "domain/arguments.hpp"
#include "infrastructure/git_cli.hpp"

namespace wrenlock {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEmptyRootText = "le chemin du dépôt est vide";
constexpr std::string_view kSafeDirectoryPhrase = "git config --global --add safe.directory ";

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Two spellings of one path: a trailing separator or a "." component makes no difference.
bool same_path(const std::string& a, const std::string& b) {
    auto parts = [](const std::string& p) {
        std::vector<std::string> out;
        for (const auto& part : fs::path(p).lexically_normal())
            if (!part.empty() && part != ".") out.push_back(part.string());
        return out;
    };
    return parts(a) == parts(b);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const auto at = text.find(from, pos);
        if (at == std::string_view::npos) break;
        out.append(text.substr(pos, at - pos));
        out.append(to);
        pos = at + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::expected<ProcessResult, SpawnError> run_git_captured(std::optional<std::string_view> path,
                                                          std::vector<std::string> args) {
    auto child = git_command(path);
    child.args.insert(child.args.end(), args.begin(), args.end());
    return run_process(child);
}

}  // namespace

WorkspaceService::WorkspaceService(const fs::path& config_dir)
    : workspace_file_(config_dir / "workspace.json"), icons_dir_(config_dir / "repository-icons") {}

std::expected<StoredWorkspace, std::string> load_workspace(const fs::path& path) {
    auto text = read_text_file(path);
    if (!text) {
        if (text.error().not_found()) return StoredWorkspace{};
        return std::unexpected(text.error().text);
    }
    auto parsed = parse_workspace_text(*text);
    if (parsed) return std::move(*parsed);
    if (auto moved = set_aside_unreadable_file(path); !moved) return std::unexpected(moved.error());
    return StoredWorkspace{};
}

std::expected<void, std::string> save_workspace(const fs::path& path,
                                                const StoredWorkspace& workspace) {
    return write_file_atomically(path, render_workspace(workspace));
}

std::expected<void, AppError> update_workspace(
    const WorkspaceService& service, const std::function<void(StoredWorkspace&)>& change) {
    std::lock_guard guard(service.lock());
    auto ws = load_workspace(service.workspace_file());
    if (!ws) return std::unexpected(AppError::storage(ws.error()));
    change(*ws);
    if (auto saved = save_workspace(service.workspace_file(), *ws); !saved)
        return std::unexpected(AppError::storage(saved.error()));
    return {};
}

std::expected<std::optional<std::string>, GitError> resolve_repository_root(
    const std::string& path) {
    if (!is_directory(path)) return std::optional<std::string>{};
    auto out = run_git(path, {"rev-parse", "--show-toplevel"});
    if (!out) {
        if (out.error().kind == GitErrorKind::NotRepository) return std::optional<std::string>{};
        return std::unexpected(out.error());
    }
    const auto root = trim_unicode(*out);
    if (root.empty()) return std::unexpected(GitError::message(std::string(kEmptyRootText)));
    return std::optional<std::string>(std::string(root));
}

std::expected<std::string, GitError> init_repository(const std::string& path) {
    if (auto init = run_git(path, {"init"}); !init) return std::unexpected(init.error());
    auto root = resolve_repository_root(path);
    if (!root) {
        if (root.error().kind != GitErrorKind::UnsafeRepository)
            return std::unexpected(root.error());
        // git will not read a repository of another owner; the folder itself is the root.
        if (!is_valid_utf8(path))
            return std::unexpected(GitError::message("chemin non pris en charge"));
        if (is_blank(path)) return std::unexpected(GitError::message(std::string(kEmptyRootText)));
        return path;
    }
    if (!*root) return std::unexpected(GitError(GitErrorKind::NotRepository));
    return std::move(**root);
}

std::expected<bool, std::string> is_directory_empty(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return std::unexpected(os_error_text(errno));
    bool empty = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        empty = false;
        break;
    }
    ::closedir(dir);
    return empty;
}

std::expected<std::string, AppError> store_repository_path(const WorkspaceService& service,
                                                           const std::string& path) {
    // git runs before the lock is taken.
    auto root = resolve_repository_root(path);
    if (!root) return std::unexpected(map_git_error(root.error()));
    if (!*root) return std::unexpected(AppError(ErrorCode::NotRepository));
    auto stored =
        update_workspace(service, [&](StoredWorkspace& ws) { add_repository_path(ws, **root); });
    if (!stored) return std::unexpected(stored.error());
    return std::move(**root);
}

std::expected<RepositorySummary, AppError> add_repository_to_workspace(
    const WorkspaceService& service, const std::string& root) {
    auto snapshot = load_repository_summaries(service);
    if (!snapshot) return std::unexpected(snapshot.error());
    for (const auto& record : snapshot->records)
        if (record.probe.path == root) return repository_entry_dto(record);
    return std::unexpected(AppError::storage("le dépôt ajouté est introuvable"));
}

std::expected<RepositorySummary, AppError> add_existing_repository(const WorkspaceService& service,
                                                                   const std::string& path) {
    auto root = store_repository_path(service, path);
    if (!root) return std::unexpected(root.error());
    return add_repository_to_workspace(service, *root);
}

std::expected<RepositorySummary, AppError> create_repository(const WorkspaceService& service,
                                                             const std::string& path,
                                                             bool allow_non_empty) {
    auto fail = [](AppError e) { return std::unexpected(std::move(e)); };
    auto existing = resolve_repository_root(path);
    if (!existing) return fail(map_git_error(existing.error()));
    if (*existing && same_path(**existing, path)) return fail(ErrorCode::AlreadyRepository);
    if (!allow_non_empty) {
        auto empty = is_directory_empty(path);
        if (!empty) return fail(AppError::git(empty.error()));
        if (!*empty) return fail(ErrorCode::DirectoryNotEmpty);
    }
    auto root = init_repository(path);
    if (!root) return fail(map_git_error(root.error()));
    auto stored =
        update_workspace(service, [&](StoredWorkspace& ws) { add_repository_path(ws, *root); });
    if (!stored) return fail(stored.error());
    return add_repository_to_workspace(service, *root);
}

std::optional<std::string> safe_directory_candidate(std::string_view git_stderr) {
    std::optional<std::string> found;
    std::size_t start = 0;
    while (!found && start <= git_stderr.size()) {
        auto end = git_stderr.find('\n', start);
        if (end == std::string_view::npos) end = git_stderr.size();
        auto line = git_stderr.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (const auto at = line.find(kSafeDirectoryPhrase); at != std::string_view::npos)
            found = std::string(trim_unicode(line.substr(at + kSafeDirectoryPhrase.size())));
        start = end + 1;
    }
    if (!found || found->empty()) return std::nullopt;
    std::string candidate = *found;
    if (candidate.size() >= 2 && candidate.front() == '\'' && candidate.back() == '\'') {
        candidate = candidate.substr(1, candidate.size() - 2);
        candidate = replace_all(candidate, "'\\''", "'");
        candidate = replace_all(candidate, "'\\!'", "!");
        if (candidate.empty()) return std::nullopt;
    }
    return candidate;
}

std::expected<RepositorySummary, AppError> trust_repository(const WorkspaceService& service,
                                                            const std::string& path) {
    auto fail = [](AppError e) { return std::unexpected(std::move(e)); };
    if (!is_directory(path)) return fail(ErrorCode::NotRepository);
    auto probe = run_git_captured(path, {"rev-parse", "--show-toplevel"});
    if (!probe) {
        if (probe.error().not_found) return fail(ErrorCode::GitNotInstalled);
        return fail(AppError::git(probe.error().description));
    }
    if (!probe->success()) {
        const auto err = decode_utf8_lossy(probe->err);
        auto kind = classify_repository_error(err);
        if (kind.kind != GitErrorKind::UnsafeRepository)
            return fail(map_git_error(std::move(kind)));
        const auto refusal = std::string(trim_unicode(err));
        auto candidate = safe_directory_candidate(err);
        // The directory goes into the user's global configuration: never a wildcard that would
        // trust every repository, and only a directory that exists.
        if (!candidate || *candidate == "*" || !is_directory(*candidate))
            return fail(AppError::git(refusal));
        auto added = run_git_captured(
            std::nullopt, {"config", "--global", "--add", "safe.directory", *candidate});
        if (!added) return fail(AppError::git(added.error().description));
        if (!added->success())
            return fail(AppError::git(std::string(trim_unicode(decode_utf8_lossy(added->err)))));
    }
    return add_existing_repository(service, path);
}

std::expected<void, AppError> remove_repository(const WorkspaceService& service,
                                                const std::string& path) {
    if (auto checked = check_repository_path(path); !checked)
        return std::unexpected(checked.error());
    std::lock_guard guard(service.lock());
    auto ws = load_workspace(service.workspace_file());
    if (!ws) return std::unexpected(AppError::storage(ws.error()));
    std::erase(ws->repositories, path);
    std::erase(ws->openTabs, path);
    remove_repository_appearance(*ws, path);
    if (auto saved = save_workspace(service.workspace_file(), *ws); !saved)
        return std::unexpected(AppError::storage(saved.error()));
    // What the sweep reports does not change the outcome: the list is already saved.
    (void)sweep_icon_store(service.icons_dir(), referenced_icon_files(*ws));
    return {};
}

std::expected<bool, AppError> store_repository_appearance(const WorkspaceService& service,
                                                          const std::string& path,
                                                          StoredAppearance appearance) {
    std::lock_guard guard(service.lock());
    auto ws = load_workspace(service.workspace_file());
    if (!ws) return std::unexpected(AppError::storage(ws.error()));
    const bool listed = set_repository_appearance(*ws, path, std::move(appearance));
    if (auto saved = save_workspace(service.workspace_file(), *ws); !saved)
        return std::unexpected(AppError::storage(saved.error()));
    (void)sweep_icon_store(service.icons_dir(), referenced_icon_files(*ws));
    return listed;
}

std::expected<void, AppError> set_open_tabs(const WorkspaceService& service,
                                            const std::vector<std::string>& tabs) {
    for (const auto& tab : tabs)
        if (is_blank(tab)) return std::unexpected(AppError(ErrorCode::InvalidPath));
    return update_workspace(service, [&](StoredWorkspace& ws) { retain_known_tabs(ws, tabs); });
}

}  // namespace wrenlock
