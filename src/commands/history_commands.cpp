#include <string>
#include <vector>

#include "commands/bindings.hpp"
#include "commands/services.hpp"
#include "domain/arguments.hpp"
#include "domain/conflict.hpp"
#include "domain/history_ops.hpp"
#include "infrastructure/git_conflicts.hpp"
#include "infrastructure/git_history_ops.hpp"

namespace wrenlock {

template <>
struct ArgDecoder<RebaseAction> {
    static std::expected<RebaseAction, std::string> decode(const Json& j) {
        return decode_enum<RebaseAction>(j, {{"pick", RebaseAction::Pick},
                                             {"reword", RebaseAction::Reword},
                                             {"squash", RebaseAction::Squash},
                                             {"fixup", RebaseAction::Fixup},
                                             {"drop", RebaseAction::Drop}});
    }
};

template <>
struct ArgDecoder<RebaseStepDto> {
    static std::expected<RebaseStepDto, std::string> decode(const Json& j) {
        if (auto ok = expect_object(j, "struct RebaseStepDto"); !ok)
            return std::unexpected(ok.error());
        auto commit = decode_field<std::string>(j, "commit");
        if (!commit) return std::unexpected(commit.error());
        auto message = decode_optional_field<std::string>(j, "message");
        if (!message) return std::unexpected(message.error());
        auto action = decode_field<RebaseAction>(j, "action");
        if (!action) return std::unexpected(action.error());
        return RebaseStepDto{std::move(*commit), std::move(*message), *action};
    }
};

template <>
struct ArgDecoder<ConflictSide> {
    static std::expected<ConflictSide, std::string> decode(const Json& j) {
        return decode_enum<ConflictSide>(
            j, {{"ours", ConflictSide::Ours}, {"theirs", ConflictSide::Theirs}});
    }
};

template <>
struct ArgDecoder<ConflictChoice> {
    static std::expected<ConflictChoice, std::string> decode(const Json& j) {
        return decode_enum<ConflictChoice>(j, {{"ours", ConflictChoice::Ours},
                                               {"theirs", ConflictChoice::Theirs},
                                               {"both", ConflictChoice::Both}});
    }
};

namespace {

std::expected<void, AppError> check_file_then_path(const std::string& file,
                                                   const std::string& path) {
    if (auto ok = check_path_argument(file); !ok) return ok;
    return check_repository_path(path);
}

}  // namespace

void install_history_commands(CommandTable& table, const Environment& env) {
    (void)env;
    table.services().add(std::make_shared<HistoryService>());
    const auto history = [] { return std::vector<RoleSpec>{role<HistoryService>("history")}; };

    table.bind(CommandDef{"rebase_candidates",
                          history(),
                          {arg<std::string>("path"), arg<std::string>("from")},
                          [](const Call& call) -> CommandOutcome {
                              const auto& path = call.arg<std::string>("path");
                              auto from = parse_commit_id(call.arg<std::string>("from"));
                              if (!from) return std::unexpected(from.error());
                              if (auto ok = check_repository_path(path); !ok)
                                  return std::unexpected(ok.error());
                              auto listing = list_rebase_candidates(path, *from);
                              if (!listing)
                                  return std::unexpected(map_git_error(std::move(listing.error())));
                              return rebase_candidates_dto(*listing);
                          }});

    table.bind(CommandDef{"run_interactive_rebase",
                          history(),
                          {arg<std::string>("path"), arg<std::string>("from"),
                           arg<std::string>("head"), arg<std::vector<RebaseStepDto>>("steps")},
                          [](const Call& call) -> CommandOutcome {
                              return null_or_error(plan_interactive_rebase(
                                  call.arg<std::string>("path"), call.arg<std::string>("from"),
                                  call.arg<std::string>("head"),
                                  call.arg<std::vector<RebaseStepDto>>("steps")));
                          }});

    table.bind(
        CommandDef{"reword_commit",
                   history(),
                   {arg<std::string>("path"), arg<std::string>("commit"), arg<std::string>("head"),
                    arg<std::string>("subject"), arg<std::string>("body")},
                   [](const Call& call) -> CommandOutcome {
                       return null_or_error(reword_commit_impl(
                           call.arg<std::string>("path"), call.arg<std::string>("commit"),
                           call.arg<std::string>("head"), call.arg<std::string>("subject"),
                           call.arg<std::string>("body")));
                   }});

    table.bind(CommandDef{"read_conflict",
                          history(),
                          {arg<std::string>("path"), arg<std::string>("file")},
                          [](const Call& call) -> CommandOutcome {
                              const auto& path = call.arg<std::string>("path");
                              const auto& file = call.arg<std::string>("file");
                              if (auto ok = check_file_then_path(file, path); !ok)
                                  return std::unexpected(ok.error());
                              auto state = read_conflict_entries(path, file);
                              if (!state)
                                  return std::unexpected(map_git_error(std::move(state.error())));
                              return conflict_view_json(conflict_side_view(*state));
                          }});

    table.bind(CommandDef{
        "resolve_conflict_side",
        history(),
        {arg<std::string>("path"), arg<std::string>("file"), arg<ConflictSide>("side")},
        [](const Call& call) -> CommandOutcome {
            const auto& path = call.arg<std::string>("path");
            const auto& file = call.arg<std::string>("file");
            if (auto ok = check_file_then_path(file, path); !ok) return std::unexpected(ok.error());
            return null_or_error(take_conflict_side(path, file, call.arg<ConflictSide>("side")));
        }});

    table.bind(
        CommandDef{"apply_conflict_resolution",
                   history(),
                   {arg<std::string>("path"), arg<std::string>("file"),
                    arg<std::vector<ConflictChoice>>("choices"), arg<std::string>("fingerprint")},
                   [](const Call& call) -> CommandOutcome {
                       return null_or_error(write_conflict_resolution(
                           call.arg<std::string>("path"), call.arg<std::string>("file"),
                           call.arg<std::vector<ConflictChoice>>("choices"),
                           call.arg<std::string>("fingerprint")));
                   }});
}

}  // namespace wrenlock
