/*
 * Parses version texts strictly and orders the results by semantic-version precedence.
 * parse_semantic_version peels off the build metadata, then the pre-release part, and reads what
 * remains as three numbers; any bad piece rejects the whole text. compare_versions relies on what
 * the parser ensures, above all that numeric identifiers have no leading zeros.
 */
#include "domain/semantic_version.hpp"

#include <charconv>

namespace wrenlock {

namespace {

bool is_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool is_identifier(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        const bool ok =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

// "0" passes but "01" does not, and a value that does not fit in 64 bits gives none.
std::optional<std::uint64_t> number(std::string_view s) {
    if (!is_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    const auto done = std::from_chars(s.data(), s.data() + s.size(), value);
    if (done.ec != std::errc() || done.ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

// Empty pieces are kept, so "1..2" yields "1", "" and "2", and the empty one then fails the
// callers' checks.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto at = s.find(sep);
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return out;
        s.remove_prefix(at + 1);
    }
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    // Metadata goes first because it may hold hyphens: in "1.0.0+a-b" the search for '-' below
    // would otherwise find the one inside "a-b". It is checked but not stored.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto part : split(text.substr(plus + 1), '.'))
            if (!is_identifier(part)) return std::nullopt;
        text = text.substr(0, plus);
    }
    SemanticVersion v;
    // Only the first hyphen separates; later ones belong to the identifiers, so "1.0.0-a-b" has
    // the single identifier "a-b".
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto part : split(text.substr(dash + 1), '.')) {
            if (!is_identifier(part)) return std::nullopt;
            // An all-digit identifier must also pass number(), which turns down "rc.01" while
            // "rc.0a" stays valid.
            if (is_digits(part) && !number(part)) return std::nullopt;
            v.pre_release.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A version without pre-release identifiers ranks above any with them.
    if (a.pre_release.empty() || b.pre_release.empty())
        return b.pre_release.size() == 0 ? (a.pre_release.empty() ? std::strong_ordering::equal
                                                                  : std::strong_ordering::less)
                                         : std::strong_ordering::greater;
    for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
        const auto& x = a.pre_release[i];
        const auto& y = b.pre_release[i];
        const bool xn = is_digits(x), yn = is_digits(y);
        if (xn && yn) {
            // Numeric identifiers compare as numbers: longer (no leading zeros) is larger.
            if (auto c = x.size() <=> y.size(); c != 0) return c;
            // The lengths are equal here, so text order is number order. "9" against "10" was
            // already settled by length.
            if (auto c = x <=> y; c != 0) return c;
        } else if (xn != yn) {
            // A numeric identifier ranks below one with letters or hyphens: 1.0.0-1 < 1.0.0-alpha.
            return xn ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = x <=> y; c != 0) {
            return c;
        }
    }
    // All shared identifiers are equal, so the longer list wins: 1.0.0-alpha < 1.0.0-alpha.1.
    return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace wrenlock
