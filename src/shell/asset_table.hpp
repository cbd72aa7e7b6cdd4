#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlock {

// One file of the user interface, stored Brotli-compressed under its exact path ("/index.html").
struct AssetEntry {
    std::string_view path;
    std::string_view compressed;
    std::size_t size = 0;  // decompressed length
};

// The inline scripts of one HTML page, as CSP hash sources ('sha256-…').
struct PageScripts {
    std::string_view page;
    std::vector<std::string_view> hashes;
};

// What the asset scheme answers for one request.
struct AssetResponse {
    std::string path;  // the entry that answered, after the fallbacks
    std::string mime_type;
    std::string body;
    std::optional<std::string> content_security_policy;  // HTML pages only
};

// Every policy starts with this; each page adds its script sources.
inline constexpr std::string_view kReleasePolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "font-src 'self' data:; connect-src ipc: http://ipc.localhost";

// The compiled-in user interface: files by exact path and the script hashes the pages' policy
// admits. Immutable once built; read from any thread without locking. Never reads the disk.
class AssetTable {
  public:
    AssetTable(std::vector<AssetEntry> entries, std::vector<std::string_view> global_hashes,
               std::vector<PageScripts> pages);

    const AssetEntry* find(std::string_view path) const;

    // The entry for a request path: the query and fragment dropped, then the exact path, the
    // path + ".html", the path + "/index.html", and finally "/index.html".
    const AssetEntry* resolve(std::string_view request_path) const;

    // Resolves and decompresses; nothing when the table has no "/index.html" to fall back to,
    // or a stored stream is damaged.
    std::optional<AssetResponse> serve(std::string_view request_path) const;

    // The release policy, "; script-src 'self'", the global hashes, then the page's own.
    std::string content_security_policy(std::string_view page) const;

    const std::vector<AssetEntry>& entries() const { return entries_; }
    const std::vector<std::string_view>& global_hashes() const { return global_hashes_; }
    const std::vector<std::string_view>* page_hashes(std::string_view page) const;

  private:
    std::vector<AssetEntry> entries_;  // sorted by path
    std::vector<std::string_view> global_hashes_;
    std::vector<PageScripts> pages_;
};

// The table generated from the web build at compile time.
const AssetTable& compiled_assets();

// MIME type by file extension ("text/javascript" for .js); "application/octet-stream" when
// unknown.
std::string_view mime_type_for(std::string_view path);

// Brotli decompression of one stored stream into exactly `size` bytes.
std::optional<std::string> brotli_decompress(std::string_view compressed, std::size_t size);

}  // namespace wrenlock
