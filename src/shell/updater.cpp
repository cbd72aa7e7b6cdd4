/*
 * Looks for a newer release over https and puts it in place of the installed program. HttpsUpdater
 * fetches and checks a small JSON manifest, then streams the download into a temporary file beside
 * the target, hashing as it goes; the signature is verified over that hash before a rename swaps
 * the file in. UpdaterPlugin offers both steps to callers and remembers what the last successful
 * check found, so an install needs a check first. Failures travel as text in std::expected and end
 * up as rejected calls.
 */
#include "shell/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/atomic_file.hpp"
#include "domain/semantic_version.hpp"
#include "shell/update_build_settings.hpp"

namespace wrenlock {

namespace {

// 1 << 20 is 1,048,576 bytes, or 1 MiB.
constexpr std::size_t kManifestLimit = 1 << 20;
constexpr long kConnectTimeoutMs = 30'000;
constexpr long kManifestTimeoutMs = 60'000;
// A download that moves less than one byte a second for a minute has stalled.
constexpr long kLowSpeedTimeS = 60;

void curl_ready() {
    // Initialising a local static runs curl's global set-up once per process, even if several
    // threads build updaters at the same time.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)ready;
}

// Frees the handle on every return path. Creation can fail, so users test `h` before configuring
// it.
struct CurlHandle {
    CURL* h = curl_easy_init();
    ~CurlHandle() {
        if (h) curl_easy_cleanup(h);
    }
};

// What every request of the updater shares: https only, redirects too, peers verified.
void configure(CURL* h, const std::string& url, const UpdaterSettings& settings,
               char* error_buffer) {
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // Keeps curl from using signals for its timeouts, which would affect the whole process when
    // other threads run.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Wrenlock/1.0.0");
    // curl writes into the caller's array during the transfer, so it needs CURL_ERROR_SIZE bytes
    // and must outlast the request.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    // Given certificates take the place of curl's default bundle. The copy flag gives curl its own
    // data, so the local blob may go out of scope.
    if (settings.trusted_certificates) {
        curl_blob blob{};
        blob.data = const_cast<char*>(settings.trusted_certificates->data());
        blob.len = settings.trusted_certificates->size();
        blob.flags = CURL_BLOB_COPY;
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    }
}

std::string transfer_error(CURLcode code, const char* buffer) {
    // An empty buffer means curl left no details, so the general text for the code is used.
    return fmt::format("update download failed: {}", *buffer ? buffer : curl_easy_strerror(code));
}

struct ManifestSink {
    std::string body;
    bool too_large = false;
};

size_t write_manifest(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<ManifestSink*>(user);
    const size_t n = size * count;
    // With 1,048,000 bytes held, a chunk of 1,000 would make 1,049,000 and is refused. Returning
    // fewer bytes than offered makes curl abort, and the flag keeps the real cause.
    if (sink->body.size() + n > kManifestLimit) {
        sink->too_large = true;
        return 0;
    }
    sink->body.append(data, n);
    return n;
}

struct DownloadSink {
    DownloadSink(CURL* h, int file, const DownloadEvents* e, std::uint64_t max)
        : handle(h), fd(file), events(e), limit(max) {}
    CURL* handle;
    int fd;
    Blake2b hash;
    const DownloadEvents* events;
    std::uint64_t limit;
    std::uint64_t received = 0;
    bool started = false;
    std::optional<std::string> failure;

