#include <memory>
#include <string>

#include "commands/bindings.hpp"
#include "commands/services.hpp"
#include "domain/arguments.hpp"
#include "infrastructure/git_commits.hpp"

namespace wrenlock {

namespace {

std::optional<std::string_view> view(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

}  // namespace

void install_commit_commands(CommandTable& table, const Environment& env) {
    (void)env;
    table.services().add(std::make_shared<CommitService>());
    const auto commits = [] { return role<CommitService>("commits"); };

    table.bind(CommandDef{
        "commit_details",
        {commits()},
        {arg<std::string>("path"), arg<std::string>("commit")},
        [](const Call& call) -> CommandOutcome {
            const auto& path = call.arg<std::string>("path");
            if (auto ok = check_repository_path(path); !ok) return std::unexpected(ok.error());
            auto id = parse_commit_id(call.arg<std::string>("commit"));
            if (!id) return std::unexpected(id.error());
            auto record = read_commit_details(path, *id);
            if (!record) return std::unexpected(map_git_error(std::move(record.error())));
            return commit_details_dto(*record);
        },
    });

    table.bind(CommandDef{
        "file_diff",
        {commits()},
        {arg<std::string>("path"), arg<std::string>("commit"), arg<std::string>("file"),
         optional_arg<std::string>("oldFile"), arg<bool>("full")},
        [](const Call& call) -> CommandOutcome {
            const auto old_file = call.opt<std::string>("oldFile");
            auto diff = commit_file_diff(
                call.arg<std::string>("path"), call.arg<std::string>("commit"),
                call.arg<std::string>("file"), view(old_file), call.arg<bool>("full"));
            if (!diff) return std::unexpected(std::move(diff.error()));
            return write_diff_json(*diff);
        },
    });

    table.bind(CommandDef{
        "file_blame",
        {commits()},
        {arg<std::string>("path"), optional_arg<std::string>("commit"), arg<std::string>("file")},
        [](const Call& call) -> CommandOutcome {
            const auto& file = call.arg<std::string>("file");
            if (auto ok = check_path_argument(file); !ok) return std::unexpected(ok.error());
            std::optional<ObjectId> commit;
            if (const auto text = call.opt<std::string>("commit")) {
                auto id = parse_commit_id(*text);
                if (!id) return std::unexpected(id.error());
                commit = *id;
            }
            const auto& path = call.arg<std::string>("path");
            if (auto ok = check_repository_path(path); !ok) return std::unexpected(ok.error());
            auto blame = read_file_blame(path, commit, file);
            if (!blame) return std::unexpected(map_git_error(std::move(blame.error())));
            return blame_dto(*blame);
        },
    });
}

}  // namespace wrenlock
