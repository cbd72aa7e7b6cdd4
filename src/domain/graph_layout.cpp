/*
 * Turns a commit history into rows for drawing: each commit gets a lane, a colour, the lines
 * ending at it and the lines leaving toward its parents. layout_graph picks one of two layouts:
 * all commits in the snapshot's order, or a single branch's first-parent chain with links where
 * other lines leave or join it. Both feed LayoutBuilder, calling maybe_snapshot before each
 * add_row and finish at the end. The builder stores the active lanes now and then, so that a
 * reader can rebuild them at a row by replaying apply_layout_row from there.
 */
#include "domain/graph_layout.hpp"

#include <algorithm>
#include <functional>
#include <queue>

#include "core/text.hpp"

namespace wrenlock {

ActiveLanes::ActiveLanes(std::span<const LaneRef> entries) {
    for (const auto& e : entries) set(e.lane, e.color);
}

void ActiveLanes::erase(std::uint32_t lane) {
    if (lane >= colors_.size() || colors_[lane] == kNone) return;
    colors_[lane] = kNone;
    --size_;
}

void ActiveLanes::set(std::uint32_t lane, std::uint8_t color) {
    // The gap up to a new highest lane is filled with kNone: setting lane 5 on an empty object
    // leaves 0 to 4 vacant.
    if (lane >= colors_.size()) colors_.resize(static_cast<std::size_t>(lane) + 1, kNone);
    if (colors_[lane] == kNone) ++size_;
    colors_[lane] = color;
}

std::vector<LaneRef> ActiveLanes::entries() const {
    std::vector<LaneRef> out;
    for_each([&](LaneRef r) { out.push_back(r); });
    return out;
}

void apply_layout_row(ActiveLanes& lanes, const LayoutRow& row) {
    // Erasing comes first because a lane can end and start again at one row: with lane 2 in both
    // lists, the other order would drop the line that leaves the commit.
    for (const auto& r : row.into) lanes.erase(r.lane);
    for (const auto& r : row.out) lanes.set(r.lane, r.color);
}

LayoutRow GraphLayout::row(std::size_t r) const {
    LayoutRow row;
    // The spans point into this layout's arrays and hold only while those stay unchanged. The
    // leading 0 in each offset array lets row 0 be sliced like the others; r must be below
    // row_count().
    row.into = {into_lanes.data() + into_offsets[r], into_offsets[r + 1] - into_offsets[r]};
    row.out = {out_lanes.data() + out_offsets[r], out_offsets[r + 1] - out_offsets[r]};
    row.commit = row_commit[r];
    row.lane = row_lane[r];
    row.color = row_color[r];
    return row;
}

std::span<const LaneRef> GraphLayout::lane_snapshot(std::size_t k) const {
    return {snapshot_lanes.data() + snapshot_offsets[k],
            snapshot_offsets[k + 1] - snapshot_offsets[k]};
}

std::optional<std::size_t> GraphLayout::snapshot_before(std::size_t row) const {
    // upper_bound finds the first snapshot past `row`, so its predecessor is the last one at or
    // below it. With snapshots at rows 0, 256 and 1024, rows 256 and 300 both give index 1.
    const auto after = std::upper_bound(snapshot_rows.begin(), snapshot_rows.end(), row);
    if (after == snapshot_rows.begin()) return std::nullopt;
    return static_cast<std::size_t>(after - snapshot_rows.begin() - 1);
}

std::span<const BranchLink> GraphLayout::links_of(std::uint32_t commit) const {
    auto it = links.find(commit);
    if (it == links.end()) return {};
    return it->second;
}

std::size_t GraphLayout::memory_bytes() const {
    return row_commit.capacity() * 4 + row_lane.capacity() * 4 + row_color.capacity() +
           into_offsets.capacity() * 4 + out_offsets.capacity() * 4 +
           (into_lanes.capacity() + out_lanes.capacity() + snapshot_lanes.capacity()) *
               sizeof(LaneRef) +
           (snapshot_offsets.capacity() + snapshot_rows.capacity()) * 4;
}

namespace {

// Trims when more than a quarter of the capacity is spare: at capacity 1000, a size of 749 is
// trimmed and 750 is kept.
template <class V>
void trim_if_sparse(V& v) {
    if (v.capacity() - v.size() > v.capacity() / 4) v.shrink_to_fit();
}

// Appends rows to a layout it does not own, which must outlive it. active_ holds the lanes after
// the last added row, which are the ones maybe_snapshot stores as the lanes before the next.
class LayoutBuilder {
  public:
    explicit LayoutBuilder(GraphLayout& layout) : layout_(layout) {}

