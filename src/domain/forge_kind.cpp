/*
 * Turns a forge kind into its lower-case text and back; reading compares against the text that
 * writing gives, so the two directions cannot drift apart.
 */
#include "domain/forge_kind.hpp"

namespace wrenlock {

std::string_view forge_kind_text(ForgeKind kind) {
    switch (kind) {
        case ForgeKind::Bitbucket:
            return "bitbucket";
        case ForgeKind::Gitlab:
            return "gitlab";
        case ForgeKind::Github:
            return "github";
        case ForgeKind::Azure:
            return "azure";
    }
    return "bitbucket";
}

std::optional<ForgeKind> parse_forge_kind(std::string_view text) {
    // A kind left out here could be written but not read back.
    for (ForgeKind kind :
         {ForgeKind::Bitbucket, ForgeKind::Gitlab, ForgeKind::Github, ForgeKind::Azure}) {
        if (forge_kind_text(kind) == text) return kind;
    }
    return std::nullopt;
}

}  // namespace wrenlock
