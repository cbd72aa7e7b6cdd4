/*
 * Writes a laid-out history as JSON: pages of rows, and a summary with the branches and counts.
 * Each comes as text or as a value, through one shared writer template. For a page, page_rows
 * clips the request, lanes_before rebuilds the open lanes at its first row from a stored snapshot,
 * and write_graph_rows carries them forward with apply_layout_row. The layout must come from the
 * same snapshot it is written with, since its rows hold positions in that snapshot's commit table.
 */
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

// The rows a page covers, saturating and clipped to the row count.
std::pair<std::uint64_t, std::uint64_t> page_rows(const GraphLayout& layout, std::uint64_t offset,
                                                  std::uint64_t limit) {
    const std::uint64_t count = layout.row_count();
    // The limit is capped before the sum, and the sum stops at UINT64_MAX instead of wrapping
    // below the offset. Of 100 rows, offset 90 with span 20 gives {90, 100}, and offset 150 gives
    // {100, 100}, an empty page rather than an error.
    const std::uint64_t span = std::min(limit, kGraphPageLimit);
    const std::uint64_t sum = offset > UINT64_MAX - span ? UINT64_MAX : offset + span;
    const std::uint64_t end = std::min(count, sum);
    return {std::min(offset, end), end};
}

// The lanes active before row `start`, from the last lanes stored before it.
ActiveLanes lanes_before(const GraphLayout& layout, std::uint64_t start) {
    ActiveLanes active;
    if (const auto k = layout.snapshot_before(start)) {
        active = ActiveLanes(layout.lane_snapshot(*k));
        // Replays from the snapshot's own row up to but not including `start`: with snapshots at
        // rows 0 and 256, start 300 applies rows 256 to 299. If `start` has a snapshot itself,
        // nothing is replayed.
        for (std::uint64_t r = layout.snapshot_rows[*k]; r < start; ++r)
            apply_layout_row(active, layout.row(r));
    }
    return active;
}

// One writer for both forms of a page, so the text and the value can never differ.
template <class W>
void write_graph_rows(W& w, const HistorySnapshot& snap, const GraphLayout& layout,
                      std::uint64_t offset, std::uint64_t limit) {
    const auto [start, end] = page_rows(layout, offset, limit);
    w.begin_array();
    if (start >= end) {
        w.end_array();
        return;
    }

    ActiveLanes active = lanes_before(layout, start);

    const auto& commits = snap.commits;
    std::vector<LaneRef> passing;
    std::string hex;
    for (std::uint64_t r = start; r < end; ++r) {
        const LayoutRow row = layout.row(r);
        passing.clear();
        // At this point `active` holds the lanes before row r, so the row is applied only at the
        // end of the loop body. A lane that ends here and starts again appears in "into" and "out"
        // but not in "through"; one that the commit's edge merely joins appears in both "through"
        // and "out".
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
        // refs_of gives positions in snap.refs, not the refs themselves.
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
    // About 500 bytes a row, and 24 for each lane passing it: with thousands of open lanes a
    // page is megabytes, which regrown would be held twice.
    const auto [start, end] = page_rows(layout, offset, limit);
    std::size_t bytes = 16;
    if (start < end) {
        auto active = lanes_before(layout, start);
        // Walks the page once just to size the buffer, counting the lanes before each row as the
        // writer will. Ten rows with 100 open lanes each come to 16 + 10 * (512 + 2400) = 29136
        // bytes.
        for (auto r = start; r < end; ++r) {
            bytes += 512 + 24 * active.size();
            apply_layout_row(active, layout.row(r));
        }
    }
    w.reserve(bytes);
    write_graph_rows(w, snap, layout, offset, limit);
    return w.take();
}

std::optional<std::string> default_branch_name(const HistorySnapshot& snap) {
    // The current branch wins without a look at the refs. Otherwise the outer loop over names puts
    // main ahead of master, whichever comes first in snap.refs.
    if (snap.current_branch) return snap.current_branch;
    for (const char* name : {"main", "master"})
        for (const auto& r : snap.refs)
            if (r.kind == RefKind::Local && r.name == name) return std::string(name);
    return std::nullopt;
}

std::size_t count_linked_branches(const GraphLayout& layout) {
    // The set holds optionals, so all links without a name count together as one: links to a, a,
    // none and none give 2. A layout of all commits has no links and gives 0.
    std::set<std::optional<std::string>> distinct;
    for (const auto& [commit, links] : layout.links)
        for (const auto& l : links) distinct.insert(l.branch);
    return distinct.size();
}

namespace {

template <class W>
void write_graph_dto(W& w, const HistorySnapshot& snap, const GraphLayout& layout) {
    w.begin_object();
    w.key("version");
    // As text the fingerprint keeps all its digits even in a JSON reader that holds numbers as
    // doubles, which are exact only up to 2^53.
    w.string(std::to_string(snap.fingerprint));
    w.key("rowCount");
    write_number(w, layout.row_count());
    w.key("laneCount");
    write_number(w, layout.lane_count);
    w.key("linkedBranchCount");
    write_number(w, count_linked_branches(layout));
    w.key("branches");
    w.begin_array();
    for (const auto& r : snap.refs)
        if (r.kind != RefKind::Tag) write_ref_label(w, r);
    w.end_array();
    // Can name main or master while currentBranch is null, so the two keys are written separately.
    const auto default_branch = default_branch_name(snap);
    w.key("currentBranch");
    if (snap.current_branch)
        w.string(*snap.current_branch);
    else
        w.null();
    w.key("defaultBranch");
    if (default_branch)
        w.string(*default_branch);
    else
        w.null();
    w.end_object();
}

}  // namespace

Json graph_dto(const HistorySnapshot& snap, const GraphLayout& layout) {
    return json_value_of([&](auto& w) { write_graph_dto(w, snap, layout); });
}

std::string graph_dto_text(const HistorySnapshot& snap, const GraphLayout& layout) {
    JsonTextWriter w;
    // A branch label takes about 40 bytes besides its name.
    std::size_t bytes = 256;
    // Tags are counted although the branch list leaves them out, so they only add spare room.
    // Names of 4 and 10 bytes give 256 + 44 + 50 = 350.
    for (const auto& r : snap.refs) bytes += r.name.size() + 40;
    w.reserve(bytes);
    write_graph_dto(w, snap, layout);
    return w.take();
}

}  // namespace wrenlock
