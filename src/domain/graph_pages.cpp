#include "domain/graph_pages.hpp"

#include <algorithm>
#include <set>

#include "core/json_writer.hpp"

namespace wrenlock {

namespace {

template <class W>
void write_lanes(W& w, std::span<const LaneRef> lanes) {
    w.begin_array();
    for (const auto& r : lanes) {
        w.begin_object();
        w.key("lane");
        write_number(w, r.lane);
        w.key("color");
        write_number(w, r.color);
        w.end_object();
    }
    w.end_array();
}

template <class W>
void write_ref_label(W& w, const GraphRef& r) {
    w.begin_object();
    w.key("name");
    w.string(r.name);
    w.key("kind");
    w.string(ref_kind_name(r.kind));
    w.end_object();
}

// One writer for both forms of a page, so the text and the value can never differ.
template <class W>
void write_graph_rows(W& w, const HistorySnapshot& snap, const GraphLayout& layout,
                      std::uint64_t offset, std::uint64_t limit) {
    const std::uint64_t count = layout.row_count();
    const std::uint64_t span = std::min(limit, kGraphPageLimit);
    const std::uint64_t sum = offset > UINT64_MAX - span ? UINT64_MAX : offset + span;
    const std::uint64_t end = std::min(count, sum);
    const std::uint64_t start = std::min(offset, end);
    w.begin_array();
    if (start >= end) {
        w.end_array();
        return;
    }

    ActiveLanes active;
    const std::uint64_t k = start / kLaneSnapshotInterval;
    if (k < layout.snapshot_count()) {
        active = ActiveLanes(layout.lane_snapshot(k));
        for (std::uint64_t r = k * kLaneSnapshotInterval; r < start; ++r)
            apply_layout_row(active, layout.row(r));
    }

    const auto& commits = snap.commits;
    std::vector<LaneRef> passing;
    std::string hex;
    for (std::uint64_t r = start; r < end; ++r) {
        const LayoutRow row = layout.row(r);
        passing.clear();
        active.for_each([&](LaneRef lane) {
            const bool ends_here = std::any_of(row.into.begin(), row.into.end(),
                                               [&](LaneRef i) { return i.lane == lane.lane; });
            if (!ends_here) passing.push_back(lane);
        });

        w.begin_object();
        hex = object_id_hex(commits.id(row.commit));
        w.key("id");
        w.string(hex);
        w.key("shortId");
        w.string(std::string_view(hex).substr(0, 7));
        w.key("message");
        w.string(commits.subject(row.commit));
        w.key("author");
        w.string(commits.author(row.commit));
        w.key("timestamp");
        write_number(w, commits.time(row.commit));
        w.key("references");
        w.begin_array();
        for (auto position : snap.refs_of(row.commit)) write_ref_label(w, snap.refs[position]);
        w.end_array();
        w.key("isHead");
        w.boolean(snap.head_commit && *snap.head_commit == row.commit);
        w.key("lane");
        write_number(w, row.lane);
        w.key("color");
        write_number(w, row.color);
        w.key("through");
        write_lanes(w, passing);
        w.key("into");
        write_lanes(w, row.into);
        w.key("out");
        write_lanes(w, row.out);
        w.key("links");
        w.begin_array();
        for (const auto& link : layout.links_of(row.commit)) {
            w.begin_object();
            w.key("merged");
            w.boolean(link.merged);
            w.key("branch");
            if (link.branch)
                w.string(*link.branch);
            else
                w.null();
            w.end_object();
        }
        w.end_array();
        w.end_object();
        apply_layout_row(active, row);
    }
    w.end_array();
}

}  // namespace

Json graph_rows_page(const HistorySnapshot& snap, const GraphLayout& layout, std::uint64_t offset,
                     std::uint64_t limit) {
    JsonTreeWriter w;
    write_graph_rows(w, snap, layout, offset, limit);
    return w.take();
}

std::string graph_rows_text(const HistorySnapshot& snap, const GraphLayout& layout,
                            std::uint64_t offset, std::uint64_t limit) {
    JsonTextWriter w;
    // About 500 bytes a row.
    w.reserve(static_cast<std::size_t>(std::min(limit, kGraphPageLimit)) * 512);
    write_graph_rows(w, snap, layout, offset, limit);
    return w.take();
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
        if (r.kind != RefKind::Tag) {
            JsonTreeWriter label;
            write_ref_label(label, r);
            branches.push_back(label.take());
        }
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
