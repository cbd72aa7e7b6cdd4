/*
 * Turns the text output of several git commands into values: branch state and change count, the
 * last commit, remote URLs, and the folder git suggests as a safe.directory. Each function works
 * on its text alone and shares no state with the others. Unusable input does not raise an error: a
 * count becomes 0, a line is skipped, or the result is empty.
 */
#include "domain/repository_probe.hpp"

#include <charconv>
#include <limits>

#include "core/text.hpp"

namespace wrenlock {

namespace {

constexpr std::string_view kSafeDirectoryPhrase = "git config --global --add safe.directory ";

// Drops the signs and keeps the size: "+2" gives 2 and "-3" gives 3. Empty text, other characters
// or a number above 32 bits give 0.
std::uint32_t read_count(std::string_view text) {
    while (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    std::uint32_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return 0;
    return value;
}

// Replaces from left to right and does not search inserted text again. `from` must not be empty,
// or the position would not advance.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const auto at = text.find(from, pos);
        if (at == std::string_view::npos) break;
        out.append(text.substr(pos, at - pos));
        out.append(to);
        pos = at + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace

StatusCounts parse_status_summary(std::string_view output) {
    StatusCounts counts;
    for_each_line(output, [&](std::string_view line) {
        if (line.size() < 2) {
            if (line.size() == 1) ++counts.changedFiles;
            return;
        }
        // Header lines start with "# "; any other line that is not empty stands for one changed
        // file, untracked ones included.
        if (!line.starts_with("# ")) {
            ++counts.changedFiles;
            return;
        }
        // Must come before the general branch.oid test, whose prefix also matches this line.
        if (line == "# branch.oid (initial)") {
            counts.unborn = true;
        } else if (line.starts_with("# branch.oid ")) {
            counts.unborn = false;
        } else if (line.starts_with("# branch.head ")) {
            const auto value = line.substr(14);
            // On a detached HEAD the branch keeps its default value.
            if (value != "(detached)") counts.branch = std::string(value);
        } else if (line.starts_with("# branch.ab ")) {
            // "# branch.ab +2 -1" gives ahead 2 and behind 1; a missing piece counts as 0.
            const auto pieces = split_ascii_words(line.substr(12));
            counts.ahead = pieces.size() > 0 ? read_count(pieces[0]) : 0;
            counts.behind = pieces.size() > 1 ? read_count(pieces[1]) : 0;
        }
    });
    return counts;
}

// Expects a timestamp, a NUL, then text, so "1700000000", NUL and "Fix parser" give that number
// and that text. Only the first NUL separates; trailing white space is removed beforehand.
std::optional<LastCommit> parse_last_commit(std::string_view output) {
    const auto text = trim_unicode_end(output);
    const auto nul = text.find('\0');
    if (nul == std::string_view::npos) return std::nullopt;
    auto number = text.substr(0, nul);
    bool negative = false;
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    if (number.empty() || number.front() == '+' || number.front() == '-') return std::nullopt;
    // Read the magnitude as unsigned so that the most negative value still fits.
    std::uint64_t magnitude = 0;
    const auto* end = number.data() + number.size();
    const auto [ptr, ec] = std::from_chars(number.data(), end, magnitude);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative range reaches one further than the positive, hence the extra 1. The unsigned
    // subtraction below wraps around: for 5 it gives 2^64 - 5, which converts to -5.
    if (magnitude > kMax + (negative ? 1 : 0)) return std::nullopt;
    const std::int64_t timestamp =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return LastCommit{std::string(text.substr(nul + 1)), timestamp};
}

std::vector<RemoteEntry> parse_remote_urls(std::string_view output) {
    std::vector<RemoteEntry> out;
    for_each_line(output, [&](std::string_view line) {
        const auto blank = line.find_first_of(" \t");
        if (blank == std::string_view::npos) return;
        const auto key = line.substr(0, blank);
        // 11 is the length of "remote." plus ".url". The test keeps "remote.url", where the two
        // would share a dot, from making the length below wrap around. "remote.origin.url" has 17
        // characters and yields the 6 of "origin".
        if (key.size() < 11 || !key.starts_with("remote.") || !key.ends_with(".url")) return;
        // Entries keep the output's order, and a remote with several URLs gives several entries.
        out.push_back(RemoteEntry{std::string(key.substr(7, key.size() - 11)),
                                  std::string(trim_unicode(line.substr(blank + 1)))});
    });
    return out;
}

std::optional<std::string> safe_directory_candidate(std::string_view git_stderr) {
    std::optional<std::string> found;
    for_each_line(git_stderr, [&](std::string_view line) {
        if (const auto at = line.find(kSafeDirectoryPhrase); at != std::string_view::npos)
            found = std::string(trim_unicode(line.substr(at + kSafeDirectoryPhrase.size())));
        return !found;
    });
    if (!found || found->empty()) return std::nullopt;
    std::string candidate = *found;
    // Undoes git's shell quoting: the outer quotes go first, then the escaped quotes and
    // exclamation marks inside. 'it'\''s' becomes it's. The size test keeps a lone quote from
    // counting as both the opening and the closing one.
    if (candidate.size() >= 2 && candidate.front() == '\'' && candidate.back() == '\'') {
        candidate = candidate.substr(1, candidate.size() - 2);
        candidate = replace_all(candidate, "'\\''", "'");
        candidate = replace_all(candidate, "'\\!'", "!");
        if (candidate.empty()) return std::nullopt;
    }
    return candidate;
}

}  // namespace wrenlock
