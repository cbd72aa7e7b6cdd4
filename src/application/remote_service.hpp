#pragma once

namespace wrenlock {

// The shared service of role `remotes`: the registry of running network operations.
class RemoteService {
public:
    virtual ~RemoteService() = default;
};

}  // namespace wrenlock
