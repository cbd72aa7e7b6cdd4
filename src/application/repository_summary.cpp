/*
 * Gathers what is known about each listed repository and turns it into the JSON the front end
 * receives. probe_repositories inspects the paths on batches of threads and gives one probe per
 * path, in list order. repository_entry_dto then joins a probe with its stored appearance and icon
 * bytes and derives the forge link from the remotes, and to_json writes the finished summary.
 * Nothing is kept between calls, and a repository or icon that cannot be read becomes a state or
 * an empty field rather than an error.
 */
#include "application/repository_summary.hpp"

#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "core/base64.hpp"
#include "core/text.hpp"
#include "domain/forge_validators.hpp"

namespace wrenlock {

namespace {

std::string web_base(std::string_view host) {
    return fmt::format("https://{}/", host);
}

// Azure's workspace holds "organization/project", so it is split and gets "/_git/" before the
// slug: "acme/tools" with slug "app" ends in "acme/tools/_git/app". The other kinds join workspace
// and slug as they stand.
std::string web_url(const ForgeRepository& repo) {
    switch (repo.kind) {
        case ForgeKind::Bitbucket:
            return web_base(kBitbucketWebHost) + repo.workspace + "/" + repo.slug;
        case ForgeKind::Gitlab:
            return web_base(kGitlabWebHost) + repo.workspace + "/" + repo.slug;
        case ForgeKind::Github:
            return web_base(kGithubWebHost) + repo.workspace + "/" + repo.slug;
        case ForgeKind::Azure:
            // Leaves the switch for the Azure form below. A kind added to the enum without its own
            // case would end up there too.
            break;
    }
    const std::string_view ws(repo.workspace);
    const auto cut = ws.find('/');
    // The cut is at the first slash, so a later slash belongs to the project and goes through
    // percent_encode with it.
    const auto organization = cut == std::string_view::npos ? ws : ws.substr(0, cut);
    const auto project = cut == std::string_view::npos ? std::string_view{} : ws.substr(cut + 1);
    return web_base(kAzureWebHost) + percent_encode(organization) + "/" + percent_encode(project) +
           "/_git/" + percent_encode(repo.slug);
}

// The last branch takes whatever alternative the tests before it leave over and reads its
// `message`, so a new state without that field fails to compile until it gets its own branch. The
// remotes of an available state are not written.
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

// Each batch is joined before the next one starts, so one slow repository holds up the batches
// after it. Twenty paths run as 8, 8 and 4.
std::vector<RepositoryProbe> probe_repositories(const std::vector<std::string>& paths) {
    std::vector<RepositoryProbe> probes;
    probes.reserve(paths.size());
    for (std::size_t first = 0; first < paths.size(); first += kSummaryBatchSize) {
        const auto count = std::min(kSummaryBatchSize, paths.size() - first);
        // One slot per path, sized before the threads start and not resized afterwards: each
        // thread writes its own element, so no lock is needed.
        std::vector<std::optional<RepositoryProbe>> slots(count);
        std::vector<std::thread> threads;
        // Reserved up front so that emplace_back cannot fail on a reallocation while earlier
        // threads run; destroying a joinable thread ends the program.
        threads.reserve(count);
        // An exception leaving a thread's function would end the program, so it is caught here and
        // shows up as an empty slot. The references stay valid because the threads are joined
        // within this loop pass.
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
        // The slots may be read only after the joins, which also make the threads' writes visible
        // here.
        for (auto& t : threads) t.join();
        for (std::size_t i = 0; i < count; ++i) {
            // An empty slot still yields a probe, with its path, so the result has as many entries
            // as the list.
            if (slots[i])
                probes.push_back(std::move(*slots[i]));
            else
                probes.push_back(RepositoryProbe{paths[first + i],
                                                 UnreadableState{"la lecture du dépôt a échoué"}});
        }
    }
    return probes;
}

// The media type follows the flag alone; the bytes are not examined.
std::string icon_data_url(std::string_view bytes, bool svg) {
    return fmt::format("data:{};base64,{}", svg ? "image/svg+xml" : "image/png",
                       base64_encode(bytes));
}

// The display name is kept even when the icon cannot be given: an image whose bytes are absent
// leaves `icon` empty.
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
        // std::get throws for any alternative but IconFileName, so a further kind of icon needs a
        // branch of its own above.
        const auto& file = std::get<IconFileName>(*appearance->icon);
        part.icon =
            IconDto{IconDto::Kind::Image, {}, file.name, icon_data_url(*icon_bytes, icon_svg)};
    }
    return part;
}

// The first remote that parses wins. With "upstream" listed before "origin", origin is still tried
// first, and upstream is used when none of origin's URLs parses.
std::optional<ForgeLink> forge_link(const std::vector<RemoteEntry>& remotes) {
    for (const bool origin_pass : {true, false}) {
        for (const auto& remote : remotes) {
            if ((remote.name == "origin") != origin_pass) continue;
            if (auto repo = parse_forge_remote(remote.name, remote.url)) {
                // Built before the moves below, which empty the fields it reads.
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
    // Reads the display name before the next line moves it out.
    summary.name = part.displayName.value_or(summary.folderName);
    summary.displayName = std::move(part.displayName);
    summary.icon = std::move(part.icon);
    summary.state = record.probe.state;
    if (auto* available = std::get_if<AvailableState>(&summary.state)) {
        summary.forge = forge_link(available->remotes);
        // The remotes were needed for the link only. This clears the summary's copy; the record
        // keeps its own.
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

// Building a Json from a summary, as repository_summary_response does, goes through this function.
// Absent optional values are written as null, so the set of keys stays the same.
void to_json(Json& j, const RepositorySummary& s) {
    j = Json::object();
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
}

Json repository_summary_response(const std::expected<RepositorySummary, AppError>& outcome) {
    if (outcome) return Json(*outcome);
    return serialize_command_error(into_command_error(outcome.error()));
}

}  // namespace wrenlock
