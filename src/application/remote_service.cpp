/*
 * Runs git's fetch, pull, push and clone as operations that can be cancelled and that report
 * progress. Each of the four checks its input, registers a cancel flag under the caller's
 * operation id, and runs git with that flag, a progress callback and any credentials. Credentials
 * marked for saving are passed on for approval only after git has succeeded. The map from ids to
 * flags is shared by the running operations and the callers of cancel, so it is used under a lock;
 * an OperationRegistration keeps its entry there for as long as the object lives.
 */
#include "application/remote_service.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "application/workspace_service.hpp"
#include "core/text.hpp"
#include "domain/arguments.hpp"

namespace wrenlock {

namespace fs = std::filesystem;

// Registering an id that is already present replaces its flag, so from then on cancel reaches only
// the newer operation.
void RemoteService::register_operation(const std::string& id, CancelFlag flag) {
    std::lock_guard guard(lock_);
    operations_.insert_or_assign(id, std::move(flag));
}

// Removes the entry only while it still holds this very flag. If operation A registers "x" and B
// then registers "x" too, A's end finds B's flag and leaves it, so B can still be cancelled.
void RemoteService::unregister_operation(const std::string& id, const CancelFlag& flag) {
    std::lock_guard guard(lock_);
    auto it = operations_.find(id);
    if (it != operations_.end() && it->second == flag) operations_.erase(it);
}

// Only raises the flag and returns without waiting for the operation to stop. An id that is not
// registered is ignored, so a cancel that comes before registration is lost.
void RemoteService::cancel(const std::string& id) {
    std::lock_guard guard(lock_);
    auto it = operations_.find(id);
    if (it != operations_.end()) it->second->store(true, std::memory_order_seq_cst);
}

bool RemoteService::is_registered(const std::string& id) const {
    std::lock_guard guard(lock_);
    return operations_.contains(id);
}

OperationRegistration::OperationRegistration(RemoteService& service, std::string id)
    : service_(service), id_(std::move(id)), flag_(std::make_shared<std::atomic<bool>>(false)) {
    service_.register_operation(id_, flag_);
}

OperationRegistration::~OperationRegistration() {
    service_.unregister_operation(id_, flag_);
}

// Drops a report equal to the one just before it: percents 40, 40, 41 within one stage give two
// events. The lock is held through the sending as well, so events from several threads go out one
// at a time, in the order in which last_ changed.
void RemoteProgressEmitter::emit(ProgressStage stage, std::uint8_t percent) {
    std::lock_guard guard(lock_);
    const ProgressReport report{stage, percent};
    if (last_ == report) return;
    last_ = report;
    events_.emit("remote-progress", Json{{"operationId", operation_id_},
                                         {"stage", progress_stage_name(stage)},
                                         {"percent", percent}});
}

// The registration and the emitter are locals that live until the command has returned, so the
// flag stays reachable by id and the callback's emitter stays valid throughout the run. The
// options only point to the credentials, which remain the caller's.
std::expected<void, GitError> run_remote_operation(
    RemoteService& service, EventSink& events, const std::string& operation_id,
    std::optional<std::string_view> path, const GitArgs& args,
    const std::optional<CredentialsDto>& credentials) {
    OperationRegistration registration(service, operation_id);
    RemoteProgressEmitter emitter(events, operation_id);
    const RemoteRunOptions options{registration.flag(), emitter.callback(),
                                   credentials ? &*credentials : nullptr};
    return run_remote_command(path, args, options);
}

// Absent credentials pass, since they are optional; only ones that are present and not safe to
// hand to git are refused.
std::expected<void, AppError> check_credentials(const std::optional<CredentialsDto>& credentials) {
    if (credentials && !credentials_are_safe(*credentials))
        return std::unexpected(AppError(ErrorCode::AuthRequired));
    return {};
}

namespace {

// The result of the approval is dropped on purpose: git's work is already done by then, and
// failing to save credentials must not turn it into an error.
void approve_if_safe(std::string_view path, std::string_view url,
                     const CredentialsDto& credentials) {
    // A line break in the URL would let it name another host in git's credential input.
    if (!is_credential_line_safe(url) || !credentials_are_safe(credentials)) return;
    (void)approve_credentials(path, url, credentials);
}

// The common path of fetch, pull and push. Saving comes after the error return, so credentials
// used in a failed run are not saved. saving_remote selects the remote whose URL they are saved
// under.
std::expected<void, AppError> run_network_command(RemoteService& service, EventSink& events,
                                                  const std::string& path, const GitArgs& args,
                                                  const std::optional<std::string>& saving_remote,
                                                  const std::optional<CredentialsDto>& credentials,
                                                  const std::string& operation_id) {
    auto run = run_remote_operation(service, events, operation_id, path, args, credentials);
    if (!run) return std::unexpected(map_git_error(std::move(run.error())));
    save_credentials(path, saving_remote, credentials);
    return {};
}

// Everything a failed clone left; the folder may still be held briefly by a dying child.
void remove_failed_clone(const fs::path& destination) {
    // At most 20 tries with 100 ms after each failed one, so this can block the calling thread for
    // about two seconds or more. After the last try it gives up silently, and the caller still
    // reports the clone's own error.
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::error_code ec;
        fs::remove_all(destination, ec);  // removes symbolic links, never what they point to
        if (!ec || ec == std::errc::no_such_file_or_directory) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace

void save_credentials(std::string_view path, const std::optional<std::string>& remote,
                      const std::optional<CredentialsDto>& credentials) {
    if (!credentials || !credentials->save) return;
    auto url = read_remote_url(path, remote);
    if (!url) return;
    approve_if_safe(path, *url, *credentials);
}

std::expected<void, AppError> run_fetch(RemoteService& service, EventSink& events,
                                        const std::string& path,
                                        const std::optional<CredentialsDto>& credentials,
                                        const std::string& operation_id) {
    // The checks come before registration: a refused request sends no progress and its id never
    // becomes cancellable.
    if (auto ok = check_repository_path(path); !ok) return ok;
    if (auto ok = check_credentials(credentials); !ok) return ok;
    return run_network_command(service, events, path, fetch_arguments(), std::nullopt, credentials,
                               operation_id);
}

std::expected<void, AppError> run_pull(RemoteService& service, EventSink& events,
                                       const std::string& path, PullMode mode,
                                       const std::optional<CredentialsDto>& credentials,
                                       const std::string& operation_id) {
    if (auto ok = check_repository_path(path); !ok) return ok;
    if (auto ok = check_credentials(credentials); !ok) return ok;
    return run_network_command(service, events, path, pull_arguments(mode), std::nullopt,
                               credentials, operation_id);
}

std::expected<void, AppError> run_push(RemoteService& service, EventSink& events,
                                       const std::string& path, const PushRequestDto& request,
                                       const std::optional<CredentialsDto>& credentials,
                                       const std::string& operation_id) {
    if (auto ok = check_repository_path(path); !ok) return ok;
    if (auto ok = check_push_request(request); !ok) return ok;
    if (auto ok = check_credentials(credentials); !ok) return ok;
    return run_network_command(service, events, path, push_arguments(request),
                               push_remote_for_saving(request), credentials, operation_id);
}

std::expected<RepositorySummary, AppError> run_clone(
    const WorkspaceService& workspace, RemoteService& service, EventSink& events,
    const CloneRequestDto& request, const std::optional<CredentialsDto>& credentials,
    const std::string& operation_id) {
    const std::string url(trim_unicode(request.url));
    if (!validate_remote_url(url)) return std::unexpected(AppError(ErrorCode::InvalidRemoteUrl));
    if (auto ok = check_clone_folder_name(request.name); !ok) return std::unexpected(ok.error());
    if (is_blank(request.parent)) return std::unexpected(AppError(ErrorCode::InvalidPath));
    if (auto ok = check_credentials(credentials); !ok) return std::unexpected(ok.error());

    // git runs inside the parent folder: a relative parent would be applied twice.
    fs::path parent(request.parent);
    // With parent "work" and name "app", git running inside "work" would otherwise be told to
    // clone into "work/app" and create "work/work/app". If the absolute path cannot be found, the
    // relative one is kept.
    if (std::error_code ec; parent.is_relative()) {
        auto absolute = fs::absolute(parent, ec);
        if (!ec) parent = std::move(absolute);
    }
    const fs::path destination = parent / request.name;
    const fs::path working_folder = destination.parent_path();

    // Declared outside the block so that the result outlives the registration, which ends at the
    // closing brace, after any cleanup and before the steps that follow the clone.
    std::expected<void, GitError> cloned;
    {
        OperationRegistration registration(service, operation_id);

        std::error_code ec;
        // Only a missing or an empty destination is accepted. Cleanup after a failed clone deletes
        // the whole folder, so without this check it could remove files that were there before.
        // Another error, such as a plain file at that path, is returned as a git error.
        fs::directory_iterator listing(destination, ec);
        if (!ec) {
            if (listing != fs::directory_iterator())
                return std::unexpected(AppError(ErrorCode::DirectoryNotEmpty));
        } else if (ec != std::errc::no_such_file_or_directory) {
            return std::unexpected(AppError::git(ec.message()));
        }
        if (!fs::is_directory(working_folder, ec))
            return std::unexpected(
                AppError::git("le dossier " + working_folder.string() + " est introuvable"));

        RemoteProgressEmitter emitter(events, operation_id);
        // Built here instead of through run_remote_operation, which would register the same id a
        // second time and drop it before the cleanup below has finished.
        const RemoteRunOptions options{registration.flag(), emitter.callback(),
                                       credentials ? &*credentials : nullptr};
        cloned = run_remote_command(working_folder.string(),
                                    clone_arguments(url, destination.string()), options);
        // The folder filled up between the check and git's run: those are the user's files.
        if (!cloned && cloned.error().kind != GitErrorKind::DirectoryNotEmpty)
            remove_failed_clone(destination);
    }
    if (!cloned) return std::unexpected(map_git_error(std::move(cloned.error())));

    if (credentials && credentials->save) approve_if_safe(destination.string(), url, *credentials);

    // The clone is complete at this point and is no longer removed: an error from either workspace
    // call is returned, but the cloned folder stays on disk.
    auto root = workspace.store_repository_path(destination.string());
    if (!root) return std::unexpected(std::move(root.error()));
    auto summary = workspace.listed_summary(*root);
    if (!summary) return std::unexpected(std::move(summary.error()));
    return std::move(*summary);
}

}  // namespace wrenlock