    // Announces the download once: at the first accepted chunk, or after the transfer when the
    // body was empty. curl reports -1 for an unknown length, which leaves content_length unset.
    void start() {
        if (started) return;
        started = true;
        curl_off_t length = -1;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        DownloadEvent e{DownloadEvent::Kind::Started, std::nullopt, 0};
        if (length >= 0) e.content_length = static_cast<std::uint64_t>(length);
        (*events)(e);
    }
};

size_t write_download(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<DownloadSink*>(user);
    const size_t n = size * count;
    // Tested before anything is written, so the body of an error page reaches neither the file nor
    // the hash.
    long status = 0;
    curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        sink->failure = fmt::format("update download failed: HTTP status {}", status);
        return 0;
    }
    // The limit itself is allowed: with a limit of 100 and 90 received, 10 more bytes pass and 11
    // do not.
    if (sink->received + n > sink->limit) {
        sink->failure = "update download failed: the file is too large";
        return 0;
    }
    sink->start();
    // write() may take only a part: if 10,000 of 16,384 bytes go through, the next turn writes the
    // other 6,384. A call interrupted by a signal is repeated.
    for (size_t done = 0; done < n;) {
        const ssize_t w = ::write(sink->fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
            sink->failure = "update download failed: " + os_error_text(errno);
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    // Hashed after the whole chunk is on file, so the digest covers the same bytes in the same
    // order as the file.
    sink->hash.update(std::string_view(data, n));
    sink->received += n;
    (*sink->events)(DownloadEvent{DownloadEvent::Kind::Progress, std::nullopt, n});
    return n;
}

// A temporary sibling that is removed unless it was moved into place.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::filesystem::path& target) {
        // Sits in the target's own folder because rename() cannot cross file systems. A target
        // named "app" gives ".app.update-" plus six generated characters.
        auto pattern =
            (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);  // mode 0600
        // The path is set only for a file created here, so the destructor cannot unlink anything
        // else. errno is saved at once, before another call changes it.
        if (fd_ >= 0)
            path_ = pattern;
        else
            error_ = errno;
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty() && !kept_) ::unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    int error() const { return error_; }
    const std::string& path() const { return path_; }
    // Called after the rename, when the temporary name no longer exists and must not be unlinked.
    void keep() { kept_ = true; }

  private:
    int fd_ = -1;
    int error_ = 0;
    std::string path_;
    bool kept_ = false;
};

bool is_https(std::string_view url) {
    return url.size() > 8 && (url.substr(0, 8) == "https://" || url.substr(0, 8) == "HTTPS://");
}

}  // namespace

std::expected<UpdateInfo, std::string> parse_update_manifest(std::string_view text) {
    auto parsed = parse_json_strict(text);
    if (!parsed || !parsed->is_object()) return std::unexpected("the update manifest is not JSON");
    const Json& m = *parsed;
    UpdateInfo info;
    auto version = json_string_member(m, "version");
    auto url = json_string_member(m, "url");
    auto signature = json_string_member(m, "signature");
    if (!version || !url || !signature)
        return std::unexpected("the update manifest lacks its version, url or signature");
    // Caught here with a clear message; is_newer_version() would merely answer false for an
    // unreadable version.
    if (!parse_semantic_version(*version))
        return std::unexpected("the update manifest's version is not a semantic version");
    if (!is_https(*url)) return std::unexpected("the update's address is not https");
    // Absent and null notes both mean none, while any other type than text rejects the whole
    // manifest.
    if (const Json* notes = json_member(m, "notes"); notes && !notes->is_null()) {
        if (!notes->is_string()) return std::unexpected("the update's notes are not text");
        info.notes = notes->get<std::string>();
    }
    info.version = std::move(*version);
    info.url = std::move(*url);
    info.signature = std::move(*signature);
    return info;
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
    const auto a = parse_semantic_version(candidate);
    const auto b = parse_semantic_version(current);
    // An unreadable version on either side, or two equal ones, gives false, so doubt never leads
    // to an update.
    return a && b && compare_versions(*a, *b) == std::strong_ordering::greater;
}

void to_json(Json& out, const DownloadEvent& event) {
    out = Json::object();
    switch (event.kind) {
        case DownloadEvent::Kind::Started:
            out["kind"] = "started";
            // The key is present even when the length is unknown; its value is then null.
            out["contentLength"] =
                event.content_length ? Json(*event.content_length) : Json(nullptr);
            break;
        case DownloadEvent::Kind::Progress:
            out["kind"] = "progress";
            out["chunkLength"] = event.chunk_length;
            break;
        case DownloadEvent::Kind::Finished:
            out["kind"] = "finished";
            break;
    }
}

