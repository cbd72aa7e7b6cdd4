/*
 * Keeps one copy of the settings in memory and writes changes through to the file. A SettingsGuard
 * carries the held mutex, so load, edit and save form one step for the other threads. The mutex is
 * taken first and the file lock second, inside save.
 */
#include "forge/settings_cache.hpp"

#include "core/atomic_file.hpp"

namespace wrenlock {

std::expected<void, AppError> SettingsGuard::save(StoredSettings next) {
    // Another process on the same configuration folder waits while this one writes.
    auto file_lock = lock_file_beside(service_->settings_path());
    if (!file_lock) return std::unexpected(AppError::storage(std::move(file_lock.error())));
    if (auto written = save_stored_settings(service_->settings_path(), next); !written)
        return std::unexpected(AppError::storage(std::move(written.error())));
    // Comes after the write, so that the cache never shows settings the file did not take.
    service_->settings.value = std::move(next);
    return {};
}

std::expected<SettingsGuard, AppError> load_forge_settings(ForgeService& service) {
    std::unique_lock lock(service.settings.mutex);
    if (!service.settings.value) {
        auto loaded = read_forge_settings(service.settings_path());
        if (!loaded) return std::unexpected(std::move(loaded.error()));
        service.settings.value = std::move(*loaded);
    }
    return SettingsGuard(std::move(lock), service);
}

std::expected<StoredSettings, AppError> settings_snapshot(ForgeService& service) {
    auto guard = load_forge_settings(service);
    if (!guard) return std::unexpected(std::move(guard.error()));
    return guard->current();
}

std::expected<StoredSettings, AppError> change_forge_settings(
    ForgeService& service, const std::function<void(StoredSettings&)>& change) {
    auto guard = load_forge_settings(service);
    if (!guard) return std::unexpected(std::move(guard.error()));
    StoredSettings next = guard->current();
    // The settings mutex is held during this call: `change` must not come back to
    // load_forge_settings or settings_snapshot, which would lock it again.
    change(next);
    if (auto saved = guard->save(next); !saved) return std::unexpected(std::move(saved.error()));
    return next;
}

}  // namespace wrenlock
