#pragma once

#include <optional>
#include <string_view>

namespace wrenlock {

enum class ForgeKind { Bitbucket, Gitlab, Github, Azure };

// "bitbucket", "gitlab", "github", "azure".
std::string_view forge_kind_text(ForgeKind kind);
std::optional<ForgeKind> parse_forge_kind(std::string_view text);

}  // namespace wrenlock
