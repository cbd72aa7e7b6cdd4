/*
 * Decides from a git remote's URL text whether it points to a repository on a known forge, and
 * pulls out owner and repository name. parse_forge_remote tries one recogniser after another and
 * returns the first match. A recogniser splits the URL into host and path, compares the host with
 * fixed names, cuts the path at the slashes its forge uses, and accepts the parts if the forge's
 * naming rules hold. Nothing is kept between calls, and a refusal at one step simply lets the next
 * recogniser try.
 */
#include "domain/forge_remote.hpp"

#include <vector>

#include "core/text.hpp"
#include "domain/forge_validators.hpp"

namespace wrenlock {

namespace {

struct SplitUrl {
    std::string host;  // ASCII lower-cased
    std::string path;  // without leading and trailing "/"
};

std::string_view after_last_at(std::string_view text) {
    auto at = text.rfind('@');
    return at == std::string_view::npos ? text : text.substr(at + 1);
}

std::optional<SplitUrl> split_remote_url(std::string_view url) {
    url = trim_unicode(url);
    std::string_view host;
    std::string_view path;
    bool has_scheme = false;
    for (std::string_view prefix : {"https://", "http://", "ssh://"}) {
        if (url.starts_with(prefix)) {
            std::string_view rest = url.substr(prefix.size());
            auto slash = rest.find('/');
            // With a scheme, a host that no "/" follows has no path, so there is no repository to
            // name.
            if (slash == std::string_view::npos) return std::nullopt;
            host = after_last_at(rest.substr(0, slash));
            // Drops a port: "github.com:443" becomes "github.com". Without a colon, find gives
            // npos and substr keeps the whole host.
            host = host.substr(0, host.find(':'));
            path = rest.substr(slash + 1);
            has_scheme = true;
            break;
        }
    }
    if (!has_scheme) {
        auto colon = url.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = after_last_at(url.substr(0, colon));
        path = url.substr(colon + 1);
    }
    while (path.starts_with('/')) path.remove_prefix(1);
    while (path.ends_with('/')) path.remove_suffix(1);

    // The host is lowered so that the recognisers can compare it byte for byte; the path keeps its
    // case, as it becomes the names shown in the result.
    return SplitUrl{ascii_lowercase(host), std::string(path)};
}

// Takes off one suffix, in lower case: "a.git.git" becomes "a.git", which the GitHub and GitLab
// slug rules then refuse.
void remove_git_suffix(std::string& text) {
    if (text.ends_with(".git")) text.resize(text.size() - 4);
}

// The host itself, or the host followed by "-" and at least one character (an SSH alias).
bool is_host_or_alias(std::string_view host, std::string_view expected) {
    if (host == expected) return true;
    return host.size() > expected.size() + 1 && host.starts_with(expected) &&
           host[expected.size()] == '-';
}

// The common last step of three recognisers: the forge's own rules decide, and the views into the
// caller's split path are copied because that path ends with the caller.
std::optional<ForgeRepository> make(std::string_view remote, std::string_view workspace,
                                    std::string_view slug, ForgeKind kind) {
    if (!validate_forge_repository(kind, workspace, slug)) return std::nullopt;
    return ForgeRepository{std::string(remote), std::string(workspace), std::string(slug), kind};
}

std::optional<ForgeRepository> recognise_bitbucket(std::string_view remote, std::string_view url) {
    auto split = split_remote_url(url);
    if (!split) return std::nullopt;
    remove_git_suffix(split->path);
    const std::string_view host = split->host;
    bool matched = false;
    // Looks at later occurrences too, since the first may sit inside another label: in
    // "xbitbucket.org.bitbucket.org" the one at 1 follows an "x" and fails, the one at 15 follows
    // a dot and matches.
    for (auto pos = host.find(kBitbucketWebHost); pos != std::string_view::npos;
         pos = host.find(kBitbucketWebHost, pos + 1)) {
        const auto end = pos + kBitbucketWebHost.size();
        const bool before_ok = pos == 0 || host[pos - 1] == '.';
        const bool after_ok = end == host.size() || host[end] == '-';
        if (before_ok && after_ok) {
            matched = true;
            break;
        }
    }
    if (!matched) return std::nullopt;
    const std::string_view path = split->path;
    auto slash = path.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    // Cut at the first slash: in "owner/repo/src" the slug would be "repo/src", which validation
    // refuses because "/" is no name character.
    return make(remote, path.substr(0, slash), path.substr(slash + 1), ForgeKind::Bitbucket);
}

std::optional<ForgeRepository> recognise_gitlab(std::string_view remote, std::string_view url) {
    auto split = split_remote_url(url);
    if (!split) return std::nullopt;
    remove_git_suffix(split->path);
    const std::string_view host = split->host;
    const bool host_ok = is_host_or_alias(host, kGitlabWebHost) ||
                         (host.starts_with("www.") && host.substr(4) == kGitlabWebHost);
    if (!host_ok) return std::nullopt;
    const std::string_view path = split->path;
    // GitLab groups nest, so the last slash separates the project: "group/sub/project" gives the
    // workspace "group/sub" and the slug "project".
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return make(remote, path.substr(0, slash), path.substr(slash + 1), ForgeKind::Gitlab);
}

std::optional<ForgeRepository> recognise_github(std::string_view remote, std::string_view url) {
    auto split = split_remote_url(url);
    if (!split) return std::nullopt;
    remove_git_suffix(split->path);
    const std::string_view host = split->host;
    const bool host_ok = is_host_or_alias(host, kGithubWebHost) ||
                         ((host.starts_with("www.") || host.starts_with("ssh.")) &&
                          host.substr(4) == kGithubWebHost);
    if (!host_ok) return std::nullopt;
    const std::string_view path = split->path;
    auto slash = path.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return make(remote, path.substr(0, slash), path.substr(slash + 1), ForgeKind::Github);
}

std::optional<ForgeRepository> recognise_azure(std::string_view remote, std::string_view url) {
    auto split = split_remote_url(url);
    if (!split) return std::nullopt;

    std::vector<std::string> seg;
    std::string_view path = split->path;
    // Segments are split first and decoded afterwards, so an escaped slash ("%2F") stays inside
    // its segment instead of adding one. The name check below then refuses it. An empty path gives
    // one empty segment, which fits none of the forms.
    for (;;) {
        auto slash = path.find('/');
        auto decoded = percent_decode_segment(path.substr(0, slash));
        if (!decoded) return std::nullopt;
        seg.push_back(std::move(*decoded));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }

    const std::string_view host = split->host;
    const std::string legacy_suffix = "." + std::string(kAzureLegacyDomain);
    std::string organization, project, repository;
    bool matched = false;
    if (host == kAzureWebHost) {
        if (seg.size() == 4 && seg[2] == "_git") {
            organization = seg[0], project = seg[1], repository = seg[3];
            matched = true;
        } else if (seg.size() == 3 && seg[1] == "_git") {
            organization = seg[0], project = seg[2], repository = seg[2];
            matched = true;
        }
    }
    // SSH paths put a version first and have no "_git": "v3/org/project/repo".
    if (!matched && (host == kAzureSshHost || host == kAzureLegacySshHost) && seg.size() == 4 &&
        seg[0] == "v3") {
        organization = seg[1], project = seg[2], repository = seg[3];
        matched = true;
    }
    // The legacy SSH host outside the "v3" form is an organization host like any other.
    if (!matched && host.ends_with(legacy_suffix)) {
        // The organization is the host's front part, "acme" in "acme.visualstudio.com", and so is
        // in lower case, unlike one read from a path.
        const std::string host_org(host.substr(0, host.size() - legacy_suffix.size()));
        if (seg.size() == 4 && seg[0] == "DefaultCollection" && seg[2] == "_git") {
            organization = host_org, project = seg[1], repository = seg[3];
            matched = true;
        } else if (seg.size() == 3 && seg[1] == "_git") {
            organization = host_org, project = seg[0], repository = seg[2];
            matched = true;
        } else if (seg.size() == 2 && seg[0] == "_git") {
            organization = host_org, project = seg[1], repository = seg[1];
            matched = true;
        }
    }
    if (!matched) return std::nullopt;

    remove_git_suffix(repository);
    if (!is_valid_azure_organization(organization) || !is_valid_azure_name(project) ||
        !is_valid_azure_name(repository)) {
        return std::nullopt;
    }
    // An organization cannot contain "/", so validate_forge_repository can split this workspace
    // again at its first slash.
    return ForgeRepository{std::string(remote), organization + "/" + project, repository,
                           ForgeKind::Azure};
}

}  // namespace

std::optional<std::string> percent_decode_segment(std::string_view segment) {
    std::string out;
    out.reserve(segment.size());
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != '%') {
            out.push_back(segment[i]);
            continue;
        }
        // Both digits must be there: in "a%2" the escape is at 1 and 1 + 2 reaches the size 3, so
        // the segment is refused.
        if (i + 2 >= segment.size()) return std::nullopt;
        const int hi = hex_digit_value(segment[i + 1]);
        const int lo = hex_digit_value(segment[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    // Tested on the whole result because one character can span several escapes: "%C3%A9" is a
    // single letter, though neither byte is valid alone.
    if (!is_valid_utf8(out)) return std::nullopt;
    return out;
}

std::optional<ForgeRepository> parse_forge_remote(std::string_view remote_name,
                                                  std::string_view remote_url) {
    if (auto found = recognise_bitbucket(remote_name, remote_url)) return found;
    if (auto found = recognise_gitlab(remote_name, remote_url)) return found;
    if (auto found = recognise_github(remote_name, remote_url)) return found;
    return recognise_azure(remote_name, remote_url);
}

}  // namespace wrenlock
