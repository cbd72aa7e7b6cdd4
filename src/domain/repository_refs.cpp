/*
 * Turns the NUL-separated lines of git's ref listings into branches, tags and stashes, and writes
 * an assembled RepositoryRefs as JSON. Each line parser cuts its line with split_fields and reads
 * the object id; a line whose id does not parse adds nothing. Branch lines are appended to a
 * BranchLines value, so its order is the order of the calls. Its remote list is what
 * group_remote_branches takes in, along with the configured remote names that decide the grouping.
 * No state is kept between calls.
 */
#include "domain/repository_refs.hpp"

#include <array>
#include <charconv>
#include <functional>
#include <unordered_map>

namespace wrenlock {

namespace {

constexpr std::string_view kHeads = "refs/heads/";
constexpr std::string_view kRemotes = "refs/remotes/";

// Splits at NUL into at most `N` fields; the last one keeps the rest of the line.
template <std::size_t N>
std::array<std::string_view, N> split_fields(std::string_view line, std::size_t& count) {
    // Every slot starts as an empty view, so a caller may read a field the line did not have;
    // `count` tells a missing field from an empty one. With N = 3, "a NUL b" gives "a", "b", ""
    // and a count of 2. The views point into `line` and must not outlive its text.
    std::array<std::string_view, N> fields{};
    count = 0;
    std::size_t start = 0;
    while (count < N) {
        if (count == N - 1) {
            fields[count++] = line.substr(start);
            break;
        }
        const auto nul = line.find('\0', start);
        if (nul == std::string_view::npos) {
            fields[count++] = line.substr(start);
            break;
        }
        fields[count++] = line.substr(start, nul - start);
        start = nul + 1;
    }
    return fields;
}

// is_transparent, together with std::equal_to<> in the map, lets find() take a string_view without
// building a std::string. This works because the standard gives a string and a view of the same
// text the same hash.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};

// The whole text must be the number: empty text, trailing characters, a leading plus or space, and
// a value too large for T all give none. A minus sign is accepted only when T is signed.
template <class T>
std::optional<T> read_whole_number(std::string_view text) {
    T value{};
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

Json target_fields(Json object, const ObjectId& id) {
    object["target"] = object_id_hex(id);
    object["shortTarget"] = short_object_id(id);
    return object;
}

Json ref_target_dto(const std::string& name, const ObjectId& id) {
    Json j = Json::object();
    j["name"] = name;
    return target_fields(std::move(j), id);
}

}  // namespace

std::string_view stash_action_name(StashAction action) {
    switch (action) {
        case StashAction::Apply:
            return "apply";
        case StashAction::Pop:
            return "pop";
        case StashAction::Drop:
            return "drop";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "apply";
}

// A counter is written only when its part is present, so "gone" or empty text leaves both as the
// caller set them. "ahead 2, behind 3" is cut at index 7: the first piece sets ahead to 2, and the
// scan goes on at index 9 with "behind 3". A part whose number does not parse sets its counter to
// 0.
void parse_track_text(std::string_view text, std::uint32_t& ahead, std::uint32_t& behind) {
    auto take = [&](std::string_view piece) {
        constexpr std::string_view kAhead = "ahead ";
        constexpr std::string_view kBehind = "behind ";
        if (piece.starts_with(kAhead))
            ahead = read_whole_number<std::uint32_t>(piece.substr(kAhead.size())).value_or(0);
        else if (piece.starts_with(kBehind))
            behind = read_whole_number<std::uint32_t>(piece.substr(kBehind.size())).value_or(0);
    };
    std::size_t start = 0;
    while (true) {
        const auto sep = text.find(", ", start);
        if (sep == std::string_view::npos) {
            take(text.substr(start));
            return;
        }
        take(text.substr(start, sep - start));
        start = sep + 2;
    }
}

void parse_branch_line(std::string_view line, BranchLines& into) {
    std::size_t count = 0;
    const auto f = split_fields<6>(line, count);
    const auto id = parse_object_id(f[1]);
    if (!id) return;
    const auto refname = f[0];
    if (refname.starts_with(kHeads)) {
        LocalBranch b;
        // Only the prefix is cut, so slashes inside the name stay: "refs/heads/fix/a" becomes
        // "fix/a".
        b.name = std::string(refname.substr(kHeads.size()));
        if (!f[3].empty()) b.upstream = std::string(f[3]);
        b.target = *id;
        parse_track_text(f[4], b.ahead, b.behind);
        b.is_current = f[5] == "*";
        into.local.push_back(std::move(b));
    } else if (refname.starts_with(kRemotes) && f[2].empty()) {
        // The empty symref field required above keeps out pointers such as
        // refs/remotes/origin/HEAD, which would otherwise be listed as branches of their own.
        into.remote.push_back(RemoteBranch{std::string(refname.substr(kRemotes.size())), *id});
    }
}

std::optional<TagRef> parse_tag_line(std::string_view line) {
    std::size_t count = 0;
    const auto f = split_fields<3>(line, count);
    // The peeled id is present only for an annotated tag, whose own id names the tag object; a
    // lightweight tag falls back to its direct id.
    const auto chosen = f[2].empty() ? f[1] : f[2];
    const auto id = parse_object_id(chosen);
    if (!id) return std::nullopt;
    return TagRef{std::string(f[0]), *id};
}

std::optional<StashEntry> parse_stash_line(std::uint32_t number, std::string_view line) {
    std::size_t count = 0;
    const auto f = split_fields<3>(line, count);
    // The subject may be empty but its separator must be there: "id NUL time NUL" counts 3 fields
    // and passes, "id NUL time" counts 2 and is dropped.
    if (count < 3) return std::nullopt;
    const auto id = parse_object_id(f[0]);
    const auto time = read_whole_number<std::int64_t>(f[1]);
    if (!id || !time) return std::nullopt;
    return StashEntry{number, *id, std::string(f[2]), *time};
}

std::vector<RemoteGroup> group_remote_branches(const std::vector<std::string>& remotes,
                                               std::vector<RemoteBranch> branches) {
    std::vector<RemoteGroup> groups;
    groups.reserve(remotes.size());
    // Group names own their text: views into `groups` would dangle when it grows.
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> by_name;
    for (const auto& r : remotes) {
        // The index is taken before the push, so it is that of the group about to be added. This
        // loop also keeps groups[i] in step with remotes[i], which the search below relies on.
        by_name.try_emplace(r, groups.size());
        groups.push_back(RemoteGroup{r, {}});
    }

    for (auto& branch : branches) {
        // groups.size() marks "no match yet", as no valid index can equal it.
        std::size_t best = groups.size();
        std::size_t best_length = 0;
        for (std::size_t i = 0; i < remotes.size(); ++i) {
            const auto& r = remotes[i];
            // One remote name can begin another: with "team" and "team/ci", the branch
            // "team/ci/main" fits both and goes to the longer. The size test must come first to
            // keep the index r.size() inside the name, and the slash test keeps "origin2/x" out of
            // "origin".
            if (branch.name.size() > r.size() && branch.name.starts_with(r) &&
                branch.name[r.size()] == '/' &&
                (best == groups.size() || r.size() >= best_length)) {
                best = i;
                best_length = r.size();
            }
        }
        if (best == groups.size()) {
            // Without a slash, find gives npos and substr takes the whole name. The map lookup
            // lets later branches with the same first level share the group made for the first
            // one. `first` points into branch.name, so it has to be used before the branch is
            // moved below.
            const auto slash = branch.name.find('/');
            auto first = std::string_view(branch.name).substr(0, slash);
            auto it = by_name.find(first);
            if (it != by_name.end()) {
                best = it->second;
            } else {
                best = groups.size();
                groups.push_back(RemoteGroup{std::string(first), {}});
                by_name.emplace(std::string(first), best);
            }
        }
        groups[best].branches.push_back(std::move(branch));
    }
    return groups;
}

void to_json(Json& out, const RepositoryRefs& refs) {
    Json local = Json::array();
    for (const auto& b : refs.local) {
        Json j = Json::object();
        j["name"] = b.name;
        j = target_fields(std::move(j), b.target);
        j["upstream"] = b.upstream ? Json(*b.upstream) : Json(nullptr);
        j["ahead"] = b.ahead;
        j["behind"] = b.behind;
        j["isCurrent"] = b.is_current;
        local.push_back(std::move(j));
    }
    Json remotes = Json::array();
    // A remote without branches is still written, with an empty array.
    for (const auto& g : refs.remotes) {
        Json branches = Json::array();
        for (const auto& b : g.branches) branches.push_back(ref_target_dto(b.name, b.target));
        Json j = Json::object();
        j["remote"] = g.remote;
        j["branches"] = std::move(branches);
        remotes.push_back(std::move(j));
    }
    Json tags = Json::array();
    for (const auto& t : refs.tags) tags.push_back(ref_target_dto(t.name, t.target));
    Json stashes = Json::array();
    for (const auto& s : refs.stashes) {
        Json j = Json::object();
        j["index"] = s.index;
        j["id"] = object_id_hex(s.id);
        j["message"] = s.message;
        j["timestamp"] = s.timestamp;
        stashes.push_back(std::move(j));
    }
    out = Json::object();
    out["local"] = std::move(local);
    out["remotes"] = std::move(remotes);
    out["tags"] = std::move(tags);
    out["stashes"] = std::move(stashes);
}

}  // namespace wrenlock
