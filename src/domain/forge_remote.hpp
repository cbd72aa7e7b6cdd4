#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/forge_kind.hpp"

namespace wrenlock {

// A git remote recognised as a repository on one of the public forges.
struct ForgeRepository {
    std::string remote;     // the git remote's name, unchanged
    std::string workspace;  // owner part; Azure DevOps: organization + "/" + project
    std::string slug;       // repository name, without ".git"
    ForgeKind kind;

    bool operator==(const ForgeRepository&) const = default;
};

// Public hosts of the recognised services. Only these are recognised: a self-hosted server never
// is, whatever its name.
inline constexpr std::string_view kBitbucketWebHost = "bitbucket.org";
inline constexpr std::string_view kGitlabWebHost = "gitlab.com";
inline constexpr std::string_view kGithubWebHost = "github.com";
inline constexpr std::string_view kAzureWebHost = "dev.azure.com";
inline constexpr std::string_view kAzureSshHost = "ssh.dev.azure.com";
inline constexpr std::string_view kAzureLegacyDomain = "visualstudio.com";
inline constexpr std::string_view kAzureLegacySshHost = "vs-ssh.visualstudio.com";

// Recognises the forge, owner and repository from a remote URL alone (no network, no settings).
// The https://, http:// and ssh:// forms and the short user@host:path form are understood; user
// information and ports are ignored. Every refusal is "nothing".
std::optional<ForgeRepository> parse_forge_remote(std::string_view remote_name,
                                                  std::string_view remote_url);

// Decodes %XX escapes of one path segment ("+" stays "+"). Refuses a malformed escape and a
// result that is not UTF-8.
std::optional<std::string> percent_decode_segment(std::string_view segment);

}  // namespace wrenlock
