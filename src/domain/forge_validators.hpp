#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "core/json.hpp"
#include "core/json_document.hpp"
#include "domain/forge_kind.hpp"

namespace wrenlock {

// Input rules for every forge identifier that reaches a request address or the settings file.
// Pure functions; each caller decides which AppError a refusal becomes.

// Owner and repository names of each forge; nothing is trimmed. For Azure DevOps the workspace
// is organization + "/" + project.
bool validate_forge_repository(ForgeKind kind, std::string_view workspace, std::string_view slug);
// 1 to 255 bytes, at most 20 "/"-separated groups, each a valid GitLab path segment.
bool validate_gitlab_namespace(std::string_view text);
// Azure DevOps project or repository name: 1 to 64 characters, Unicode letters and numbers,
// ASCII letters and digits, space, "-", "." and "_"; no space or "." at either end.
bool is_valid_azure_name(std::string_view text);
// Azure DevOps organization: 1 to 50 ASCII letters, digits and "-", no "-" at either end.
bool is_valid_azure_organization(std::string_view text);

// Unicode white space, or the code points 0-31, 127 and 128-159.
bool is_space_or_control(char32_t cp);

struct AccountCredentials {
    std::string email;
    std::string token;
    bool operator==(const AccountCredentials&) const = default;
};

// A personal access token as typed: trimmed of Unicode white space, then 1 to 4096 bytes with
// no white space and no control character. Nothing otherwise.
std::optional<std::string> check_access_token(std::string_view text);

// Trims both texts; the token passes check_access_token and the e-mail passes validate_email.
// Otherwise invalidAccount.
std::expected<AccountCredentials, AppError> validate_account_credentials(std::string_view email,
                                                                         std::string_view token);
bool validate_email(std::string_view text);

// The Jira site address with "https://" added when no scheme is written; plain http only for
// localhost and 127.0.0.1; no user information, query or fragment. A path is kept.
std::optional<std::string> normalize_jira_site(std::string_view text);

// PROJECT-123: the key unchanged, or nothing.
std::optional<std::string> parse_jira_issue_key(std::string_view text);

// A GitHub login: 1 to 39 ASCII letters, digits and "-", no "-" at either end, no "--".
bool is_github_login(std::string_view text);
// A Bitbucket workspace or repository slug: 1 to 128 bytes of ASCII letters, digits, "-", "."
// and "_", not beginning with ".".
bool is_bitbucket_name(std::string_view text);

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" with hexadecimal digits of either case.
bool is_bitbucket_uuid(std::string_view text);

// A numeric identifier as a forge writes it (GitLab user, GitLab, GitHub and Azure DevOps
// pipeline): 1 to 20 ASCII digits, the first not "0".
bool is_numeric_forge_id(std::string_view text);

// The build number hidden in a check's web address (Bitbucket, GitLab, GitHub, Azure DevOps
// forms), or nothing.
std::optional<std::uint64_t> pipeline_number_from_url(const std::optional<std::string>& url);

// An unsigned decimal number with an optional leading "+", fitting in 64 bits.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

// "morceaux:N" with N from 1 to 16.
std::optional<unsigned> parse_secret_chunk_header(std::string_view text);

AppError device_code_expired_error();

// Every byte except A-Z a-z 0-9 - . _ ~ written as %XX (upper-case hexadecimal).
std::string percent_encode(std::string_view text);

// Unix seconds of an ISO 8601 / RFC 3339 date-time, read leniently; nothing when unreadable or
// when the value does not fit in 64 bits. The common exact shape is read directly, to the value
// parse_timestamp_leniently gives, which reads every other one.
std::optional<std::int64_t> parse_timestamp(std::string_view text);
std::optional<std::int64_t> parse_timestamp_leniently(std::string_view text);

// The value at an RFC 6901 JSON pointer ("" is the whole value), or nullptr. Never throws.
const Json* value_at_pointer(const Json& value, std::string_view pointer);
std::optional<JsonView> value_at_pointer(JsonView value, std::string_view pointer);
// value_at_pointer of each of `pointers`, into the same place of `found` (as many): an object's
// members are walked once for every pointer whose first token is a plain name, instead of once
// each, for readers that take several fields of one record.
void values_at_pointers(const Json& value, std::span<const std::string_view> pointers,
                        std::span<const Json*> found);
void values_at_pointers(JsonView value, std::span<const std::string_view> pointers,
                        std::span<std::optional<JsonView>> found);
// The same into an array: what each pointer leads to, as value_at_pointer gives it.
template <class Value, std::size_t N>
auto values_at(const Value& value, const std::array<std::string_view, N>& pointers) {
    std::array<decltype(value_at_pointer(value, {})), N> found{};
    values_at_pointers(value, pointers, found);
    return found;
}

// parse_timestamp of the trimmed string at the pointer; nothing for a non-string or a blank one.
std::optional<std::int64_t> timestamp_at(const Json& value, std::string_view pointer);
std::optional<std::int64_t> timestamp_at(JsonView value, std::string_view pointer);
// The same of a value already found, or of nothing.
std::optional<std::int64_t> timestamp_value(const Json* found);
std::optional<std::int64_t> timestamp_value(const std::optional<JsonView>& found);

}  // namespace wrenlock