std::optional<UpdaterBuild> updater_build() {
    // Without both a host and a key, or with a key that does not decode, there are no updater
    // settings to return.
    if (update_build::host.empty() || update_build::public_key.empty()) return std::nullopt;
    auto key = decode_minisign_public_key_setting(update_build::public_key);
    if (!key) return std::nullopt;
    return UpdaterBuild{fmt::format("https://{}/telechargements/latest.json", update_build::host),
                        *key};
}

HttpsUpdater::HttpsUpdater(UpdaterSettings settings) : settings_(std::move(settings)) {
    curl_ready();
}

std::expected<std::optional<UpdateInfo>, std::string> HttpsUpdater::check() {
    if (!is_https(settings_.endpoint)) return std::unexpected("the update address is not https");
    CurlHandle curl;
    if (!curl.h) return std::unexpected("update check failed: no HTTP client");
    // Zeroed so that an empty first character means curl left no message.
    char error_buffer[CURL_ERROR_SIZE] = {};
    configure(curl.h, settings_.endpoint, settings_, error_buffer);
    ManifestSink sink;
    // Limits the whole request to 60 seconds, which suits a body of at most 1 MiB; downloads are
    // watched for stalling instead.
    curl_easy_setopt(curl.h, CURLOPT_TIMEOUT_MS, kManifestTimeoutMs);
    curl_easy_setopt(curl.h, CURLOPT_WRITEFUNCTION, &write_manifest);
    curl_easy_setopt(curl.h, CURLOPT_WRITEDATA, &sink);
    const CURLcode code = curl_easy_perform(curl.h);
    // Tested before curl's code, which for an aborted write would name only a general write error.
    if (sink.too_large) return std::unexpected("update check failed: the manifest is too large");
    if (code != CURLE_OK)
        return std::unexpected(fmt::format(
            "update check failed: {}", *error_buffer ? error_buffer : curl_easy_strerror(code)));
    long status = 0;
    curl_easy_getinfo(curl.h, CURLINFO_RESPONSE_CODE, &status);
    // 204 is the server's way to say that there is no update; it has no body to parse.
    if (status == 204) return std::optional<UpdateInfo>{};
    if (status != 200)
        return std::unexpected(fmt::format("update check failed: HTTP status {}", status));
    auto info = parse_update_manifest(sink.body);
    if (!info) return std::unexpected(info.error());
    // An equal or older version is a normal "nothing found", not an error.
    if (!is_newer_version(info->version, settings_.current_version))
        return std::optional<UpdateInfo>{};
    return std::optional<UpdateInfo>(std::move(*info));
}

