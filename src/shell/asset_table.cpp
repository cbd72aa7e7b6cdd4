/*
 * Answers requests for interface files from a table held in memory. The constructor sorts the
 * entries so that find can search by halves; resolve tries find on a series of candidate paths,
 * and serve decompresses the winner and adds a MIME type and, for HTML, a script policy. The table
 * stores views, so the text and data behind them must outlive it.
 */
#include "shell/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <utility>

namespace wrenlock {

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
    // The length test comes first, since the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

AssetTable::AssetTable(std::vector<AssetEntry> entries, std::vector<std::string_view> global_hashes,
                       std::vector<PageScripts> pages)
    : entries_(std::move(entries)),
      global_hashes_(std::move(global_hashes)),
      pages_(std::move(pages)) {
    // find needs exactly this order. Among entries with equal paths, which one is found is
    // unspecified.
    std::sort(entries_.begin(), entries_.end(),
              [](const AssetEntry& a, const AssetEntry& b) { return a.path < b.path; });
}

const AssetEntry* AssetTable::find(std::string_view path) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                               [](const AssetEntry& e, std::string_view p) { return e.path < p; });
    // The search stops at the first path not below the wanted one: looking for "/b" among "/a" and
    // "/c" lands on "/c", hence the equality test.
    if (it == entries_.end() || it->path != path) return nullptr;
    return &*it;
}

const AssetEntry* AssetTable::resolve(std::string_view request_path) const {
    // Without a query or fragment, cut is npos and the whole path is kept.
    const auto cut = request_path.find_first_of("?#");
    std::string path(request_path.substr(0, cut));
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    if (const auto* e = find(path)) return e;
    if (const auto* e = find(path + ".html")) return e;
    // Avoids a double slash: "/docs/" and "/docs" both lead to "/docs/index.html".
    const std::string index = path.back() == '/' ? path + "index.html" : path + "/index.html";
    if (const auto* e = find(index)) return e;
    return find("/index.html");
}

std::optional<AssetResponse> AssetTable::serve(std::string_view request_path) const {
    const AssetEntry* entry = resolve(request_path);
    if (!entry) return std::nullopt;
    auto body = brotli_decompress(entry->compressed, entry->size);
    if (!body) return std::nullopt;
    AssetResponse response;
    response.path = std::string(entry->path);
    // Type and policy follow the entry that answered, not the request: "/settings" served from
    // "/settings.html" is text/html.
    response.mime_type = std::string(mime_type_for(entry->path));
    response.body = std::move(*body);
    if (ends_with(entry->path, ".html"))
        response.content_security_policy = content_security_policy(entry->path);
    return response;
}

const std::vector<std::string_view>* AssetTable::page_hashes(std::string_view page) const {
    for (const auto& p : pages_)
        if (p.page == page) return &p.hashes;
    return nullptr;
}

std::string AssetTable::content_security_policy(std::string_view page) const {
    std::string policy(kReleasePolicy);
    policy += "; script-src 'self'";
    // Hashes are appended as they stand, so they must carry their own quotes.
    for (auto h : global_hashes_) {
        policy += ' ';
        policy += h;
    }
    if (const auto* own = page_hashes(page))
        for (auto h : *own) {
            policy += ' ';
            policy += h;
        }
    return policy;
}

std::string_view mime_type_for(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".webp", "image/webp"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".txt", "text/plain"},
        {".wasm", "application/wasm"},
        {".webmanifest", "application/manifest+json"},
    };
    // The dot keeps ".js" from matching "app.mjs", so table order does not matter. Matching is
    // case-sensitive.
    for (const auto& [extension, type] : kTypes)
        if (ends_with(path, extension)) return type;
    return "application/octet-stream";
}

std::optional<std::string> brotli_decompress(std::string_view compressed, std::size_t size) {
    std::string out(size, '\0');
    // Passed in as the buffer's capacity, returned as the bytes written. A longer stream fails to
    // decode, and a shorter one is caught by the size comparison.
    std::size_t decoded = size;
    const auto result = BrotliDecoderDecompress(
        compressed.size(), reinterpret_cast<const std::uint8_t*>(compressed.data()), &decoded,
        reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != size) return std::nullopt;
    return out;
}

}  // namespace wrenlock
