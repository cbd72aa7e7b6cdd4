#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/object_id.hpp"

namespace wrenlock {

inline constexpr std::uint32_t kNoCommit = 0xFFFFFFFFu;

// What the graph keeps of one commit object, as views into the object's bytes.
struct CommitHeader {
    std::vector<ObjectId> parents;  // in the object's order, duplicates kept
    std::string_view author_name;   // trimmed, raw bytes
    std::int64_t committer_time = 0;
    std::string_view message;  // everything after the empty line ending the headers
};

// Parses the raw bytes of a commit object into `out` (its parent list is reused) as git reads
// it: the tree line first, the parents on the lines right after it, then header lines up to the
// first empty line or the end of the object (no empty line: an empty message). Continuation
// lines (a leading space: gpgsig, mergetag bodies) are skipped; the last author and committer
// lines count. Fails with a short text where git fails too: no tree line, or a parent line after
// it that is not an object name.
std::expected<void, std::string> parse_commit_header(std::string_view data, CommitHeader& out);

// The committer time field: trimmed, up to its first space, a signed decimal; 0 when unreadable.
std::int64_t parse_commit_time(std::string_view field);

// The first line of a message, decoded as UTF-8 with replacement, without a CR before its LF
// and without trailing Unicode white space.
std::string commit_subject(std::string_view message);

// The graph's commit records in flat arrays. Index i is the i-th commit of the walk. Ids are
// found through an open-addressing table; parents are CSR arrays of commit indices; authors
// are interned; subjects share one arena.
class CommitTable {
  public:
    std::uint32_t size() const { return static_cast<std::uint32_t>(ids_.size()); }
    bool empty() const { return ids_.empty(); }

    const ObjectId& id(std::uint32_t i) const { return ids_[i]; }
    std::optional<std::uint32_t> find(const ObjectId& id) const;
    // Adds `id` at the next index when absent. Returns its index and whether it was added.
    std::pair<std::uint32_t, bool> insert(const ObjectId& id);

    // Records are appended in index order, one per inserted id. Parents are indices (kNoCommit
    // for one that is resolved later with `resolve_parent`, or dropped).
    void append_record(std::span<const std::uint32_t> parents, std::string_view author,
                       std::string_view subject, std::int64_t time);
    std::uint32_t record_count() const { return static_cast<std::uint32_t>(times_.size()); }
    // The position of commit i's parent slot m in the edge array.
    std::size_t parent_edge(std::uint32_t i, std::uint32_t m) const {
        return parent_offsets_[i] + m;
    }
    void resolve_parent(std::size_t edge, std::uint32_t parent) { parent_edges_[edge] = parent; }
    // Removes the parent slots still holding kNoCommit and releases spare capacity.
    void finish();
    // Room for about this many records, so that the arrays are not regrown while filling.
    void reserve(std::size_t commits, std::size_t parent_edges, std::size_t subject_bytes);

    std::span<const std::uint32_t> parents(std::uint32_t i) const {
        return {parent_edges_.data() + parent_offsets_[i],
                parent_offsets_[i + 1] - parent_offsets_[i]};
    }
    std::string_view subject(std::uint32_t i) const {
        return std::string_view(subjects_).substr(subject_offsets_[i],
                                                  subject_offsets_[i + 1] - subject_offsets_[i]);
    }
    std::string_view author(std::uint32_t i) const { return authors_[author_of_[i]]; }
    std::uint32_t author_id(std::uint32_t i) const { return author_of_[i]; }
    const std::vector<std::string>& authors() const { return authors_; }
    std::int64_t time(std::uint32_t i) const { return times_[i]; }

    // Bytes held by the arrays (capacity), for memory accounting.
    std::size_t memory_bytes() const;

  private:
    void grow_index();
    void rehash(std::size_t capacity);

    std::vector<ObjectId> ids_;
    std::vector<std::uint32_t> slots_;  // index + 1, 0 when empty
    std::vector<std::uint32_t> parent_offsets_{0};
    std::vector<std::uint32_t> parent_edges_;
    std::vector<std::uint32_t> author_of_;
    std::vector<std::string> authors_;
    std::unordered_map<std::string, std::uint32_t> author_ids_;  // dropped by finish()
    std::vector<std::uint64_t> subject_offsets_{0};
    std::string subjects_;
    std::vector<std::int64_t> times_;
};

}  // namespace wrenlock
