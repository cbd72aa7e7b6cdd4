#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/object_id.hpp"

namespace wrenlock {

enum class SubmoduleState : std::uint8_t { NotInitialized, UpToDate, Modified, Conflict };

// "notInitialized", "upToDate", "modified", "conflict".
std::string_view submodule_state_name(SubmoduleState state);

struct SubmoduleEntry {
    std::string path;            // relative to the repository, as git prints it
    std::optional<ObjectId> id;  // none unless git gave 40 hexadecimal digits
    SubmoduleState state = SubmoduleState::UpToDate;
};

// The output of "submodule status": a status character, the id, a space, the path and
// perhaps a description in parentheses. Lines that do not parse are left out.
std::vector<SubmoduleEntry> parse_submodule_status(std::string_view text);

}  // namespace wrenlock
