/*
 * Builds the WebKit context that answers the program's own URI scheme from an asset table. The
 * constructor registers serve_asset with a pointer to the caller's table, so that table must
 * outlive the context. Each request then looks its path up there and ends in either a full
 * response or a not-found error. page_url and is_own_page build and recognise addresses of the
 * same origin that the notification permission is granted to.
 */
#include "shell/web_context.hpp"

#include <libsoup/soup.h>

#include <cstdlib>

namespace wrenlock {

namespace {

constexpr const char* kBundleIdentifier = "com.tessaron.wrenlock";

// Finishing the request does not take over the error, so it is freed here.
void answer_not_found(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not in the asset table");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const auto* assets = static_cast<const AssetTable*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A request without a path is looked up as "/".
    auto asset = assets->serve(path ? path : "/");
    if (!asset) {
        answer_not_found(request);
        return;
    }
    // The body moves to the heap because WebKit may read the stream after this function returns;
    // the bytes object deletes the string when its last reference goes.
    auto* body = new std::string(std::move(asset->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
    // The policy header is sent only for assets that carry one.
    if (asset->content_security_policy)
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    asset->content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // These drop only this function's references; the response keeps the stream and the stream
    // keeps the bytes.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

std::filesystem::path under_bundle(const char* base) {
    return std::filesystem::path(base) / kBundleIdentifier;
}

}  // namespace

std::string page_url(std::string_view path) {
    std::string url(kPageOrigin);
    if (path.empty() || path.front() != '/') url.push_back('/');
    url.append(path);
    return url;
}

bool is_own_page(std::string_view uri) {
    const std::string origin = std::string(kPageOrigin) + "/";
    return uri.starts_with(origin);
}

std::filesystem::path website_data_dir() {
    return under_bundle(g_get_user_data_dir());
}

std::filesystem::path website_cache_dir() {
    return under_bundle(g_get_user_cache_dir());
}

WebContext::WebContext(const AssetTable& assets) : assets_(assets) {
    const auto data_dir = website_data_dir().string();
    const auto cache_dir = website_cache_dir().string();
    data_ = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                            "base-cache-directory", cache_dir.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data_);
    // The web processes stay confined; a test container that cannot run the sandbox turns it
    // off through WebKit's own environment switch, never here.
    webkit_web_context_set_sandbox_enabled(context_, TRUE);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    const std::string scheme(kAssetScheme);
    // The cast only fits the untyped user data; serve_asset reads the table as const again. No
    // destroy function is given, since the table belongs to the caller.
    webkit_web_context_register_uri_scheme(context_, scheme.c_str(), serve_asset,
                                           const_cast<AssetTable*>(&assets_), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    const std::string origin_url = page_url("/");
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(origin_url.c_str());
    GList* allowed = g_list_append(nullptr, origin);
    webkit_web_context_initialize_notification_permissions(context_, allowed, nullptr);
    // Frees the list cells only, so the origin is released separately.
    g_list_free(allowed);
    webkit_security_origin_unref(origin);
}

WebContext::~WebContext() {
    g_clear_object(&context_);
    g_clear_object(&data_);
}

}  // namespace wrenlock
