/*
 * Compares the compiled-in web assets with the UI build on disk, then checks path lookup, the
 * composed content security policy and the list of commands the pages may call. The first test
 * reads real files, so the UI has to be built before it runs, and the helpers recompute script
 * hashes from those files. The other asset test builds small tables by hand from compressed
 * strings, while the capability tests mostly read the program's own list.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "shell/asset_table.hpp"
#include "shell/capabilities.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

namespace fs = std::filesystem;
const fs::path kUiBuild = fs::path(WRENLOCK_SOURCE_DIR) / "ui" / "build";

// Gives the hash in the quoted form a CSP expects. A SHA-256 digest is 32 bytes, so Base64 makes
// 44 characters plus a NUL, which fits in b64; the returned count leaves the NUL out.
std::string hash_source(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    unsigned char b64[64];
    const int n = EVP_EncodeBlock(b64, digest, sizeof digest);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

// Returns script bodies in document order and byte for byte, because a browser hashes the exact
// text between the tags. The lazy group stops at the first closing tag, and [\s\S] lets it span
// lines. Elements with src= among their attributes are left out.
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> out;
    static const std::regex script(R"(<script\b([^>]*)>([\s\S]*?)</script\s*>)", std::regex::icase);
    for (std::sregex_iterator it(html.begin(), html.end(), script), end; it != end; ++it)
        if ((*it)[1].str().find("src=") == std::string::npos) out.push_back((*it)[2].str());
    return out;
}

TEST(CompiledAssets, HoldEveryBuiltFileWithEveryScriptHashed) {
    const AssetTable& table = compiled_assets();
    std::set<std::string> on_disk, html_pages;
    std::set<std::string> script_hashes;
    for (const auto& entry : fs::recursive_directory_iterator(kUiBuild)) {
        if (!entry.is_regular_file()) continue;
        // Turns a disk path into a table key: ui/build/splash/inter.woff2 becomes
        // /splash/inter.woff2, with forward slashes on every platform.
        const std::string path = "/" + fs::relative(entry.path(), kUiBuild).generic_string();
        on_disk.insert(path);
        EXPECT_FALSE(path.ends_with(".map")) << "source map in the build: " << path;
        const AssetEntry* stored = table.find(path);
        ASSERT_NE(stored, nullptr) << path;
        const std::string bytes = fixtures::read_file(entry.path());
        EXPECT_EQ(brotli_decompress(stored->compressed, stored->size), bytes) << path;
        if (path.ends_with(".js")) script_hashes.insert(hash_source(bytes));
        if (path.ends_with(".html")) {
            html_pages.insert(path);
            std::vector<std::string> own;
            for (const auto& s : inline_scripts(bytes)) own.push_back(hash_source(s));
            const auto* listed = table.page_hashes(path);
            ASSERT_NE(listed, nullptr) << path;
            // Compared as vectors, so the page's hashes must agree in order and number, not just
            // as a set.
            EXPECT_EQ(std::vector<std::string>(listed->begin(), listed->end()), own) << path;
        }
    }
    // The loop found an entry for each disk file, so equal counts show that the table holds no
    // extra paths.
    EXPECT_EQ(table.entries().size(), on_disk.size());
    EXPECT_EQ(html_pages, (std::set<std::string>{"/index.html", "/splash.html"}));
    EXPECT_EQ(table.page_hashes("/index.html")->size(), 1u);
    EXPECT_EQ(table.page_hashes("/splash.html")->size(), 0u);
    std::vector<std::string> global(table.global_hashes().begin(), table.global_hashes().end());
    EXPECT_TRUE(std::is_sorted(global.begin(), global.end()));
    EXPECT_EQ(std::set<std::string>(global.begin(), global.end()), script_hashes);
    EXPECT_EQ(fixtures::read_file(kUiBuild / "splash" / "inter.woff2"),
              fixtures::read_file(fs::path(WRENLOCK_SOURCE_DIR) / "ui" / "node_modules" /
                                  "@fontsource-variable" / "inter" / "files" /
                                  "inter-latin-wght-normal.woff2"));
}

// Compresses in one call. size goes in as the buffer's capacity and comes back as the number of
// bytes written, so the resize cuts off the unused tail.
std::string compress(const std::string& text) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const uint8_t*>(text.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

TEST(AssetTable, FallsBackThroughHtmlAndIndexPagesAndComposesThePolicy) {
    const std::string index = compress("index"), docs = compress("docs"), about = compress("about"),
                      js = compress("js");
    // The numbers are uncompressed lengths, such as 5 for "index". The second argument holds
    // hashes shared by the pages, the third those of a single page.
    AssetTable table({{"/index.html", index, 5},
                      {"/docs/index.html", docs, 4},
                      {"/about.html", about, 5},
                      {"/a.js", js, 2}},
                     {"'sha256-A'", "'sha256-B'"}, {{"/index.html", {"'sha256-P'"}}});
    // Query and fragment do not take part in the lookup, and a directory works with or without its
    // final slash. Paths that match nothing get the index page, including /a.js/, where the slash
    // prevents a match, and /../about.html, which is not resolved to /about.html.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/about", "about"},   {"/about.html", "about"},    {"/docs", "docs"},
        {"/docs/", "docs"},    {"/docs?x=1", "docs"},       {"/a.js#frag", "js"},
        {"/missing", "index"}, {"/../about.html", "index"}, {"", "index"},
        {"a.js", "js"},        {"/a.js/", "index"},
    };
    for (const auto& [request, body] : cases) {
        auto served = table.serve(request);
        ASSERT_TRUE(served) << request;
        EXPECT_EQ(served->body, body) << request;
    }
    auto page = table.serve("/");
    EXPECT_EQ(page->mime_type, "text/html");
    // Shared hashes come first, then the page's own; /about has none of its own and ends after
    // 'sha256-B'.
    EXPECT_EQ(*page->content_security_policy,
              std::string(kReleasePolicy) + "; script-src 'self' 'sha256-A' 'sha256-B' 'sha256-P'");
    EXPECT_EQ(*table.serve("/about")->content_security_policy,
              std::string(kReleasePolicy) + "; script-src 'self' 'sha256-A' 'sha256-B'");
    EXPECT_FALSE(table.serve("/a.js")->content_security_policy);
    EXPECT_EQ(table.serve("/a.js")->mime_type, "text/javascript");

    // With no index page there is nothing to fall back to, so an unknown path yields no asset.
    AssetTable no_index({{"/a.js", js, 2}}, {}, {});
    EXPECT_FALSE(no_index.serve("/b.js"));
    AssetTable damaged({{"/index.html", "not brotli", 5}}, {}, {});
    EXPECT_FALSE(damaged.serve("/"));
}

TEST(Capabilities, OpenerScopeIsLiteralHttpsWithoutSpaceOrControl) {
    const CommandScope& scope = *find_capability("plugin:opener|open_url")->scope;
    // The prefix is matched literally and by case, and nothing has to follow it. Accented letters
    // pass as valid UTF-8, while spaces, control characters and Unicode line breaks are refused.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://example.com/a?b=c#d", true},
        {"https://", true},
        {"https://fr.example.org/wiki/D\xc3\xa9p\xc3\xb4t", true},
        {"http://example.com", false},
        {"HTTPS://example.com", false},
        {"mailto:a@b.c", false},
        {"file:///etc/passwd", false},
        {"https:/x", false},
        {"https://a b", false},
        {"https://a\tb", false},
        {"https://a\x7f", false},
        {"https://a\xc2\x85", false},      // NEL
        {"https://a\xe2\x80\xa8", false},  // line separator
        {"https://a\xff", false},          // not UTF-8
        {" https://a", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(url_in_scope(scope, url), allowed) << url;
    // This URL matches both lists and is refused, so the second list overrides the first.
    EXPECT_FALSE(url_in_scope({{"https://*"}, {"https://evil.*"}}, "https://evil.example"));
}

TEST(Capabilities, GrantOnlyTheOperationsThePagesUseAndOnlyToMain) {
    for (const auto& entry : capability_list()) {
        EXPECT_TRUE(entry.id.starts_with("plugin:")) << entry.id;
        EXPECT_EQ(entry.grant.windows, std::vector<std::string_view>{"main"}) << entry.id;
        EXPECT_EQ(entry.grant.scope.has_value(), entry.id == "plugin:opener|open_url") << entry.id;
    }
    for (const char* refused : {"plugin:event|emit", "plugin:event|emit_to",
                                "plugin:window|set_title", "plugin:opener|open_path",
                                "plugin:dialog|open", "plugin:webview|internal_toggle_devtools"})
        EXPECT_EQ(find_capability(refused), nullptr) << refused;
    EXPECT_TRUE(glob_match("main", "main"));
    EXPECT_FALSE(glob_match("main", "main2"));
    // Here ? takes exactly one character, i, and * takes the rest, -2. A pattern must cover the
    // whole name, which is why main does not match main2.
    EXPECT_TRUE(glob_match("ma?n*", "main-2"));
    EXPECT_FALSE(glob_match("*x", "main"));
}

}  // namespace
}  // namespace wrenlock
