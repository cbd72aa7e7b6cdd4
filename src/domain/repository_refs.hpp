#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/object_id.hpp"
#include "core/text.hpp"

namespace wrenlock {

struct LocalBranch {
    std::string name;  // without "refs/heads/"
    std::optional<std::string> upstream;
    ObjectId target;
    std::uint32_t ahead = 0;
    std::uint32_t behind = 0;
    bool is_current = false;
};

// A remote-tracking branch, named without "refs/remotes/" (so "origin/main").
struct RemoteBranch {
    std::string name;
    ObjectId target;
};

struct RemoteGroup {
    std::string remote;
    std::vector<RemoteBranch> branches;
};

struct TagRef {
    std::string name;
    ObjectId target;  // the peeled object for an annotated tag
};

struct StashEntry {
    std::uint32_t index = 0;  // n of stash@{n}
    ObjectId id;
    std::string message;
    std::int64_t timestamp = 0;
};

struct RepositoryRefs {
    std::vector<LocalBranch> local;
    std::vector<RemoteGroup> remotes;
    std::vector<TagRef> tags;
    std::vector<StashEntry> stashes;
};

enum class StashAction { Apply, Pop, Drop };

// The git subcommand of the action: "apply", "pop" or "drop".
std::string_view stash_action_name(StashAction action);

// The local and remote branches of one for-each-ref listing, in git's order.
struct BranchLines {
    std::vector<LocalBranch> local;
    std::vector<RemoteBranch> remote;
};

// One line of "refname NUL objectname NUL symref NUL upstream:short NUL upstream:track NUL HEAD";
// lines that are neither a local branch nor a plain remote branch are ignored.
void parse_branch_line(std::string_view line, BranchLines& into);

// Reads "ahead N, behind M" (either part optional, "gone" ignored) into the two counters.
void parse_track_text(std::string_view text, std::uint32_t& ahead, std::uint32_t& behind);

// "name NUL objectname NUL peeled objectname".
std::optional<TagRef> parse_tag_line(std::string_view line);

// "commit id NUL commit time NUL reflog subject"; `number` counts every output line.
std::optional<StashEntry> parse_stash_line(std::uint32_t number, std::string_view line);

// One group per configured remote, in their order; a branch joins the longest remote name it
// starts with (followed by a slash), else a group named by its first level, appended at the end.
std::vector<RemoteGroup> group_remote_branches(const std::vector<std::string>& remotes,
                                               std::vector<RemoteBranch> branches);

void to_json(Json& j, const RepositoryRefs& refs);

}  // namespace wrenlock
