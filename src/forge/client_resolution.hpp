#pragma once

#include <expected>

#include "core/app_error.hpp"
#include "domain/forge_remote.hpp"
#include "forge/forge_client.hpp"
#include "forge/forge_service.hpp"

namespace wrenlock {

// A connected forge's client and the credentials to call it with. The client is the service's,
// shared for the whole run; the credentials belong to the caller.
struct ResolvedForgeClient {
    const ForgeClient* client = nullptr;
    ForgeCredentials auth;
};

// The client of `kind` with the credentials of its connection: API tokens from the token store
// (Bitbucket as Basic with the saved e-mail, Azure DevOps as Basic with an empty user, GitLab and
// GitHub as bearer), browser sign-ins through refresh_oauth_token as bearer (GitHub's sign-in
// keeps its token: bearer with the stored token, no refresh). No request is made except a
// refresh. notConnected without a connection or its secret; storage when the settings or the
// secret store fail; a refresh's mapped errors.
std::expected<ResolvedForgeClient, AppError> resolve_forge_client(ForgeService& service,
                                                                  ForgeKind kind);

}  // namespace wrenlock
