#include "commands/command_bodies.hpp"
#include "forge/azure_account.hpp"
#include "forge/github_account.hpp"

namespace wrenlock {

namespace {

template <class Summary>
CommandOutcome summary_or_error(std::expected<Summary, AppError> outcome) {
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    return Json(*outcome);
}

}  // namespace

CommandOutcome connect_github_command(const Call& call, const std::string& token) {
    return summary_or_error(connect_github(call.service<ForgeService>(), token));
}

CommandOutcome complete_github_authorization_command(const Call& call) {
    return summary_or_error(complete_github_authorization(call.service<ForgeService>()));
}

CommandOutcome disconnect_github_command(const Call& call) {
    return null_or_error(disconnect_github(call.service<ForgeService>()));
}

CommandOutcome connect_azure_command(const Call& call, const std::string& organization,
                                     const std::string& token) {
    return summary_or_error(connect_azure(call.service<ForgeService>(), organization, token));
}

CommandOutcome disconnect_azure_command(const Call& call) {
    return null_or_error(disconnect_azure(call.service<ForgeService>()));
}

CommandOutcome choose_azure_organization_command(const Call& call, const std::string& name) {
    return summary_or_error(choose_azure_organization(call.service<ForgeService>(), name));
}

}  // namespace wrenlock
