#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlock {

// A semantic version, MAJOR.MINOR.PATCH with optional pre-release identifiers and build
// metadata (which plays no part in precedence).
struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre_release;
};

// Strict: no leading "v", no leading zeros in numbers, identifiers of [0-9A-Za-z-].
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Semantic-version precedence: 1.0.0-rc.1 < 1.0.0 < 1.0.1.
std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace wrenlock
