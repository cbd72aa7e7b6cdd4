/*
 * Holds the client that receives error reports and strips private text from a report before it
 * leaves. redact_envelope drives the second part: sensitive_texts and escaped_variants turn the
 * home folder into search texts, redact_report replaces them one after another, and the
 * credentials in URLs are removed last. The installed client is the only shared state here and
 * sits behind a mutex; the text functions work on their arguments alone.
 */
#include "application/error_reporting.hpp"

#include <pwd.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "core/text.hpp"
#include "infrastructure/git_cli.hpp"

namespace wrenlock {

namespace {

std::mutex client_mutex;
std::shared_ptr<ErrorReportingClient> installed_client;

// Tells whether a code point after a match extends it: with the needle "/home/ann", the "a" in
// "/home/anna" does, while "/" or a quote does not.
bool continues_a_name(char32_t cp) {
    if (cp == '-' || cp == '.' || cp == '_') return true;
    if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC)) return true;
    switch (u_charType(static_cast<UChar32>(cp))) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

std::string trim_trailing_separators(std::string_view text) {
    while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.remove_suffix(1);
    return std::string(text);
}

std::string replace_all(std::string_view text, char from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == from)
            out += to;
        else
            out += c;
    }
    return out;
}

}  // namespace

void ErrorReporting::install(std::shared_ptr<ErrorReportingClient> client) {
    std::lock_guard lock(client_mutex);
    installed_client = std::move(client);
}

// Returns a copy of the shared pointer, so a client in use stays alive when another thread
// installs a different one.
std::shared_ptr<ErrorReportingClient> ErrorReporting::current() {
    std::lock_guard lock(client_mutex);
    return installed_client;
}

std::optional<std::string> home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home) return decode_utf8_lossy(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit, hence the fallback size. The strings in
    // the entry point into this buffer, so it must outlive the decoding below.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return std::nullopt;
    return decode_utf8_lossy(found->pw_dir);
}

std::vector<std::string> sensitive_texts(std::string_view home) {
    const std::string written = trim_trailing_separators(home);
    const std::string slashes = replace_all(written, '\\', "/");
    std::vector<std::string> out;
    // A home of "/" is trimmed to nothing and yields no text; otherwise every slash in a report
    // would become "~".
    if (slashes.size() >= 2) out.push_back(slashes);
    if (written.size() >= 2 && written != slashes) out.push_back(written);
    return out;
}

std::vector<std::string> escaped_variants(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const auto& t : texts)
        if (t.find('\\') != std::string::npos) out.push_back(replace_all(t, '\\', "\\\\"));
    return out;
}

std::string redact_report(std::string_view text, const std::vector<std::string>& needles) {
    std::string current(text);
    for (const auto& needle : needles) {
        if (needle.empty()) continue;
        std::string out;
        out.reserve(current.size());
        std::size_t pos = 0;
        for (;;) {
            const auto hit = current.find(needle, pos);
            if (hit == std::string::npos) break;
            const std::size_t end = hit + needle.size();
            out.append(current, pos, hit - pos);
            bool longer_name = false;
            if (end < current.size()) {
                std::size_t next = end;
                // Decodes a whole code point, so a multi-byte letter counts as part of a name; the
                // copy in next leaves end untouched.
                longer_name = continues_a_name(next_code_point(current, next));
            }
            if (longer_name)
                out.append(needle);
            else
                out += '~';
            pos = end;
        }
        out.append(current, pos, std::string::npos);
        current = std::move(out);
    }
    return current;
}

std::string redact_envelope(std::string bytes, const std::optional<std::string>& home) {
    if (!is_valid_utf8(bytes)) return bytes;
    std::string text = std::move(bytes);
    if (home) {
        const auto texts = sensitive_texts(*home);
        // The doubled forms go first. For a home of \ann, replacing the plain form first would
        // turn \\ann into \~ and leave a stray backslash.
        text = redact_report(redact_report(text, escaped_variants(texts)), texts);
    }
    return redact_url_credentials(text);
}

}  // namespace wrenlock
