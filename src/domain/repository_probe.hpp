#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wrenlock {

// What a look at one listed repository found.
struct LastCommit {
    std::string message;
    std::int64_t timestamp = 0;
    bool operator==(const LastCommit&) const = default;
};

struct RemoteEntry {
    std::string name;
    std::string url;
    bool operator==(const RemoteEntry&) const = default;
};

struct AvailableState {
    std::optional<std::string> branch;  // none when HEAD is detached
    std::uint32_t ahead = 0;
    std::uint32_t behind = 0;
    std::uint32_t changedFiles = 0;
    std::optional<LastCommit> lastCommit;
    std::vector<RemoteEntry> remotes;  // in git's order; never sent to the front end
};
struct MissingState {};
struct UnsafeState {};
struct UnreadableState {
    std::string message;
};

using RepositoryState = std::variant<AvailableState, MissingState, UnsafeState, UnreadableState>;

struct RepositoryProbe {
    std::string path;
    RepositoryState state;
};

// Readers of the three git outputs a probe runs: `status --porcelain=v2 --branch`,
// `log -1 --format=%ct%x00%s` and `config --get-regexp` of the remote URLs.
struct StatusCounts {
    std::optional<std::string> branch;
    std::uint32_t ahead = 0;
    std::uint32_t behind = 0;
    std::uint32_t changedFiles = 0;
    bool unborn = false;
};
StatusCounts parse_status_summary(std::string_view output);
std::optional<LastCommit> parse_last_commit(std::string_view output);
std::vector<RemoteEntry> parse_remote_urls(std::string_view output);

// The directory git proposes to trust in its refusal text, unquoted; none when it names none.
std::optional<std::string> safe_directory_candidate(std::string_view git_stderr);

}  // namespace wrenlock
