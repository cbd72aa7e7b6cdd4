#include <cstdint>
#include <string>

#include "commands/bindings.hpp"
#include "commands/services.hpp"
#include "domain/arguments.hpp"
#include "domain/ref_name.hpp"
#include "domain/repository_refs.hpp"
#include "infrastructure/git_refs.hpp"

namespace wrenlock {

template <>
struct ArgDecoder<StashAction> {
    static std::expected<StashAction, std::string> decode(const Json& j) {
        return decode_enum<StashAction>(j, {{"apply", StashAction::Apply},
                                            {"pop", StashAction::Pop},
                                            {"drop", StashAction::Drop}});
    }
};

namespace {

using Check = std::expected<void, AppError>;

Check check_name(const std::string& name) {
    if (!validate_ref_name(name)) return std::unexpected(AppError(ErrorCode::InvalidName));
    return {};
}

// Positions in the stash shift whenever an entry comes or goes: act only when the entry at
// `index` is still the one the user saw.
CommandOutcome apply_stash_entry(const std::string& path, std::uint32_t index,
                                 const std::string& id, StashAction action) {
    if (auto c = check_repository_path(path); !c) return std::unexpected(c.error());
    auto expected_id = parse_commit_id(id);
    if (!expected_id) return std::unexpected(expected_id.error());
    auto refs = list_repository_refs(path);
    if (!refs) return std::unexpected(map_git_error(std::move(refs.error())));
    bool current = false;
    for (const auto& entry : refs->stashes) {
        if (entry.index == index) {
            current = entry.id == *expected_id;
            break;
        }
    }
    if (!current) return std::unexpected(AppError(ErrorCode::StaleStash));
    return null_or_error(run_stash_action(path, index, action));
}

}  // namespace

void install_reference_commands(CommandTable& table, const Environment& env) {
    (void)env;
    table.services().add(std::make_shared<ReferenceService>());
    const auto references = [] {
        return std::vector<RoleSpec>{role<ReferenceService>("references")};
    };

    table.bind(CommandDef{"repository_refs",
                          references(),
                          {arg<std::string>("path")},
                          [](const Call& call) -> CommandOutcome {
                              const auto& path = call.arg<std::string>("path");
                              if (auto c = check_repository_path(path); !c)
                                  return std::unexpected(c.error());
                              auto refs = list_repository_refs(path);
                              if (!refs)
                                  return std::unexpected(map_git_error(std::move(refs.error())));
                              return refs_dto(*refs);
                          }});

    table.bind(CommandDef{"create_branch",
                          references(),
                          {arg<std::string>("path"), arg<std::string>("name"),
                           arg<std::string>("start"), arg<bool>("switch")},
                          [](const Call& call) -> CommandOutcome {
                              const auto& path = call.arg<std::string>("path");
                              const auto& name = call.arg<std::string>("name");
                              if (auto c = check_name(name); !c) return std::unexpected(c.error());
                              auto start = parse_commit_id(call.arg<std::string>("start"));
                              if (!start) return std::unexpected(start.error());
                              if (auto c = check_repository_path(path); !c)
                                  return std::unexpected(c.error());
                              return null_or_error(
                                  create_branch_at(path, name, *start, call.arg<bool>("switch")));
                          }});

    table.bind(CommandDef{"switch_branch",
                          references(),
                          {arg<std::string>("path"), arg<std::string>("name")},
                          [](const Call& call) -> CommandOutcome {
                              const auto& path = call.arg<std::string>("path");
                              const auto& name = call.arg<std::string>("name");
                              if (auto c = check_name(name); !c) return std::unexpected(c.error());
                              if (auto c = check_repository_path(path); !c)
                                  return std::unexpected(c.error());
                              return null_or_error(switch_to_branch(path, name));
                          }});

    table.bind(CommandDef{"track_remote_branch",
                          references(),
                          {arg<std::string>("path"), arg<std::string>("name")},
                          [](const Call& call) -> CommandOutcome {
                              const auto& path = call.arg<std::string>("path");
                              const auto& name = call.arg<std::string>("name");
                              if (auto c = check_name(name); !c) return std::unexpected(c.error());
                              if (auto c = check_repository_path(path); !c)
                                  return std::unexpected(c.error());
                              return null_or_error(switch_to_tracking_branch(path, name));
                          }});

    table.bind(CommandDef{
        "rename_branch",
        references(),
        {arg<std::string>("path"), arg<std::string>("name"), arg<std::string>("newName")},
        [](const Call& call) -> CommandOutcome {
            const auto& path = call.arg<std::string>("path");
            const auto& name = call.arg<std::string>("name");
            const auto& new_name = call.arg<std::string>("newName");
            if (auto c = check_name(name); !c) return std::unexpected(c.error());
            if (auto c = check_ref_name(new_name); !c) return std::unexpected(c.error());
            if (auto c = check_repository_path(path); !c) return std::unexpected(c.error());
            return null_or_error(rename_local_branch(path, name, new_name));
        }});

    table.bind(CommandDef{"delete_branch",
                          references(),
                          {arg<std::string>("path"), arg<std::string>("name"), arg<bool>("force")},
                          [](const Call& call) -> CommandOutcome {
                              const auto& path = call.arg<std::string>("path");
                              const auto& name = call.arg<std::string>("name");
                              if (auto c = check_name(name); !c) return std::unexpected(c.error());
                              if (auto c = check_repository_path(path); !c)
                                  return std::unexpected(c.error());
                              return null_or_error(
                                  delete_local_branch(path, name, call.arg<bool>("force")));
                          }});

    table.bind(CommandDef{"create_tag",
                          references(),
                          {arg<std::string>("path"), arg<std::string>("name"),
                           arg<std::string>("target"), arg<std::string>("message")},
                          [](const Call& call) -> CommandOutcome {
                              const auto& path = call.arg<std::string>("path");
                              const auto& name = call.arg<std::string>("name");
                              if (auto c = check_name(name); !c) return std::unexpected(c.error());
                              auto target = parse_commit_id(call.arg<std::string>("target"));
                              if (!target) return std::unexpected(target.error());
                              if (auto c = check_repository_path(path); !c)
                                  return std::unexpected(c.error());
                              return null_or_error(create_tag_at(path, name, *target,
                                                                 call.arg<std::string>("message")));
                          }});

    table.bind(CommandDef{"delete_tag",
                          references(),
                          {arg<std::string>("path"), arg<std::string>("name")},
                          [](const Call& call) -> CommandOutcome {
                              const auto& path = call.arg<std::string>("path");
                              const auto& name = call.arg<std::string>("name");
                              if (auto c = check_name(name); !c) return std::unexpected(c.error());
                              if (auto c = check_repository_path(path); !c)
                                  return std::unexpected(c.error());
                              return null_or_error(delete_tag_reference(path, name));
                          }});

    table.bind(CommandDef{
        "stash_save",
        references(),
        {arg<std::string>("path"), arg<std::string>("message"), arg<bool>("includeUntracked")},
        [](const Call& call) -> CommandOutcome {
            const auto& path = call.arg<std::string>("path");
            if (auto c = check_repository_path(path); !c) return std::unexpected(c.error());
            return null_or_error(save_stash(path, call.arg<std::string>("message"),
                                            call.arg<bool>("includeUntracked")));
        }});

    table.bind(CommandDef{"stash_apply",
                          references(),
                          {arg<std::string>("path"), arg<std::uint32_t>("index"),
                           arg<std::string>("id"), arg<StashAction>("action")},
                          [](const Call& call) -> CommandOutcome {
                              return apply_stash_entry(
                                  call.arg<std::string>("path"), call.arg<std::uint32_t>("index"),
                                  call.arg<std::string>("id"), call.arg<StashAction>("action"));
                          }});
}

}  // namespace wrenlock
