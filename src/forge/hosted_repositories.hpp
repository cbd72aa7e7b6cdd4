#pragma once

#include <expected>
#include <vector>

#include "core/app_error.hpp"
#include "domain/forge_kind.hpp"
#include "forge/forge_service.hpp"
#include "forge/records.hpp"

namespace wrenlock {

// The repositories the connected account of `kind` reaches, exactly as its client lists them
// (Azure DevOps on the organization of the connection). notConnected without a connection,
// before any request; a failed page fails the whole list.
std::expected<std::vector<HostedRepository>, AppError> hosted_repositories(ForgeService& service,
                                                                           ForgeKind kind);
// The same list as the command answers it: its JSON text.
std::expected<std::string, AppError> hosted_repositories_text(ForgeService& service,
                                                              ForgeKind kind);

}  // namespace wrenlock