    // `lines` bounds both line lists: each parent edge ends at most one line and starts at
    // most one, so neither list is regrown (a regrown copy and then a trimmed one would each
    // leave a hole of that size in the heap).
    void reserve(std::size_t rows, std::size_t lines) {
        layout_.row_commit.reserve(rows);
        layout_.row_lane.reserve(rows);
        layout_.row_color.reserve(rows);
        layout_.into_offsets.reserve(rows + 1);
        layout_.out_offsets.reserve(rows + 1);
        layout_.into_lanes.reserve(lines);
        layout_.out_lanes.reserve(lines);
        layout_.snapshot_offsets.reserve(rows / kLaneSnapshotInterval + 2);
        layout_.snapshot_rows.reserve(rows / kLaneSnapshotInterval + 1);
    }

    // Stores the active lanes before the next row when it starts a new interval and the rows
    // since the last stored lanes pay for them.
    void maybe_snapshot() {
        const auto row = layout_.row_commit.size();
        if (row % kLaneSnapshotInterval != 0) return;
        if (!layout_.snapshot_rows.empty()) {
            const auto since = row - layout_.snapshot_rows.back();
            // A skipped snapshot is considered again at the next multiple. 100 open lanes take 400
            // bytes: 256 rows at one byte each do not cover that, 512 do.
            if (since * kLaneSnapshotBytesPerRow < active_.size() * sizeof(LaneRef)) return;
        }
        if (layout_.snapshot_offsets.empty()) layout_.snapshot_offsets.push_back(0);
        active_.for_each([&](LaneRef r) { layout_.snapshot_lanes.push_back(r); });
        layout_.snapshot_offsets.push_back(
            static_cast<std::uint32_t>(layout_.snapshot_lanes.size()));
        layout_.snapshot_rows.push_back(static_cast<std::uint32_t>(row));
    }

    void add_row(std::span<const LaneRef> into, std::span<const LaneRef> out, std::uint32_t commit,
                 std::uint32_t lane, std::uint8_t color) {
        layout_.into_lanes.insert(layout_.into_lanes.end(), into.begin(), into.end());
        layout_.into_offsets.push_back(static_cast<std::uint32_t>(layout_.into_lanes.size()));
        layout_.out_lanes.insert(layout_.out_lanes.end(), out.begin(), out.end());
        layout_.out_offsets.push_back(static_cast<std::uint32_t>(layout_.out_lanes.size()));
        layout_.row_commit.push_back(commit);
        layout_.row_lane.push_back(lane);
        layout_.row_color.push_back(color);
        // Must keep the same steps and order as apply_layout_row, or replaying rows from a stored
        // snapshot would give other lanes than the ones tracked here.
        for (const auto& r : into) active_.erase(r.lane);
        for (const auto& r : out) active_.set(r.lane, r.color);
    }

    // Spare room is given back only when it is large: the pages of a reservation never
    // written are not resident, and a trimmed copy costs its size twice while it is made.
    void finish() {
        trim_if_sparse(layout_.into_lanes);
        trim_if_sparse(layout_.out_lanes);
        trim_if_sparse(layout_.snapshot_lanes);
        trim_if_sparse(layout_.snapshot_offsets);
        trim_if_sparse(layout_.snapshot_rows);
    }

