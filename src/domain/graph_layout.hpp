#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/app_error.hpp"
#include "domain/graph_snapshot.hpp"

namespace wrenlock {

// Four bytes, as a layout holds about two per row. A lane number is below the number of
// commits, far below 2^29.
struct LaneRef {
    std::uint32_t lane : 29 = 0;
    std::uint32_t color : 3 = 0;  // 0 is the main line's; other lines cycle through 1 to 7
    bool operator==(const LaneRef&) const = default;
};

// A label of the branch mode: where a branch leaves the shown line (merged false) or where it
// was merged into it (merged true).
struct BranchLink {
    bool merged = false;
    std::optional<std::string> branch;
    bool operator==(const BranchLink&) const = default;
};

// One row, as views into the layout's flat arrays.
struct LayoutRow {
    std::span<const LaneRef> into;  // lines ending at the commit, by lane ascending
    std::span<const LaneRef> out;   // lines toward its parents, one per distinct lane
    std::uint32_t commit = 0;
    std::uint32_t lane = 0;
    std::uint8_t color = 0;
};

// Which lanes carry a line between two rows, with their colours; iterated by lane ascending.
class ActiveLanes {
  public:
    ActiveLanes() = default;
    explicit ActiveLanes(std::span<const LaneRef> entries);
    void erase(std::uint32_t lane);
    void set(std::uint32_t lane, std::uint8_t color);
    std::vector<LaneRef> entries() const;
    std::size_t size() const { return size_; }
    // Calls f(LaneRef) for each active lane in ascending order.
    template <class F>
    void for_each(F&& f) const {
        for (std::uint32_t lane = 0; lane < colors_.size(); ++lane)
            if (colors_[lane] != kNone) f(LaneRef{lane, colors_[lane]});
    }

  private:
    static constexpr std::uint8_t kNone = 0xFF;
    std::vector<std::uint8_t> colors_;
    std::size_t size_ = 0;
};

// Removes every lane of `into`, then sets each entry of `out` in order.
void apply_layout_row(ActiveLanes& lanes, const LayoutRow& row);

// The active lanes are stored before a row that is a multiple of this, as often as their size
// allows (see kLaneSnapshotBytesPerRow).
inline constexpr std::uint32_t kLaneSnapshotInterval = 256;
// What the stored lanes may cost per row: with many open lanes they are stored less often, and
// a page replays more rows from the last one before it (a few operations a row).
inline constexpr std::uint32_t kLaneSnapshotBytesPerRow = 1;

struct GraphLayout {
    std::size_t row_count() const { return row_commit.size(); }
    LayoutRow row(std::size_t r) const;
    std::size_t snapshot_count() const {
        return snapshot_offsets.empty() ? 0 : snapshot_offsets.size() - 1;
    }
    // The active lanes before row snapshot_rows[k] (the first is row 0).
    std::span<const LaneRef> lane_snapshot(std::size_t k) const;
    // The last snapshot stored before `row`, or before it; none without rows.
    std::optional<std::size_t> snapshot_before(std::size_t row) const;
    // The links of a commit, in the order they were added (empty when none).
    std::span<const BranchLink> links_of(std::uint32_t commit) const;
    std::size_t memory_bytes() const;

    std::vector<std::uint32_t> row_commit;
    std::vector<std::uint32_t> row_lane;
    std::vector<std::uint8_t> row_color;
    std::vector<std::uint32_t> into_offsets{0};
    std::vector<LaneRef> into_lanes;
    std::vector<std::uint32_t> out_offsets{0};
    std::vector<LaneRef> out_lanes;
    std::vector<std::uint32_t> snapshot_offsets;
    std::vector<LaneRef> snapshot_lanes;
    std::vector<std::uint32_t> snapshot_rows;
    std::unordered_map<std::uint32_t, std::vector<BranchLink>> links;
    std::uint32_t lane_count = 0;
};

// The start, its first parent, that one's first parent…; stops after a root and before a
// commit already listed.
std::vector<std::uint32_t> first_parent_chain(const CommitTable& commits, std::uint32_t start);

// The branch a merge subject names, if any ("Merge branch 'x'", "Merge remote-tracking branch
// 'x'", "Merge pull request #n from owner/x").
std::optional<std::string> merge_subject_branch(std::string_view subject);

GraphLayout layout_all_commits(const HistorySnapshot& snapshot);
std::expected<GraphLayout, AppError> layout_branch(const HistorySnapshot& snapshot,
                                                   std::string_view branch);

// The layout of a mode (GraphService keeps one per cached snapshot and mode); unknownBranch in
// the branch mode when the name matches no branch of the snapshot.
std::expected<std::shared_ptr<const GraphLayout>, AppError> layout_graph(
    const HistorySnapshot& snapshot, const GraphModeKey& mode);

}  // namespace wrenlock
