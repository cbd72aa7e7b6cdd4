#include "domain/graph_pages.hpp"

#include <algorithm>
#include <set>

namespace wrenlock {

namespace {

Json lane_json(LaneRef r) {
    Json j = Json::object();
    j["lane"] = r.lane;
    j["color"] = r.color;
    return j;
}

Json lanes_json(std::span<const LaneRef> lanes) {
    Json a = Json::array();
    for (const auto& r : lanes) a.push_back(lane_json(r));
    return a;
}

Json ref_label(const GraphRef& r) {
    Json j = Json::object();
    j["name"] = r.name;
    j["kind"] = ref_kind_name(r.kind);
    return j;
}

}  // namespace

Json graph_rows_page(const HistorySnapshot& snap, const GraphLayout& layout, std::uint64_t offset,
                     std::uint64_t limit) {
    Json rows = Json::array();
    const std::uint64_t count = layout.row_count();
    const std::uint64_t span = std::min(limit, kGraphPageLimit);
    const std::uint64_t sum = offset > UINT64_MAX - span ? UINT64_MAX : offset + span;
    const std::uint64_t end = std::min(count, sum);
    const std::uint64_t start = std::min(offset, end);
    if (start >= end) return rows;

    ActiveLanes active;
    const std::uint64_t k = start / kLaneSnapshotInterval;
    if (k < layout.snapshot_count()) {
        active = ActiveLanes(layout.lane_snapshot(k));
        for (std::uint64_t r = k * kLaneSnapshotInterval; r < start; ++r)
            apply_layout_row(active, layout.row(r));
    }

    const auto& commits = snap.commits;
    for (std::uint64_t r = start; r < end; ++r) {
        const LayoutRow row = layout.row(r);
        Json through = Json::array();
        active.for_each([&](LaneRef lane) {
            const bool ends_here = std::any_of(row.into.begin(), row.into.end(),
                                               [&](LaneRef i) { return i.lane == lane.lane; });
            if (!ends_here) through.push_back(lane_json(lane));
        });

        const auto& id = commits.id(row.commit);
        Json references = Json::array();
        for (auto k2 : snap.refs_of(row.commit)) references.push_back(ref_label(snap.refs[k2]));
        Json links = Json::array();
        for (const auto& link : layout.links_of(row.commit)) {
            Json l = Json::object();
            l["merged"] = link.merged;
            l["branch"] = link.branch ? Json(*link.branch) : Json(nullptr);
            links.push_back(std::move(l));
        }

        Json j = Json::object();
        j["id"] = object_id_hex(id);
        j["shortId"] = short_object_id(id);
        j["message"] = std::string(commits.subject(row.commit));
        j["author"] = std::string(commits.author(row.commit));
        j["timestamp"] = commits.time(row.commit);
        j["references"] = std::move(references);
        j["isHead"] = snap.head_commit && *snap.head_commit == row.commit;
        j["lane"] = row.lane;
        j["color"] = row.color;
        j["through"] = std::move(through);
        j["into"] = lanes_json(row.into);
        j["out"] = lanes_json(row.out);
        j["links"] = std::move(links);
        rows.push_back(std::move(j));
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