  private:
    GraphLayout& layout_;
    ActiveLanes active_;
};

const GraphRef* find_local_ref(const HistorySnapshot& snap, std::string_view name) {
    for (const auto& r : snap.refs)
        if (r.kind == RefKind::Local && r.name == name) return &r;
    return nullptr;
}

}  // namespace

std::vector<std::uint32_t> first_parent_chain(const CommitTable& commits, std::uint32_t start) {
    std::vector<std::uint32_t> chain;
    // Each turn lists a new commit or ends the loop, so even parents that form a cycle stop it.
    // `start` must be below record_count(), as the bitmap is indexed unchecked.
    std::vector<bool> listed(commits.record_count(), false);
    std::uint32_t c = start;
    for (;;) {
        if (listed[c]) break;
        listed[c] = true;
        chain.push_back(c);
        const auto ps = commits.parents(c);
        if (ps.empty()) break;
        c = ps[0];
    }
    return chain;
}

std::optional<std::string> merge_subject_branch(std::string_view subject) {
    // Without a closing quote, find gives npos and the whole rest is taken. "Merge branch 'topic'
    // into dev" gives topic.
    auto quoted = [](std::string_view rest) {
        return std::string(rest.substr(0, rest.find('\'')));
    };
    constexpr std::string_view branch = "Merge branch '";
    constexpr std::string_view remote = "Merge remote-tracking branch '";
    constexpr std::string_view pull = "Merge pull request ";
    if (subject.starts_with(branch)) return quoted(subject.substr(branch.size()));
    if (subject.starts_with(remote)) return quoted(subject.substr(remote.size()));
    if (!subject.starts_with(pull)) return std::nullopt;
    auto rest = subject.substr(pull.size());
    const auto from = rest.find(" from ");
    if (from == std::string_view::npos) return std::nullopt;
    // 6 is the length of " from ". "Merge pull request #12 from owner/feat/x" leaves owner/feat/x
    // here, and the cut after the first slash gives feat/x.
    rest = rest.substr(from + 6);
    // The first word: skip leading white space, stop at the next.
    std::size_t pos = 0;
    std::size_t word_start = std::string_view::npos;
    std::size_t word_end = rest.size();
    while (pos < rest.size()) {
        const std::size_t at = pos;
        const char32_t cp = next_code_point(rest, pos);
        const bool space = is_unicode_white_space(cp);
        if (word_start == std::string_view::npos) {
            if (!space) word_start = at;
        } else if (space) {
            word_end = at;
            break;
        }
    }
    if (word_start == std::string_view::npos) return std::nullopt;
    auto word = rest.substr(word_start, word_end - word_start);
    const auto slash = word.find('/');
    if (slash != std::string_view::npos) word = word.substr(slash + 1);
    return std::string(word);
}

// A line opened toward a parent sits in `waiting` until that parent's row picks it up, so a
// child's row has to come before its parent's for the line to end. A later child joins a line
// already waiting for its parent, except along the main line, which keeps lane 0.
GraphLayout layout_all_commits(const HistorySnapshot& snap) {
    const CommitTable& commits = snap.commits;
    const std::uint32_t n = commits.record_count();
    GraphLayout layout;
    LayoutBuilder builder(layout);
    std::size_t lines = 0;
    for (std::uint32_t c = 0; c < n; ++c) lines += commits.parents(c).size();
    builder.reserve(snap.order.size(), lines);

    // The main line: first-parent chain of main, else master, else HEAD's commit.
    std::optional<std::uint32_t> main_start;
    const GraphRef* main_ref = find_local_ref(snap, "main");
    if (!main_ref) main_ref = find_local_ref(snap, "master");
    // If main exists but its target is not in the table, main_start stays empty and HEAD is used;
    // master is tried only when there is no local main.
    if (main_ref) main_start = commits.find(main_ref->target);
    if (!main_start) main_start = snap.head_commit;
    std::vector<bool> main_set(n, false);
    bool has_main = false;
    if (main_start) {
        for (auto c : first_parent_chain(commits, *main_start)) main_set[c] = true;
        has_main = true;
    }

    std::unordered_map<std::uint32_t, std::vector<LaneRef>> waiting;
    // Hands out the smallest freed lane first. Lane 0 must not enter the heap, as it is reserved
    // for the main line; both pushes check for it.
    std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> free_lanes;
    std::uint32_t lane_counter = 0;
    std::uint32_t color_counter = 0;
    std::uint32_t marker = kNoCommit;  // the commit lane 0 is waiting for
    std::uint64_t lane_limit = 0;

    auto new_color = [&]() {
        const auto c = static_cast<std::uint8_t>(color_counter % 7 + 1);
        color_counter = (color_counter + 1) % 7;
        return c;
    };
    auto allocate_lane = [&]() {
        if (!free_lanes.empty()) {
            const auto l = free_lanes.top();
            free_lanes.pop();
            return l;
        }
        return ++lane_counter;
    };

    std::vector<LaneRef> into;
    std::vector<LaneRef> out;
    for (const std::uint32_t c : snap.order) {
        builder.maybe_snapshot();
        into.clear();
        out.clear();
        if (auto it = waiting.find(c); it != waiting.end()) {
            into = std::move(it->second);
            waiting.erase(it);
            std::stable_sort(into.begin(), into.end(),
                             [](LaneRef a, LaneRef b) { return a.lane < b.lane; });
        }

        std::uint32_t lane;
        std::uint8_t color;
        const bool on_main = has_main && main_set[c];
        if (on_main) {
            lane = 0;
            color = 0;
            marker = kNoCommit;
        } else if (!into.empty()) {
            lane = into.front().lane;
            color = into.front().color;
        } else {
            lane = allocate_lane();
            color = new_color();
        }

        // Other lines' lanes are freed before the parents are placed, so a merge parent can reuse
        // one in this same row. The commit's own lane is held back until the loop below shows
        // whether its first parent continues it.
        for (const auto& r : into)
            if (r.lane != 0 && r.lane != lane) free_lanes.push(r.lane);

        bool continued = false;
        const auto parents = commits.parents(c);
        for (std::size_t m = 0; m < parents.size(); ++m) {
            const std::uint32_t p = parents[m];
            LaneRef line;
            auto wit = waiting.find(p);
            if (m == 0 && on_main && main_set[p]) {
                // Pushed even when a side line already waits for p, so that p's row lists both:
                // lane 2 and lane 0, say, end there together.
                waiting[p].push_back({0, 0});
                marker = p;
                line = {0, color};
            } else if (marker == p) {
                // The main line already holds the entry for p in `waiting`, so none is added; the
                // edge to lane 0 is drawn in this commit's colour.
                line = {0, color};
            } else if (wit != waiting.end() && !wit->second.empty()) {
                const auto& list = wit->second;
                const LaneRef first = *std::min_element(
                    list.begin(), list.end(), [](LaneRef a, LaneRef b) { return a.lane < b.lane; });
                line = {first.lane, m == 0 ? color : static_cast<std::uint32_t>(first.color)};
            } else {
                if (m == 0 && lane != 0) {
                    line = {lane, color};
                    continued = true;
                } else {
                    const auto l = allocate_lane();
                    line = {l, new_color()};
                }
                waiting[p].push_back(line);
            }
            // A parent listed twice resolves to the same lane the second time, and the row keeps
            // one line for it.
            if (std::none_of(out.begin(), out.end(),
                             [&](LaneRef r) { return r.lane == line.lane; }))
                out.push_back(line);
        }

        // Reached with `continued` false when the commit has no parents or its first parent
        // already had a line waiting.
        if (lane != 0 && !continued) free_lanes.push(lane);

        // `into` need not be checked, as each of its lanes was in the `out` of an earlier row.
        // Without rows the limit stays 0.
        lane_limit = std::max<std::uint64_t>(lane_limit, static_cast<std::uint64_t>(lane) + 1);
        for (const auto& r : out)
            lane_limit =
                std::max<std::uint64_t>(lane_limit, static_cast<std::uint64_t>(r.lane) + 1);
        builder.add_row(into, out, c, lane, color);
    }
    builder.finish();
    layout.lane_count = static_cast<std::uint32_t>(lane_limit);
    return layout;
}

std::expected<GraphLayout, AppError> layout_branch(const HistorySnapshot& snap,
                                                   std::string_view branch) {
    const CommitTable& commits = snap.commits;
    // The first ref with the name that is not a tag wins, so the order of snap.refs decides
    // between equal names. A target absent from the table also counts as an unknown branch.
    const GraphRef* ref = nullptr;
    for (const auto& r : snap.refs)
        if (r.kind != RefKind::Tag && r.name == branch) {
            ref = &r;
            break;
        }
    if (!ref) return std::unexpected(AppError(ErrorCode::UnknownBranch));
    const auto tip = commits.find(ref->target);
    if (!tip) return std::unexpected(AppError(ErrorCode::UnknownBranch));

    const auto chain = first_parent_chain(commits, *tip);
    GraphLayout layout;
    LayoutBuilder builder(layout);
    builder.reserve(chain.size(), chain.size());
    const LaneRef main_line{0, 0};
    for (std::size_t i = 0; i < chain.size(); ++i) {
        builder.maybe_snapshot();
        const std::span<const LaneRef> into =
            i == 0 ? std::span<const LaneRef>{} : std::span(&main_line, 1);
        const std::span<const LaneRef> out =
            i + 1 == chain.size() ? std::span<const LaneRef>{} : std::span(&main_line, 1);
        builder.add_row(into, out, chain[i], 0, 0);
    }
    builder.finish();
    layout.lane_count = 1;

    const std::uint32_t n = commits.record_count();
    std::vector<bool> in_chain(n, false);
    for (auto c : chain) in_chain[c] = true;
    std::vector<bool> claimed(n, false);
    // Claim names as indices into `names`; kNoName for a claim without one.
    constexpr std::uint32_t kNoName = 0xFFFFFFFFu;
    std::vector<std::string> names;
    std::unordered_map<std::uint32_t, std::uint32_t> claims;

    // Claims commits along first parents until it meets the shown line, a claimed commit or a
    // root. If topic has commits T and S and then reaches chain commit B, B gets the link {false,
    // topic}. A claimed commit ends the walk without a link, since the earlier claim already went
    // on from there. A start on the chain adds none either.
    auto claim_branch_line = [&](std::uint32_t start, std::uint32_t name) {
        std::uint32_t x = start;
        for (;;) {
            if (in_chain[x]) {
                if (x != start)
                    layout.links[x].push_back(
                        {false,
                         name == kNoName ? std::nullopt : std::optional<std::string>(names[name])});
                return;
            }
            if (claimed[x]) return;
            claimed[x] = true;
            claims[x] = name;
            const auto ps = commits.parents(x);
            if (ps.empty()) return;
            x = ps[0];
        }
    };

    // Refs claim before the merges below and the first claim holds, so a ref's name wins over one
    // parsed from a merge subject.
    for (const auto& r : snap.refs) {
        if (r.kind == RefKind::Tag || r.name == branch) continue;
        const auto c = commits.find(r.target);
        if (!c) continue;
        names.push_back(r.name);
        claim_branch_line(*c, static_cast<std::uint32_t>(names.size() - 1));
    }

    for (const auto c : chain) {
        const auto ps = commits.parents(c);
        for (std::size_t m = 1; m < ps.size(); ++m) {
            const auto p = ps[m];
            if (in_chain[p]) continue;
            std::uint32_t name = kNoName;
            if (auto parsed = merge_subject_branch(commits.subject(c))) {
                names.push_back(std::move(*parsed));
                name = static_cast<std::uint32_t>(names.size() - 1);
            }
            claim_branch_line(p, name);
            // p has a claim by now, from this call or an earlier one. If ref topic-2 claimed it
            // first and the subject says topic, the link reads topic-2; the parsed name serves
            // when the earlier claim had none.
            std::uint32_t label = name;
            if (auto it = claims.find(p); it != claims.end() && it->second != kNoName)
                label = it->second;
            layout.links[c].push_back(
                {true, label == kNoName ? std::nullopt : std::optional<std::string>(names[label])});
        }
    }
    return layout;
}

std::expected<std::shared_ptr<const GraphLayout>, AppError> layout_graph(
    const HistorySnapshot& snapshot, const GraphModeKey& mode) {
    // A set mode holds the branch name and can fail on it; an empty one lays out all commits and
    // has no error case.
    if (mode) {
        auto branch = layout_branch(snapshot, *mode);
        if (!branch) return std::unexpected(branch.error());
        return std::make_shared<const GraphLayout>(std::move(*branch));
    }
    return std::make_shared<const GraphLayout>(layout_all_commits(snapshot));
}

}  // namespace wrenlock
