#include <string>

#include "commands/bindings.hpp"
#include "commands/services.hpp"
#include "domain/arguments.hpp"
#include "domain/ref_name.hpp"
#include "infrastructure/git_merge_ops.hpp"

namespace wrenlock {

namespace {

Json comparison_dto(const BranchComparison& comparison) {
    Json commits = Json::array();
    for (const auto& c : comparison.commits) {
        Json j = Json::object();
        j["summary"] = c.summary;
        j["body"] = c.body;
        commits.push_back(std::move(j));
    }
    Json out = Json::object();
    out["commits"] = std::move(commits);
    out["totalCommits"] = comparison.total_commits;
    out["changedFiles"] = comparison.changed_files;
    return out;
}

}  // namespace

// HistoryService is registered with the history commands; these only need its presence.
void install_merge_commands(CommandTable& table, const Environment& env) {
    (void)env;
    const auto history = [] { return std::vector<RoleSpec>{role<HistoryService>("history")}; };

    table.bind(CommandDef{"merge_reference",
                          history(),
                          {arg<std::string>("path"), arg<std::string>("reference")},
                          [](const Call& call) -> CommandOutcome {
                              const auto& path = call.arg<std::string>("path");
                              const auto& reference = call.arg<std::string>("reference");
                              if (auto c = check_ref_name(reference); !c)
                                  return std::unexpected(c.error());
                              if (auto c = check_repository_path(path); !c)
                                  return std::unexpected(c.error());
                              auto up_to_date = run_merge(path, reference);
                              if (!up_to_date)
                                  return std::unexpected(
                                      map_git_error(std::move(up_to_date.error())));
                              return Json(!*up_to_date);
                          }});

    table.bind(CommandDef{"rebase_onto",
                          history(),
                          {arg<std::string>("path"), arg<std::string>("reference")},
                          [](const Call& call) -> CommandOutcome {
                              const auto& path = call.arg<std::string>("path");
                              const auto& reference = call.arg<std::string>("reference");
                              if (auto c = check_ref_name(reference); !c)
                                  return std::unexpected(c.error());
                              if (auto c = check_repository_path(path); !c)
                                  return std::unexpected(c.error());
                              return null_or_error(run_rebase_onto(path, reference));
                          }});

    table.bind(CommandDef{"cherry_pick_commit",
                          history(),
                          {arg<std::string>("path"), arg<std::string>("commit")},
                          [](const Call& call) -> CommandOutcome {
                              const auto& path = call.arg<std::string>("path");
                              auto commit = parse_commit_id(call.arg<std::string>("commit"));
                              if (!commit) return std::unexpected(commit.error());
                              if (auto c = check_repository_path(path); !c)
                                  return std::unexpected(c.error());
                              return null_or_error(run_cherry_pick(path, *commit));
                          }});

    table.bind(CommandDef{"revert_commit",
                          history(),
                          {arg<std::string>("path"), arg<std::string>("commit")},
                          [](const Call& call) -> CommandOutcome {
                              const auto& path = call.arg<std::string>("path");
                              auto commit = parse_commit_id(call.arg<std::string>("commit"));
                              if (!commit) return std::unexpected(commit.error());
                              if (auto c = check_repository_path(path); !c)
                                  return std::unexpected(c.error());
                              return null_or_error(run_revert(path, *commit));
                          }});

    table.bind(CommandDef{
        "compare_branches",
        history(),
        {arg<std::string>("path"), arg<std::string>("source"), arg<std::string>("target")},
        [](const Call& call) -> CommandOutcome {
            const auto& path = call.arg<std::string>("path");
            const auto& source = call.arg<std::string>("source");
            const auto& target = call.arg<std::string>("target");
            if (!validate_ref_name(source))
                return std::unexpected(AppError(ErrorCode::InvalidName));
            if (auto c = check_ref_name(target); !c) return std::unexpected(c.error());
            if (auto c = check_repository_path(path); !c) return std::unexpected(c.error());
            auto comparison = read_branch_comparison(path, source, target);
            if (!comparison) return std::unexpected(map_git_error(std::move(comparison.error())));
            return comparison_dto(*comparison);
        }});
}

}  // namespace wrenlock
