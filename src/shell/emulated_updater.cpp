/*
 * Plays an update through without any transfer: check offers a version, and download_and_install
 * replays fixed chunk sizes as events before it reports that version.
 */
#include "shell/emulated_updater.hpp"

namespace wrenlock {

namespace {

constexpr std::uint64_t kChunks[] = {65536, 65536, 32768};

}  // namespace

EmulatedUpdater::EmulatedUpdater(std::string offered, std::string current,
                                 std::function<void(const std::string&)> installed)
    : offered_(std::move(offered)),
      current_(std::move(current)),
      installed_(std::move(installed)) {}

std::expected<std::optional<UpdateInfo>, std::string> EmulatedUpdater::check() {
    // An empty optional inside a successful result means "nothing newer", which is distinct from
    // an error.
    if (!is_newer_version(offered_, current_)) return std::optional<UpdateInfo>{};
    UpdateInfo info;
    info.version = offered_;
    info.url = "https://mises-a-jour.invalid/Wrenlock-" + offered_ + ".AppImage";
    return std::optional<UpdateInfo>(std::move(info));
}

std::expected<void, std::string> EmulatedUpdater::download_and_install(
    const UpdateInfo& update, const DownloadEvents& events) {
    // The sum, 65536 + 65536 + 32768 = 163840, is announced at the start, and the progress events
    // add up to it.
    std::uint64_t total = 0;
    for (auto c : kChunks) total += c;
    events(DownloadEvent{DownloadEvent::Kind::Started, total, 0});
    for (auto c : kChunks) events(DownloadEvent{DownloadEvent::Kind::Progress, std::nullopt, c});
    events(DownloadEvent{DownloadEvent::Kind::Finished, std::nullopt, 0});
    // Called after Finished; an empty callback is skipped.
    if (installed_) installed_(update.version);
    return {};
}

}  // namespace wrenlock
