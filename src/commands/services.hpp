#pragma once

#include <optional>
#include <string>

namespace wrenlock {

// Shared services that hold no data: their presence is what the commands of their role need.
struct CommitService {};
struct ReferenceService {};
struct HistoryService {};
struct ExtrasService {};

// The identity configuration file is empty at start (git's global configuration is used).
struct WorkingTreeService {
    std::optional<std::string> identity_config_file;
};

// Fixed at start: true only when the updater is configured and APPIMAGE is set.
struct UpdatesSupport {
    bool supported = false;
};

}  // namespace wrenlock
