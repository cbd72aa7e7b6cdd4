#pragma once

#include <functional>
#include <string>

#include "shell/updater.hpp"

namespace wrenlock {

// The test bridge's updater: as if the build had one and VERSION were published (no notes).
// The version goes through the real comparison; installing emits the real events over a
// pretend download and reports the version instead of replacing a file.
class EmulatedUpdater : public Updater {
  public:
    EmulatedUpdater(std::string offered, std::string current,
                    std::function<void(const std::string& version)> installed);
    std::expected<std::optional<UpdateInfo>, std::string> check() override;
    std::expected<void, std::string> download_and_install(const UpdateInfo& update,
                                                          const DownloadEvents& events) override;

  private:
    std::string offered_;
    std::string current_;
    std::function<void(const std::string&)> installed_;
};

}  // namespace wrenlock
