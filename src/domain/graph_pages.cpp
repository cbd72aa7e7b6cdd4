#include "domain/graph_pages.hpp"

#include <algorithm>
#include <set>

namespace wrenlock {

namespace {

// Members are appended straight to the object's storage: every key below is written once, so
// the lookup that operator[] does for each key is wasted work on a hot path.
Json object_of(std::size_t members) {
    Json j(Json::value_t::object);
    j.get_ref<Json::object_t&>().reserve(members);
    return j;
}

void put(Json& object, const char* key, Json value) {
    object.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
}

Json array_of(std::size_t elements) {
    Json a(Json::value_t::array);
    a.get_ref<Json::array_t&>().reserve(elements);
    return a;
}

void push(Json& array, Json value) {
    array.get_ref<Json::array_t&>().push_back(std::move(value));
}

Json lane_json(LaneRef r) {
    Json j = object_of(2);
    put(j, "lane", r.lane);
    put(j, "color", r.color);
    return j;
}

Json lanes_json(std::span<const LaneRef> lanes) {
    Json a = array_of(lanes.size());
    for (const auto& r : lanes) push(a, lane_json(r));
    return a;
}

Json ref_label(const GraphRef& r) {
    Json j = object_of(2);
    put(j, "name", r.name);
    put(j, "kind", ref_kind_name(r.kind));
    return j;
}

}  // namespace

Json graph_rows_page(const HistorySnapshot& snap, const GraphLayout& layout, std::uint64_t offset,
                     std::uint64_t limit) {
    const std::uint64_t count = layout.row_count();
    const std::uint64_t span = std::min(limit, kGraphPageLimit);
    const std::uint64_t sum = offset > UINT64_MAX - span ? UINT64_MAX : offset + span;
    const std::uint64_t end = std::min(count, sum);
    const std::uint64_t start = std::min(offset, end);
    if (start >= end) return Json::array();
    Json rows = array_of(end - start);

    ActiveLanes active;
    const std::uint64_t k = start / kLaneSnapshotInterval;
    if (k < layout.snapshot_count()) {
        active = ActiveLanes(layout.lane_snapshot(k));
        for (std::uint64_t r = k * kLaneSnapshotInterval; r < start; ++r)
            apply_layout_row(active, layout.row(r));
    }

    const auto& commits = snap.commits;
    std::vector<LaneRef> passing;
    for (std::uint64_t r = start; r < end; ++r) {
        const LayoutRow row = layout.row(r);
        passing.clear();
        active.for_each([&](LaneRef lane) {
            const bool ends_here = std::any_of(row.into.begin(), row.into.end(),
                                               [&](LaneRef i) { return i.lane == lane.lane; });
            if (!ends_here) passing.push_back(lane);
        });

        const auto& id = commits.id(row.commit);
        const auto ref_positions = snap.refs_of(row.commit);
        Json references = array_of(ref_positions.size());
        for (auto k2 : ref_positions) push(references, ref_label(snap.refs[k2]));
        const auto branch_links = layout.links_of(row.commit);
        Json links = array_of(branch_links.size());
        for (const auto& link : branch_links) {
            Json l = object_of(2);
            put(l, "merged", link.merged);
            put(l, "branch", link.branch ? Json(*link.branch) : Json(nullptr));
            push(links, std::move(l));
        }

        Json j = object_of(13);
        std::string hex = object_id_hex(id);
        put(j, "id", hex);
        hex.resize(7);
        put(j, "shortId", std::move(hex));
        put(j, "message", std::string(commits.subject(row.commit)));
        put(j, "author", std::string(commits.author(row.commit)));
        put(j, "timestamp", commits.time(row.commit));
        put(j, "references", std::move(references));
        put(j, "isHead", snap.head_commit && *snap.head_commit == row.commit);
        put(j, "lane", row.lane);
        put(j, "color", row.color);
        put(j, "through", lanes_json(passing));
        put(j, "into", lanes_json(row.into));
        put(j, "out", lanes_json(row.out));
        put(j, "links", std::move(links));
        push(rows, std::move(j));
        apply_layout_row(active, row);
    }
    return rows;
}

std::optional<std::string> default_branch_name(const HistorySnapshot& snap) {
    if (snap.current_branch) return snap.current_branch;
    for (const char* name : {"main", "master"})
        for (const auto& r : snap.refs)
            if (r.kind == RefKind::Local && r.name == name) return std::string(name);
    return std::nullopt;
}

std::size_t count_linked_branches(const GraphLayout& layout) {
    std::set<std::optional<std::string>> distinct;
    for (const auto& [commit, links] : layout.links)
        for (const auto& l : links) distinct.insert(l.branch);
    return distinct.size();
}

Json graph_dto(const HistorySnapshot& snap, const GraphLayout& layout) {
    Json branches = Json::array();
    for (const auto& r : snap.refs)
        if (r.kind != RefKind::Tag) branches.push_back(ref_label(r));
    const auto default_branch = default_branch_name(snap);
    Json j = Json::object();
    j["version"] = std::to_string(snap.fingerprint);
    j["rowCount"] = layout.row_count();
    j["laneCount"] = layout.lane_count;
    j["linkedBranchCount"] = count_linked_branches(layout);
    j["branches"] = std::move(branches);
    j["currentBranch"] = snap.current_branch ? Json(*snap.current_branch) : Json(nullptr);
    j["defaultBranch"] = default_branch ? Json(*default_branch) : Json(nullptr);
    return j;
}

}  // namespace wrenlock