std::expected<void, std::string> HttpsUpdater::download_and_install(const UpdateInfo& update,
                                                                    const DownloadEvents& events) {
    if (!is_https(update.url)) return std::unexpected("the update's address is not https");
    // The update arrives as an argument and need not come from check(), so address and version are
    // tested again.
    if (!is_newer_version(update.version, settings_.current_version))
        return std::unexpected("the update is not newer than this version");
    // Checked before anything is downloaded: a signature that cannot even be read fails early.
    auto signature = parse_minisign_signature(update.signature);
    if (!signature) return std::unexpected("invalid update signature: " + signature.error());
    if (settings_.target.empty()) return std::unexpected("this installation cannot replace itself");
    struct stat target_stat {};
    // Also records the current permissions, which the new file receives before it takes over.
    if (::stat(settings_.target.c_str(), &target_stat) != 0)
        return std::unexpected("cannot replace the program: " + os_error_text(errno));

    // Created before any network traffic, so a folder that cannot be written fails without a
    // download. Each return before keep() removes the file again.
    TemporaryFile temp(settings_.target);
    if (temp.fd() < 0)
        return std::unexpected("cannot replace the program: " + os_error_text(temp.error()));

    CurlHandle curl;
    if (!curl.h) return std::unexpected("update download failed: no HTTP client");
    char error_buffer[CURL_ERROR_SIZE] = {};
    configure(curl.h, update.url, settings_, error_buffer);
    DownloadSink sink(curl.h, temp.fd(), &events, settings_.download_limit);
    curl_easy_setopt(curl.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.h, CURLOPT_LOW_SPEED_TIME, kLowSpeedTimeS);
    curl_easy_setopt(curl.h, CURLOPT_WRITEFUNCTION, &write_download);
    curl_easy_setopt(curl.h, CURLOPT_WRITEDATA, &sink);
    const CURLcode code = curl_easy_perform(curl.h);
    // Comes before curl's code because a refusal in write_download() reaches curl merely as a
    // write error.
    if (sink.failure) return std::unexpected(*sink.failure);
    if (code != CURLE_OK) return std::unexpected(transfer_error(code, error_buffer));
    // Needed besides the test in write_download(), which never runs for a reply without a body,
    // such as a bare 404.
    long status = 0;
    curl_easy_getinfo(curl.h, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200)
        return std::unexpected(fmt::format("update download failed: HTTP status {}", status));
    sink.start();  // an empty body still starts
    // Marks the end of the transfer only; the signature check and the replacement still follow and
    // can fail.
    events(DownloadEvent{DownloadEvent::Kind::Finished, std::nullopt, 0});

    // The target is untouched up to here, so a bad signature costs just the temporary file.
    if (auto ok = verify_minisign(settings_.public_key, *signature, sink.hash.finish()); !ok)
        return std::unexpected("invalid update signature: " + ok.error());
    // Contents reach the disk before the rename, so a crash cannot leave the program's name on
    // unwritten data. The mask drops the file type: 0100755 becomes 0755, replacing the temporary
    // file's 0600.
    if (::fsync(temp.fd()) != 0 || ::fchmod(temp.fd(), target_stat.st_mode & 07777) != 0)
        return std::unexpected("cannot replace the program: " + os_error_text(errno));
    // Swaps the name in one step, so the path leads to either the old program or the new one. A
    // running copy keeps its old file.
    if (::rename(temp.path().c_str(), settings_.target.c_str()) != 0)
        return std::unexpected("cannot replace the program: " + os_error_text(errno));
    temp.keep();
    // Syncing the folder makes the rename itself survive a crash. The new program is already in
    // place, so a failure here is not reported.
    if (int dir =
            ::open(settings_.target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

UpdaterPlugin::UpdaterPlugin(std::shared_ptr<Updater> updater) : updater_(std::move(updater)) {}

CallAnswer UpdaterPlugin::check() {
    // The request runs without the mutex, which guards only found_. A failed check returns early
    // and leaves the earlier find as it was.
    auto found = updater_->check();
    if (!found) return {CallAnswer::Kind::Rejected, Json(found.error())};
    std::lock_guard lock(mutex_);
    // Overwritten even when nothing was found, so a later install cannot use an outdated find.
    found_ = *found;
    if (!found_) return {CallAnswer::Kind::Resolved, Json(nullptr)};
    Json out = Json::object();
    out["version"] = found_->version;
    out["body"] = found_->notes ? Json(*found_->notes) : Json(nullptr);
    return {CallAnswer::Kind::Resolved, std::move(out)};
}

CallAnswer UpdaterPlugin::download_and_install(const Json& args, EventSink& events) {
    // The caller chooses the event name under which the progress reports are emitted.
    const auto name = json_string_member(args, "event");
    if (!name)
        return {CallAnswer::Kind::Rejected,
                Json(std::string("invalid args `event` for command `download_and_install`: "
                                 "missing required key event"))};
    std::optional<UpdateInfo> update;
    {
        std::lock_guard lock(mutex_);
        // Works on a copy, so the mutex is free during the download and a check() in the meantime
        // cannot change this update.
        update = found_;
    }
    if (!update) return {CallAnswer::Kind::Rejected, Json(std::string(kNoUpdateFound))};
    // Capturing by reference works because the updater finishes with the callback before its call
    // returns.
    auto done = updater_->download_and_install(
        *update, [&](const DownloadEvent& e) { events.emit(*name, Json(e)); });
    if (!done) return {CallAnswer::Kind::Rejected, Json(done.error())};
    return {CallAnswer::Kind::Resolved, Json(nullptr)};
}

}  // namespace wrenlock
