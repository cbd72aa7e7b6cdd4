#pragma once

namespace wrenlock {

// The shared service of the workspace and settings commands (role `service`).
class WorkspaceService {
public:
    virtual ~WorkspaceService() = default;
};

}  // namespace wrenlock
