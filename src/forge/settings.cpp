/*
 * Turns the stored forge connections into JSON text and back, and reads and writes the file that
 * holds them. Reading goes in stages: the bytes are parsed strictly into a StoredSettings,
 * stopping at the first member of the wrong shape, and the Jira record is then normalised. Below
 * read_forge_settings, errors are plain sentences; that function decides whether a failure gives
 * the defaults or an AppError. The writer and the readers share key names and method spellings by
 * convention alone, so a change on one side needs the same change on the other.
 */
#include "forge/settings.hpp"

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "core/json.hpp"
#include "domain/forge_validators.hpp"

namespace wrenlock {

namespace {

// The error is the sentence that parse_stored_settings hands up as the reason why the file is
// unreadable.
template <class T>
using Read = std::expected<T, std::string>;

// These spellings must stay in step with read_method: any other text written here would make the
// next read reject the whole file, not just one connection.
std::string_view method_text(CredentialMethod method) {
    return method == CredentialMethod::OAuth ? "oauth" : "apiToken";
}

// An empty string passes, which is how the empty email of a browser sign-in is read back. Text of
// another JSON type is refused, never converted.
Read<std::string> required_text(const Json& object, std::string_view key) {
    const Json* value = json_member(object, key);
    if (value == nullptr) return std::unexpected(fmt::format("missing field `{}`", key));
    if (!value->is_string()) return std::unexpected(json_type_mismatch(*value, "a string"));
    return value->get<std::string>();
}

// An absent method means an API token, but a null one is refused because it is not a string. The
// comparison is exact, so "OAuth" is an unknown variant.
Read<CredentialMethod> read_method(const Json& object) {
    const Json* value = json_member(object, "method");
    if (value == nullptr) return CredentialMethod::ApiToken;
    if (!value->is_string()) return std::unexpected(json_type_mismatch(*value, "a string"));
    const auto& text = value->get_ref<const std::string&>();
    if (text == "oauth") return CredentialMethod::OAuth;
    if (text == "apiToken") return CredentialMethod::ApiToken;
    return std::unexpected(
        fmt::format("unknown variant `{}`, expected `oauth` or `apiToken`", text));
}

// A connection member: absent or null is no connection; anything but an object is unreadable.
template <class T, class Reader>
Read<std::optional<T>> read_connection(const Json& root, std::string_view key, Reader reader) {
    // Two layers of result: the outer error makes the whole file unreadable, while an empty
    // optional inside a success only says that there is no such connection.
    const Json* value = json_member(root, key);
    if (value == nullptr || value->is_null()) return std::optional<T>{};
    if (!value->is_object()) return std::unexpected(json_type_mismatch(*value, "a map"));
    Read<T> record = reader(*value);
    // The key is put in front so that the message tells which connection is wrong: a Jira record
    // without its site gives "jira: missing field `site`".
    if (!record) return std::unexpected(fmt::format("{}: {}", key, record.error()));
    return std::optional<T>(std::move(*record));
}

// Members are checked in the order written here, so a record with several faults reports the first
// of them.
Read<StoredJira> read_jira(const Json& object) {
    StoredJira jira;
    auto site = required_text(object, "site");
    if (!site) return std::unexpected(site.error());
    jira.site = std::move(*site);
    // A null cloudId counts as absent, and any other non-string is refused. The form of the
    // identifier is not judged here: normalize_stored_settings does that, where a bad one costs at
    // most this connection and not the whole file.
    if (const Json* cloud = json_member(object, "cloudId"); cloud != nullptr && !cloud->is_null()) {
        if (!cloud->is_string()) return std::unexpected(json_type_mismatch(*cloud, "a string"));
        jira.cloud_id = cloud->get<std::string>();
    }
    auto email = required_text(object, "email");
    if (!email) return std::unexpected(email.error());
    jira.email = std::move(*email);
    auto name = required_text(object, "displayName");
    if (!name) return std::unexpected(name.error());
    jira.display_name = std::move(*name);
    auto method = read_method(object);
    if (!method) return std::unexpected(method.error());
    jira.method = *method;
    return jira;
}

Read<StoredBitbucket> read_bitbucket(const Json& object) {
    auto email = required_text(object, "email");
    if (!email) return std::unexpected(email.error());
    auto name = required_text(object, "displayName");
    if (!name) return std::unexpected(name.error());
    auto method = read_method(object);
    if (!method) return std::unexpected(method.error());
    return StoredBitbucket{std::move(*email), std::move(*name), *method};
}

Read<StoredGitLab> read_gitlab(const Json& object) {
    auto name = required_text(object, "displayName");
    if (!name) return std::unexpected(name.error());
    auto method = read_method(object);
    if (!method) return std::unexpected(method.error());
    return StoredGitLab{std::move(*name), *method};
}

Read<StoredAzure> read_azure(const Json& object) {
    auto organization = required_text(object, "organization");
    if (!organization) return std::unexpected(organization.error());
    auto name = required_text(object, "displayName");
    if (!name) return std::unexpected(name.error());
    auto method = read_method(object);
    if (!method) return std::unexpected(method.error());
    return StoredAzure{std::move(*organization), std::move(*name), *method};
}

}  // namespace

// Text for parse_stored_settings to read back. A key renamed here and not in the readers would
// lose its value or make the file unreadable.
std::string render_stored_settings(const StoredSettings& settings) {
    Json root = Json::object();
    root["version"] = 1;
    if (const auto& jira = settings.jira) {
        Json j = Json::object();
        j["site"] = jira->site;
        // Left out when there is none; read_jira takes the missing key as an empty optional.
        if (jira->cloud_id) j["cloudId"] = *jira->cloud_id;
        j["email"] = jira->email;
        j["displayName"] = jira->display_name;
        j["method"] = method_text(jira->method);
        root["jira"] = std::move(j);
    } else {
        // An absent Jira or Bitbucket connection is written as an explicit null.
        root["jira"] = nullptr;
    }
    if (const auto& bitbucket = settings.bitbucket) {
        root["bitbucket"] = Json{{"email", bitbucket->email},
                                 {"displayName", bitbucket->display_name},
                                 {"method", method_text(bitbucket->method)}};
    } else {
        root["bitbucket"] = nullptr;
    }
    // From here on an absent connection leaves its key out instead of writing null.
    // read_connection takes both forms for the same thing.
    if (const auto& gitlab = settings.gitlab)
        root["gitlab"] =
            Json{{"displayName", gitlab->display_name}, {"method", method_text(gitlab->method)}};
    if (const auto& github = settings.github)
        root["github"] =
            Json{{"displayName", github->display_name}, {"method", method_text(github->method)}};
    if (const auto& azure = settings.azure)
        root["azure"] = Json{{"organization", azure->organization},
                             {"displayName", azure->display_name},
                             {"method", method_text(azure->method)}};
    root["linkIssues"] = settings.link_issues;
    return dump_json(root, 2);
}

// Any error makes the whole text unreadable; no partly filled settings are returned. A key that is
// not looked up here has no place in StoredSettings, so the next write drops it.
std::expected<StoredSettings, std::string> parse_stored_settings(std::string_view bytes) {
    auto parsed = parse_json_strict(bytes);
    if (!parsed) return std::unexpected(parsed.error());
    const Json& root = *parsed;
    if (!root.is_object())
        return std::unexpected(json_type_mismatch(root, "struct StoredSettings"));

    // The version must be present and be an unsigned number of at most 32 bits, or the file is
    // unreadable. Its value decides nothing afterwards: 1 and 7 are read alike.
    const Json* version = json_member(root, "version");
    if (version == nullptr) return std::unexpected(std::string("missing field `version`"));
    if (auto v = read_json_unsigned(*version, 32); !v) return std::unexpected(v.error());

    StoredSettings settings;
    auto jira = read_connection<StoredJira>(root, "jira", read_jira);
    if (!jira) return std::unexpected(jira.error());
    settings.jira = std::move(*jira);
    auto bitbucket = read_connection<StoredBitbucket>(root, "bitbucket", read_bitbucket);
    if (!bitbucket) return std::unexpected(bitbucket.error());
    settings.bitbucket = std::move(*bitbucket);
    auto gitlab = read_connection<StoredGitLab>(root, "gitlab", read_gitlab);
    if (!gitlab) return std::unexpected(gitlab.error());
    settings.gitlab = std::move(*gitlab);
    auto github = read_connection<StoredGitLab>(root, "github", read_gitlab);
    if (!github) return std::unexpected(github.error());
    settings.github = std::move(*github);
    auto azure = read_connection<StoredAzure>(root, "azure", read_azure);
    if (!azure) return std::unexpected(azure.error());
    settings.azure = std::move(*azure);

    // A missing key keeps the default of true. Null is not a boolean, so unlike a null connection
    // it makes the file unreadable.
    if (const Json* link = json_member(root, "linkIssues"); link != nullptr) {
        if (!link->is_boolean()) return std::unexpected(json_type_mismatch(*link, "a boolean"));
        settings.link_issues = link->get<bool>();
    }
    return settings;
}

// Length and alphabet are checked, not the places of the hyphens. A UUID of 36 characters passes;
// an identifier of 65 digits does not.
bool is_valid_cloud_id(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    for (const char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '-') return false;
    }
    return true;
}

