#pragma once

#include <expected>
#include <functional>
#include <mutex>

#include "core/app_error.hpp"
#include "forge/forge_service.hpp"

namespace wrenlock {

// The forge commands' one copy of atlassian.json. The file is read once, on first use, and
// written only by the change pattern below; an outside edit made after loading is overwritten
// by the next change.

// The settings lock held, with the cache loaded. Dropping it releases the lock.
class SettingsGuard {
  public:
    SettingsGuard(std::unique_lock<std::mutex> lock, ForgeService& service)
        : lock_(std::move(lock)), service_(&service) {}

    const StoredSettings& current() const { return *service_->settings.value; }

    // Writes `next` to the settings file, still under the lock; the cache takes it only when
    // the write succeeded. `storage` with the writer's text otherwise, the cache unchanged.
    std::expected<void, AppError> save(StoredSettings next);

  private:
    std::unique_lock<std::mutex> lock_;
    ForgeService* service_;
};

// Takes the settings lock and loads the cache when it is empty: a missing file gives the
// defaults (nothing written); unreadable content is set aside and gives the defaults. Any other
// failure (the file cannot be read, is not UTF-8, or cannot be set aside) is `storage`, the lock
// released and the cache still empty, so that the next call tries again.
std::expected<SettingsGuard, AppError> load_forge_settings(ForgeService& service);

// A copy of the cached settings, the lock released.
std::expected<StoredSettings, AppError> settings_snapshot(ForgeService& service);

// The change pattern of every command that adds, changes or removes a connection: loads, lets
// `change` edit a copy, writes it and only then puts it in the cache. Returns what was written.
// Callers do their secret-store and network work before, never while the lock is held.
std::expected<StoredSettings, AppError> change_forge_settings(
    ForgeService& service, const std::function<void(StoredSettings&)>& change);

}  // namespace wrenlock
