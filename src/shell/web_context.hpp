#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/asset_table.hpp"

namespace wrenlock {

// The program's own pages live at wrenlock-app://localhost/: a scheme of our own (not the
// deep-link scheme), secure and CORS-enabled, with a host so that the pages have a real origin
// for their modules, their policy and their local storage.
inline constexpr std::string_view kAssetScheme = "wrenlock-app";
inline constexpr std::string_view kPageOrigin = "wrenlock-app://localhost";

// "wrenlock-app://localhost/..." (the page URL of a table path such as "/index.html").
std::string page_url(std::string_view path);
// Whether a URI is one of the program's pages.
bool is_own_page(std::string_view uri);

// Where the web views keep their local storage and caches: $XDG_DATA_HOME and
// $XDG_CACHE_HOME under the bundle identifier.
std::filesystem::path website_data_dir();
std::filesystem::path website_cache_dir();

// The one web context of the process: its website data, the asset scheme that serves `assets`
// (never the disk), and desktop notifications allowed for our origin only. Main thread only.
class WebContext {
  public:
    explicit WebContext(const AssetTable& assets);
    ~WebContext();
    WebContext(const WebContext&) = delete;
    WebContext& operator=(const WebContext&) = delete;

    WebKitWebContext* get() const { return context_; }
    const AssetTable& assets() const { return assets_; }

  private:
    const AssetTable& assets_;
    WebKitWebsiteDataManager* data_ = nullptr;
    WebKitWebContext* context_ = nullptr;
};

}  // namespace wrenlock
