#include "application/repository_summary.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <charconv>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "application/icon_store.hpp"
#include "application/workspace_service.hpp"
#include "core/text.hpp"
#include "domain/forge_validators.hpp"
#include "infrastructure/git_cli.hpp"

namespace wrenlock {

namespace {

// Calls `fn` with every line of `text` split at "\n", a trailing "\r" removed.
template <class Fn>
void for_each_line(std::string_view text, Fn&& fn) {
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        auto line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        fn(line);
        start = end + 1;
    }
}

std::uint32_t read_count(std::string_view text) {
    while (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    std::uint32_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return 0;
    return value;
}

RepositoryState failure_state(const GitError& error) {
    switch (error.kind) {
        case GitErrorKind::NotRepository:
            return MissingState{};
        case GitErrorKind::UnsafeRepository:
            return UnsafeState{};
        case GitErrorKind::GitNotInstalled:
            return UnreadableState{"Git est introuvable"};
        default:
            return UnreadableState{app_error_message(map_git_error(error))};
    }
}

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string web_base(std::string_view host) {
    return fmt::format("https://{}/", host);
}

std::string web_url(const ForgeRepository& repo) {
    switch (repo.kind) {
        case ForgeKind::Bitbucket:
            return web_base(kBitbucketWebHost) + repo.workspace + "/" + repo.slug;
        case ForgeKind::Gitlab:
            return web_base(kGitlabWebHost) + repo.workspace + "/" + repo.slug;
        case ForgeKind::Github:
            return web_base(kGithubWebHost) + repo.workspace + "/" + repo.slug;
        case ForgeKind::Azure:
            break;
    }
    const std::string_view ws(repo.workspace);
    const auto cut = ws.find('/');
    const auto organization = cut == std::string_view::npos ? ws : ws.substr(0, cut);
    const auto project = cut == std::string_view::npos ? std::string_view{} : ws.substr(cut + 1);
    return web_base(kAzureWebHost) + percent_encode(organization) + "/" + percent_encode(project) +
           "/_git/" + percent_encode(repo.slug);
}

Json write_state(const RepositoryState& state) {
    return std::visit(
        [](const auto& s) -> Json {
            using S = std::decay_t<decltype(s)>;
            Json j = Json::object();
            if constexpr (std::is_same_v<S, AvailableState>) {
                j["kind"] = "available";
                j["branch"] = s.branch ? Json(*s.branch) : Json(nullptr);
                j["ahead"] = s.ahead;
                j["behind"] = s.behind;
                j["changedFiles"] = s.changedFiles;
                if (s.lastCommit)
                    j["lastCommit"] = Json{{"message", s.lastCommit->message},
                                           {"timestamp", s.lastCommit->timestamp}};
                else
                    j["lastCommit"] = nullptr;
            } else if constexpr (std::is_same_v<S, MissingState>) {
                j["kind"] = "missing";
            } else if constexpr (std::is_same_v<S, UnsafeState>) {
                j["kind"] = "unsafe";
            } else {
                j["kind"] = "unreadable";
                j["message"] = s.message;
            }
            return j;
        },
        state);
}

}  // namespace

StatusCounts parse_status_summary(std::string_view output) {
    StatusCounts counts;
    for_each_line(output, [&](std::string_view line) {
        if (line.size() < 2) {
            if (line.size() == 1) ++counts.changedFiles;
            return;
        }
        if (!line.starts_with("# ")) {
            ++counts.changedFiles;
            return;
        }
        if (line == "# branch.oid (initial)") {
            counts.unborn = true;
        } else if (line.starts_with("# branch.oid ")) {
            counts.unborn = false;
        } else if (line.starts_with("# branch.head ")) {
            const auto value = line.substr(14);
            if (value != "(detached)") counts.branch = std::string(value);
        } else if (line.starts_with("# branch.ab ")) {
            auto value = line.substr(12);
            std::vector<std::string_view> pieces;
            std::size_t i = 0;
            while (i < value.size()) {
                while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
                const auto start = i;
                while (i < value.size() && value[i] != ' ' && value[i] != '\t') ++i;
                if (i > start) pieces.push_back(value.substr(start, i - start));
            }
            counts.ahead = pieces.size() > 0 ? read_count(pieces[0]) : 0;
            counts.behind = pieces.size() > 1 ? read_count(pieces[1]) : 0;
        }
    });
    return counts;
}

std::optional<LastCommit> parse_last_commit(std::string_view output) {
    const auto text = trim_unicode_end(output);
    const auto nul = text.find('\0');
    if (nul == std::string_view::npos) return std::nullopt;
    auto number = text.substr(0, nul);
    bool negative = false;
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    if (number.empty() || number.front() == '+' || number.front() == '-') return std::nullopt;
    // Read the magnitude as unsigned so that the most negative value still fits.
    std::uint64_t magnitude = 0;
    const auto* end = number.data() + number.size();
    const auto [ptr, ec] = std::from_chars(number.data(), end, magnitude);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (magnitude > kMax + (negative ? 1 : 0)) return std::nullopt;
    const std::int64_t timestamp =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return LastCommit{std::string(text.substr(nul + 1)), timestamp};
}

std::vector<RemoteEntry> parse_remote_urls(std::string_view output) {
    std::vector<RemoteEntry> out;
    for_each_line(output, [&](std::string_view line) {
        const auto blank = line.find_first_of(" \t");
        if (blank == std::string_view::npos) return;
        const auto key = line.substr(0, blank);
        if (key.size() < 11 || !key.starts_with("remote.") || !key.ends_with(".url")) return;
        out.push_back(RemoteEntry{std::string(key.substr(7, key.size() - 11)),
                                  std::string(trim_unicode(line.substr(blank + 1)))});
    });
    return out;
}

RepositoryProbe read_repository_summary(const std::string& path) {
    RepositoryProbe probe{path, MissingState{}};
    if (!is_directory(path)) return probe;
    auto status =
        run_git_ignoring_broken_submodules(path, {"status", "--porcelain=v2", "--branch"});
    if (!status) {
        probe.state = failure_state(status.error());
        return probe;
    }
    const auto counts = parse_status_summary(*status);
    AvailableState available;
    available.branch = counts.branch;
    available.ahead = counts.ahead;
    available.behind = counts.behind;
    available.changedFiles = counts.changedFiles;
    if (!counts.unborn) {
        auto log = run_git(path, {"log", "-1", "--format=%ct%x00%s"});
        if (!log) {
            probe.state = failure_state(log.error());
            return probe;
        }
        available.lastCommit = parse_last_commit(*log);
    }
    if (auto remotes = run_git(path, {"config", "--get-regexp", "^remote\\..*\\.url$"}))
        available.remotes = parse_remote_urls(*remotes);
    probe.state = std::move(available);
    return probe;
}

std::vector<RepositoryProbe> probe_repositories(const std::vector<std::string>& paths) {
    std::vector<RepositoryProbe> probes;
    probes.reserve(paths.size());
    for (std::size_t first = 0; first < paths.size(); first += kSummaryBatchSize) {
        const auto count = std::min(kSummaryBatchSize, paths.size() - first);
        std::vector<std::optional<RepositoryProbe>> slots(count);
        std::vector<std::thread> threads;
        threads.reserve(count);
        auto probe_into = [&](std::size_t i) noexcept {
            try {
                slots[i] = read_repository_summary(paths[first + i]);
            } catch (...) {
                slots[i].reset();
            }
        };
        for (std::size_t i = 0; i < count; ++i) {
            try {
                threads.emplace_back(probe_into, i);
            } catch (const std::system_error&) {
                // No thread to be had: inspect this one on the calling thread instead.
                probe_into(i);
            }
        }
        for (auto& t : threads) t.join();
        for (std::size_t i = 0; i < count; ++i) {
            if (slots[i])
                probes.push_back(std::move(*slots[i]));
            else
                probes.push_back(RepositoryProbe{paths[first + i],
                                                 UnreadableState{"la lecture du dépôt a échoué"}});
        }
    }
    return probes;
}

std::expected<WorkspaceSnapshot, AppError> load_repository_summaries(
    const WorkspaceService& service) {
    auto loaded = load_workspace(service.workspace_file());
    if (!loaded) return std::unexpected(AppError::storage(loaded.error()));
    auto& ws = *loaded;
    WorkspaceSnapshot snapshot;
    for (auto& probe : probe_repositories(ws.repositories)) {
        RepositoryRecord record{std::move(probe), std::nullopt, std::nullopt, false};
        if (auto it = ws.appearances.find(record.probe.path); it != ws.appearances.end()) {
            record.appearance = it->second;
            if (it->second.icon)
                if (const auto* file = std::get_if<IconFileName>(&*it->second.icon))
                    if (auto icon = read_icon_file(service.icons_dir(), *file)) {
                        record.icon_bytes = std::move(icon->bytes);
                        record.icon_svg = icon->svg;
                    }
        }
        snapshot.records.push_back(std::move(record));
    }
    snapshot.openTabs = std::move(ws.openTabs);
    snapshot.theme = ws.theme;
    snapshot.panels = ws.panels;
    snapshot.automaticUpdates = ws.automaticUpdates;
    snapshot.notifications = ws.notifications;
    snapshot.changesGrouping = ws.changesGrouping;
    return snapshot;
}

std::string icon_data_url(std::string_view bytes, bool svg) {
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    encoded.resize(static_cast<std::size_t>(n));
    return fmt::format("data:{};base64,{}", svg ? "image/svg+xml" : "image/png", encoded);
}

IconPart repository_icon_dto(const std::optional<StoredAppearance>& appearance,
                             const std::optional<std::string>& icon_bytes, bool icon_svg) {
    IconPart part;
    if (!appearance) return part;
    part.displayName = appearance->displayName;
    if (!appearance->icon) return part;
    if (const auto* builtin = std::get_if<BuiltinIcon>(&*appearance->icon)) {
        part.icon =
            IconDto{IconDto::Kind::Builtin, std::string(builtin_icon_name(*builtin)), {}, {}};
    } else if (icon_bytes) {
        const auto& file = std::get<IconFileName>(*appearance->icon);
        part.icon =
            IconDto{IconDto::Kind::Image, {}, file.name, icon_data_url(*icon_bytes, icon_svg)};
    }
    return part;
}

std::optional<ForgeLink> forge_link(const std::vector<RemoteEntry>& remotes) {
    for (const bool origin_pass : {true, false}) {
        for (const auto& remote : remotes) {
            if ((remote.name == "origin") != origin_pass) continue;
            if (auto repo = parse_forge_remote(remote.name, remote.url)) {
                auto url = web_url(*repo);
                return ForgeLink{repo->kind, std::move(repo->remote), std::move(repo->workspace),
                                 std::move(repo->slug), std::move(url)};
            }
        }
    }
    return std::nullopt;
}

RepositorySummary repository_entry_dto(const RepositoryRecord& record) {
    RepositorySummary summary;
    summary.path = record.probe.path;
    summary.folderName = last_path_segment(record.probe.path);
    auto part = repository_icon_dto(record.appearance, record.icon_bytes, record.icon_svg);
    summary.name = part.displayName.value_or(summary.folderName);
    summary.displayName = std::move(part.displayName);
    summary.icon = std::move(part.icon);
    summary.state = record.probe.state;
    if (auto* available = std::get_if<AvailableState>(&summary.state)) {
        summary.forge = forge_link(available->remotes);
        available->remotes.clear();
    }
    return summary;
}

Json write_icon_dto(const std::optional<IconDto>& icon) {
    if (!icon) return nullptr;
    if (icon->kind == IconDto::Kind::Builtin)
        return Json{{"kind", "builtin"}, {"name", icon->name}};
    return Json{{"kind", "image"}, {"file", icon->file}, {"src", icon->src}};
}

Json write_repository_summary(const RepositorySummary& s) {
    Json j = Json::object();
    j["path"] = s.path;
    j["name"] = s.name;
    j["folderName"] = s.folderName;
    j["displayName"] = s.displayName ? Json(*s.displayName) : Json(nullptr);
    j["icon"] = write_icon_dto(s.icon);
    j["state"] = write_state(s.state);
    if (s.forge)
        j["forge"] = Json{{"forge", forge_kind_text(s.forge->forge)},
                          {"remote", s.forge->remote},
                          {"workspace", s.forge->workspace},
                          {"slug", s.forge->slug},
                          {"webUrl", s.forge->webUrl}};
    else
        j["forge"] = nullptr;
    return j;
}

Json repository_summary_response(const std::expected<RepositorySummary, AppError>& outcome) {
    if (outcome) return write_repository_summary(*outcome);
    return serialize_command_error(into_command_error(outcome.error()));
}

}  // namespace wrenlock
