#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_table.hpp"
#include "shell/minisign.hpp"

namespace wrenlock {

// One published update, as the manifest describes it (docs/update-manifest.md).
struct UpdateInfo {
    std::string version;
    std::optional<std::string> notes;
    std::string url;        // https only
    std::string signature;  // the minisign signature file of the download, as text
};

// Reads the manifest. Fails on anything malformed, a version that is not a semantic version or
// a download address that is not https.
std::expected<UpdateInfo, std::string> parse_update_manifest(std::string_view text);

// True when `candidate` is a semantic version strictly above `current`.
bool is_newer_version(std::string_view candidate, std::string_view current);

struct DownloadEvent {
    enum class Kind { Started, Progress, Finished } kind;
    std::optional<std::uint64_t> content_length;  // Started
    std::uint64_t chunk_length = 0;               // Progress
};
// {"kind":"started","contentLength":N|null}, {"kind":"progress","chunkLength":n},
// {"kind":"finished"}
void to_json(Json& j, const DownloadEvent& event);

using DownloadEvents = std::function<void(const DownloadEvent&)>;

// The shell's updater: looks for a newer version and replaces the running program with it.
class Updater {
  public:
    virtual ~Updater() = default;
    // Nothing when no newer version is published.
    virtual std::expected<std::optional<UpdateInfo>, std::string> check() = 0;
    virtual std::expected<void, std::string> download_and_install(const UpdateInfo& update,
                                                                  const DownloadEvents& events) = 0;
};

struct UpdaterSettings {
    std::string endpoint;  // the manifest's https address
    MinisignPublicKey public_key;
    std::string current_version;
    std::filesystem::path target;  // the file replaced by an update ($APPIMAGE)
    // Certificates trusted instead of the system's (a test's own server); PEM text.
    std::optional<std::string> trusted_certificates;
    std::uint64_t download_limit = std::uint64_t{2} << 30;
};

// The updater of the build: none unless the build names both an update host and a key.
// `target` is empty when the program does not run as an AppImage.
struct UpdaterBuild {
    std::string endpoint;
    MinisignPublicKey public_key;
};
std::optional<UpdaterBuild> updater_build();

// Downloads over https only (redirects included), into a 0600 temporary sibling of the target,
// hashing as it goes; verifies the signature, then gives the file the target's mode and renames
// it over the target. Any failure removes the temporary file and leaves the target as it was.
class HttpsUpdater : public Updater {
  public:
    explicit HttpsUpdater(UpdaterSettings settings);
    std::expected<std::optional<UpdateInfo>, std::string> check() override;
    std::expected<void, std::string> download_and_install(const UpdateInfo& update,
                                                          const DownloadEvents& events) override;

  private:
    UpdaterSettings settings_;
};

// The page's operations "plugin:updater|check" and "plugin:updater|download_and_install": the
// update found by the last check is the one installed.
class UpdaterPlugin {
  public:
    explicit UpdaterPlugin(std::shared_ptr<Updater> updater);
    CallAnswer check();
    // {"event": NAME}: each download event goes to the pages under that name.
    CallAnswer download_and_install(const Json& args, EventSink& events);

  private:
    std::shared_ptr<Updater> updater_;
    std::mutex mutex_;
    std::optional<UpdateInfo> found_;
};

inline constexpr std::string_view kNoUpdateFound = "no update was found by a check";

}  // namespace wrenlock
