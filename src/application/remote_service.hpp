#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "application/repository_summary.hpp"
#include "core/app_error.hpp"
#include "core/events.hpp"
#include "core/git_error.hpp"
#include "domain/remote.hpp"
#include "infrastructure/git_remote.hpp"

namespace wrenlock {

class WorkspaceService;

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// The shared service of role `remotes`: the running network operations by the id the front
// end gave them, each with the flag that cancels it.
class RemoteService {
  public:
    RemoteService() = default;
    virtual ~RemoteService() = default;
    RemoteService(const RemoteService&) = delete;
    RemoteService& operator=(const RemoteService&) = delete;

    // An operation already stored under the id is replaced; it keeps running with its flag.
    void register_operation(const std::string& id, CancelFlag flag);
    // Removes the entry only while it still holds `flag`: a later operation that took the same
    // id stays cancellable.
    void unregister_operation(const std::string& id, const CancelFlag& flag);
    // Sets the flag of the operation under `id`; an unknown id changes nothing.
    void cancel(const std::string& id);
    bool is_registered(const std::string& id) const;

  private:
    mutable std::mutex lock_;
    std::unordered_map<std::string, CancelFlag> operations_;
};

// One operation's stay in the registry: registered on construction with a new flag,
// unregistered on every way out.
class OperationRegistration {
  public:
    OperationRegistration(RemoteService& service, std::string id);
    ~OperationRegistration();
    OperationRegistration(const OperationRegistration&) = delete;
    OperationRegistration& operator=(const OperationRegistration&) = delete;

    const std::atomic<bool>& flag() const { return *flag_; }

  private:
    RemoteService& service_;
    std::string id_;
    CancelFlag flag_;
};

// The progress callback of one run: sends "remote-progress" {operationId, stage, percent}
// only when the stage or the percent changed since the last event.
class RemoteProgressEmitter {
  public:
    RemoteProgressEmitter(EventSink& events, std::string operation_id)
        : events_(events), operation_id_(std::move(operation_id)) {}

    void emit(ProgressStage stage, std::uint8_t percent);
    ProgressCallback callback() {
        return [this](ProgressStage stage, std::uint8_t percent) { emit(stage, percent); };
    }

  private:
    EventSink& events_;
    std::string operation_id_;
    std::mutex lock_;
    std::optional<ProgressReport> last_;
};

// The frame of every network command: register under `operation_id`, run git once with
// progress events and the optional credentials, unregister.
std::expected<void, GitError> run_remote_operation(
    RemoteService& service, EventSink& events, const std::string& operation_id,
    std::optional<std::string_view> path, const GitArgs& args,
    const std::optional<CredentialsDto>& credentials);

// Credentials that would add lines to git's credential protocol are refused (authRequired)
// before anything runs.
std::expected<void, AppError> check_credentials(const std::optional<CredentialsDto>& credentials);

// After a successful run, when asked: the remote's URL is read back and the credentials
// handed to the user's own credential helpers. Never fails the command.
void save_credentials(std::string_view path, const std::optional<std::string>& remote,
                      const std::optional<CredentialsDto>& credentials);

std::expected<void, AppError> run_fetch(RemoteService& service, EventSink& events,
                                        const std::string& path,
                                        const std::optional<CredentialsDto>& credentials,
                                        const std::string& operation_id);
std::expected<void, AppError> run_pull(RemoteService& service, EventSink& events,
                                       const std::string& path, PullMode mode,
                                       const std::optional<CredentialsDto>& credentials,
                                       const std::string& operation_id);
std::expected<void, AppError> run_push(RemoteService& service, EventSink& events,
                                       const std::string& path, const PushRequestDto& request,
                                       const std::optional<CredentialsDto>& credentials,
                                       const std::string& operation_id);

// Clones into parent/name, then adds the new repository to the workspace.
std::expected<RepositorySummary, AppError> run_clone(
    const WorkspaceService& workspace, RemoteService& service, EventSink& events,
    const CloneRequestDto& request, const std::optional<CredentialsDto>& credentials,
    const std::string& operation_id);

}  // namespace wrenlock