StoredSettings normalize_stored_settings(StoredSettings settings) {
    auto& jira = settings.jira;
    if (!jira) return settings;
    // This has to come before the OAuth test, so that a malformed identifier counts as a missing
    // one. With cloudId "xyz", an OAuth connection loses the identifier here and is dropped just
    // below, while an API token connection stays.
    if (jira->cloud_id && !is_valid_cloud_id(*jira->cloud_id)) jira->cloud_id.reset();
    if (jira->method == CredentialMethod::OAuth && !jira->cloud_id) {
        jira.reset();
        return settings;
    }
    // A site that cannot be normalised removes the Jira record alone; the other connections are
    // returned as they came.
    auto site = normalize_jira_site(jira->site);
    if (!site) {
        jira.reset();
        return settings;
    }
    jira->site = std::move(*site);
    if (jira->method == CredentialMethod::ApiToken) jira->cloud_id.reset();
    return settings;
}

// Writes what it is given, without normalising it first.
std::expected<void, std::string> save_stored_settings(const std::filesystem::path& path,
                                                      const StoredSettings& settings) {
    return write_file_atomically(path, render_stored_settings(settings));
}

std::expected<StoredSettings, AppError> read_forge_settings(const std::filesystem::path& path) {
    // Bytes that are not UTF-8 are a read failure, not unreadable settings: the file stays where
    // it is and every call reports it until it is repaired.
    auto bytes = read_text_file(path);
    if (!bytes) {
        // A first start has no file yet, so this is the normal way to the defaults and not a
        // failure.
        if (bytes.error().not_found()) return StoredSettings{};
        return std::unexpected(AppError::storage(bytes.error().text));
    }
    auto parsed = parse_stored_settings(*bytes);
    // The file is moved away before the defaults are returned. Were it left in place, the next
    // save would overwrite content that the user might still want to recover; if the move fails,
    // the caller therefore gets an error and no defaults.
    if (!parsed) {
        if (auto moved = set_aside_unreadable_file(path); !moved)
            return std::unexpected(AppError::storage(moved.error()));
        return StoredSettings{};
    }
    // Normalised in memory only: what was dropped stays in the file until the next write.
    return normalize_stored_settings(std::move(*parsed));
}

}  // namespace wrenlock
