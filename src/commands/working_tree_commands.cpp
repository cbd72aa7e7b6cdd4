#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application/workspace_service.hpp"
#include "commands/bindings.hpp"
#include "commands/services.hpp"
#include "core/text.hpp"
#include "domain/arguments.hpp"
#include "domain/commit_message.hpp"
#include "domain/identity.hpp"
#include "domain/working_tree.hpp"
#include "infrastructure/git_identity.hpp"
#include "infrastructure/git_working_tree.hpp"
#include "infrastructure/repository_watcher.hpp"

namespace wrenlock {

// Which files a stage or unstage acts on: {"kind": "all"} or {"kind": "paths", "paths": [...]}.
struct FileSelectionDto {
    bool all = false;
    std::vector<std::string> paths;
};

template <>
struct ArgDecoder<FileSelectionDto> {
    static std::expected<FileSelectionDto, std::string> decode(const Json& j) {
        if (auto object = expect_object(j, "internally tagged enum FileSelectionDto"); !object) {
            return std::unexpected(object.error());
        }
        const Json* tag = json_member(j, "kind");
        if (!tag) return std::unexpected(std::string("missing field `kind`"));
        auto kind = decode_enum<bool>(*tag, {{"all", true}, {"paths", false}});
        if (!kind) return std::unexpected(kind.error());
        FileSelectionDto selection;
        selection.all = *kind;
        if (!selection.all) {
            auto paths = decode_field<std::vector<std::string>>(j, "paths");
            if (!paths) return std::unexpected(paths.error());
            selection.paths = std::move(*paths);
        }
        return selection;
    }
};

namespace {

using Paths = std::vector<std::string>;

std::unexpected<AppError> git_failure(GitError error) {
    return std::unexpected(map_git_error(std::move(error)));
}

std::expected<void, AppError> check_paths(const Paths& paths) {
    for (const auto& p : paths) {
        if (auto checked = check_path_argument(p); !checked) return checked;
    }
    return {};
}

template <class T>
CommandOutcome null_or_failure(const std::expected<T, GitError>& result) {
    if (!result) return git_failure(result.error());
    return Json(nullptr);
}

CommandOutcome git_status_command(const Call&) {
    Json out = Json::object();
    if (auto version = read_git_version()) {
        out["available"] = true;
        out["version"] = *version;
    } else {
        out["available"] = false;
        out["version"] = nullptr;
    }
    return out;
}

CommandOutcome get_identity_command(const Call&) {
    auto name = read_global_config(kUserNameKey);
    if (!name) return git_failure(name.error());
    auto email = read_global_config(kUserEmailKey);
    if (!email) return git_failure(email.error());
    return identity_json(Identity{std::move(*name), std::move(*email)});
}

CommandOutcome set_identity_command(const Call& call) {
    const std::string name(trim_unicode(call.arg<std::string>("name")));
    const std::string email(trim_unicode(call.arg<std::string>("email")));
    if (!validate_identity(name) || !validate_identity(email)) {
        return std::unexpected(AppError{ErrorCode::InvalidIdentity});
    }
    for (std::size_t pos = 0; pos < email.size();) {
        if (is_unicode_white_space(next_code_point(email, pos))) {
            return std::unexpected(AppError{ErrorCode::InvalidIdentity});
        }
    }
    // The name is written first; when the e-mail then fails, the name stays written.
    if (auto r = write_global_config(kUserNameKey, name); !r) return git_failure(r.error());
    if (auto r = write_global_config(kUserEmailKey, email); !r) return git_failure(r.error());
    return identity_json(Identity{name, email});
}

CommandOutcome last_commit_message_command(const Call& call) {
    const auto& path = call.arg<std::string>("path");
    if (auto checked = check_repository_path(path); !checked)
        return std::unexpected(checked.error());
    auto message = read_last_commit_message(path);
    if (!message) return git_failure(message.error());
    if (!*message) return Json(nullptr);
    return Json(**message);
}

CommandOutcome create_commit_command(const Call& call) {
    const auto& path = call.arg<std::string>("path");
    auto message =
        compose_commit_message(call.arg<std::string>("subject"), call.arg<std::string>("body"));
    if (!message) return std::unexpected(AppError{ErrorCode::EmptyMessage});
    if (auto checked = check_repository_path(path); !checked)
        return std::unexpected(checked.error());
    return null_or_failure(commit_staged(path, *message, call.arg<bool>("amend")));
}

CommandOutcome working_changes_command(const Call& call) {
    const auto& path = call.arg<std::string>("path");
    if (auto checked = check_repository_path(path); !checked)
        return std::unexpected(checked.error());
    auto changes = read_working_changes(path);
    if (!changes) return git_failure(changes.error());
    return working_changes_json(*changes);
}

CommandOutcome stage_files_command(const Call& call) {
    const auto& path = call.arg<std::string>("path");
    const auto& files = call.arg<FileSelectionDto>("files");
    if (auto checked = check_paths(files.paths); !checked) return std::unexpected(checked.error());
    if (auto checked = check_repository_path(path); !checked)
        return std::unexpected(checked.error());
    if (files.all) return null_or_failure(stage_all(path));
    return null_or_failure(stage_paths(path, files.paths));
}

CommandOutcome unstage_files_command(const Call& call) {
    const auto& path = call.arg<std::string>("path");
    const auto& files = call.arg<FileSelectionDto>("files");
    if (auto checked = check_paths(files.paths); !checked) return std::unexpected(checked.error());
    if (auto checked = check_repository_path(path); !checked)
        return std::unexpected(checked.error());
    return null_or_failure(unstage_paths(path, files.all, files.paths));
}

CommandOutcome discard_files_command(const Call& call) {
    const auto& path = call.arg<std::string>("path");
    const auto& tracked = call.arg<Paths>("tracked");
    const auto& untracked = call.arg<Paths>("untracked");
    if (auto checked = check_paths(tracked); !checked) return std::unexpected(checked.error());
    if (auto checked = check_paths(untracked); !checked) return std::unexpected(checked.error());
    if (auto checked = check_repository_path(path); !checked)
        return std::unexpected(checked.error());
    return null_or_failure(discard_paths(path, tracked, untracked));
}

CommandOutcome watch_repository_command(const Call& call) {
    // Failures went to standard error; the front end is not told.
    (void)call.service<RepositoryWatcher>().watch(call.opt<std::string>("path"));
    return Json(nullptr);
}

}  // namespace

void install_working_tree_commands(CommandTable& table, const Environment& env) {
    (void)env;
    table.services().add(std::make_shared<WorkingTreeService>());
    EventSink& sink = table.events();
    auto emitter = std::make_shared<const WatchEmitter>(
        [&sink](const std::string& path) { emit_working_tree_changed(sink, path); });
    table.services().add(std::make_shared<RepositoryWatcher>(std::move(emitter)));

    const auto tree = [] { return role<WorkingTreeService>("workingTree"); };
    table.bind(
        CommandDef{"git_status", {role<WorkspaceService>("service")}, {}, git_status_command});
    table.bind(CommandDef{"get_identity", {tree()}, {}, get_identity_command});
    table.bind(CommandDef{"set_identity",
                          {tree()},
                          {arg<std::string>("name"), arg<std::string>("email")},
                          set_identity_command});
    table.bind(CommandDef{
        "last_commit_message", {tree()}, {arg<std::string>("path")}, last_commit_message_command});
    table.bind(CommandDef{"create_commit",
                          {tree()},
                          {arg<std::string>("path"), arg<std::string>("subject"),
                           arg<std::string>("body"), arg<bool>("amend")},
                          create_commit_command});
    table.bind(CommandDef{
        "working_changes", {tree()}, {arg<std::string>("path")}, working_changes_command});
    table.bind(CommandDef{"stage_files",
                          {tree()},
                          {arg<std::string>("path"), arg<FileSelectionDto>("files")},
                          stage_files_command});
    table.bind(CommandDef{"unstage_files",
                          {tree()},
                          {arg<std::string>("path"), arg<FileSelectionDto>("files")},
                          unstage_files_command});
    table.bind(
        CommandDef{"discard_files",
                   {tree()},
                   {arg<std::string>("path"), arg<Paths>("tracked"), arg<Paths>("untracked")},
                   discard_files_command});
    table.bind(CommandDef{"watch_repository",
                          {role<RepositoryWatcher>("watcher")},
                          {optional_arg<std::string>("path")},
                          watch_repository_command});
}

}  // namespace wrenlock
