#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/mapped_block.hpp"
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

// Records written by a reader in blocks of up to CommitTable::kBlockRecords, which the table
// takes over instead of copying them: a block's times, subjects and authors stay where the
// reader wrote them, so reading ahead and walking never hold two copies of the texts.
struct CommitRecordBlock {
    MappedBlock memory;  // what the arrays below point into
    const std::int64_t* times = nullptr;
    const std::uint32_t* subject_offsets = nullptr;  // records + 1, into subjects
    const char* subjects = nullptr;
    const std::uint16_t* author_of = nullptr;  // the block's own author numbers
};

// The graph's commit records. Index i is the i-th commit of the walk. Ids are found through an
// open-addressing table; parents are CSR arrays of commit indices; authors are interned. A
// record either lies in a block taken over from a reader or in the table's own arrays, where
// subjects share one arena. A reader's ids may be shared too: a commit inserted by its record
// number there keeps no copy of its id.
class CommitTable {
  public:
    static constexpr std::uint32_t kBlockRecords = 1024;

    std::uint32_t size() const { return static_cast<std::uint32_t>(refs_.size()); }
    bool empty() const { return refs_.empty(); }

    const ObjectId& id(std::uint32_t i) const {
        const auto r = refs_[i];
        return r >= kOwn ? own_ids_[r - kOwn] : (*shared_ids_)[r];
    }
    std::optional<std::uint32_t> find(const ObjectId& id) const;
    // Adds `id` at the next index when absent. Returns its index and whether it was added.
    std::pair<std::uint32_t, bool> insert(const ObjectId& id);
    // The same for the commit whose id and record are the shared ones numbered `record`
    // (see adopt_blocks): it is appended later with append_block_record(…, record, …).
    std::pair<std::uint32_t, bool> insert_shared(std::uint32_t record);
    // The shared record commit i was inserted with, if any.
    std::optional<std::uint32_t> shared_record(std::uint32_t i) const {
        if (refs_[i] >= kOwn) return std::nullopt;
        return refs_[i];
    }

    // Records are appended in index order, one per inserted id. Parents are indices (kNoCommit
    // for one that is resolved later with `resolve_parent`, or dropped).
    void append_record(std::span<const std::uint32_t> parents, std::string_view author,
                       std::string_view subject, std::int64_t time);
    // Takes over a reader's blocks: block b holds its records b·kBlockRecords onwards; `ids`,
    // when given, holds the id of each of those records.
    void adopt_blocks(std::vector<CommitRecordBlock> blocks,
                      std::shared_ptr<const std::vector<ObjectId>> ids = nullptr);
    // Appends record `record` of the adopted blocks; `author` is that record's author name as
    // the block's reader read it (raw bytes), interned the first time the block's number for
    // it is met.
    void append_block_record(std::span<const std::uint32_t> parents, std::uint32_t record,
                             std::string_view author);
    std::uint32_t record_count() const { return records_; }
    // The position of commit i's parent slot m in the edge array.
    std::size_t parent_edge(std::uint32_t i, std::uint32_t m) const {
        return parent_offsets_[i] + m;
    }
    void resolve_parent(std::size_t edge, std::uint32_t parent) { parent_edges_[edge] = parent; }
    // Removes the parent slots still holding kNoCommit, frees the blocks and shared ids no
    // record uses and releases spare capacity.
    void finish();
    // Room for about this many records, so that the arrays are not regrown while filling;
    // `own` of them, with `subject_bytes`, in the table's own arrays.
    void reserve(std::size_t commits, std::size_t parent_edges, std::size_t own,
                 std::size_t subject_bytes);

    std::span<const std::uint32_t> parents(std::uint32_t i) const {
        return {parent_edges_.data() + parent_offsets_[i],
                parent_offsets_[i + 1] - parent_offsets_[i]};
    }
    std::string_view subject(std::uint32_t i) const {
        const auto s = source(i);
        if (s >= kOwn) {
            const auto k = s - kOwn;
            return std::string_view(subjects_).substr(
                own_subject_offsets_[k], own_subject_offsets_[k + 1] - own_subject_offsets_[k]);
        }
        const auto& b = blocks_[s / kBlockRecords];
        const auto l = s % kBlockRecords;
        return {b.subjects + b.subject_offsets[l], b.subject_offsets[l + 1] - b.subject_offsets[l]};
    }
    std::string_view author(std::uint32_t i) const { return authors_[author_id(i)]; }
    std::uint32_t author_id(std::uint32_t i) const {
        const auto s = source(i);
        if (s >= kOwn) return own_author_of_[s - kOwn];
        const auto& b = blocks_[s / kBlockRecords];
        return block_authors_[s / kBlockRecords][b.author_of[s % kBlockRecords]];
    }
    const std::vector<std::string>& authors() const { return authors_; }
    std::int64_t time(std::uint32_t i) const {
        const auto s = source(i);
        if (s >= kOwn) return own_times_[s - kOwn];
        return blocks_[s / kBlockRecords].times[s % kBlockRecords];
    }

    // Bytes held by the arrays (capacity) and the blocks, for memory accounting.
    std::size_t memory_bytes() const;

  private:
    // References at or above it are the table's own, counted from it.
    static constexpr std::uint32_t kOwn = 0x80000000u;

    // Record i: a block record, or kOwn + its own number. It is the id reference itself unless
    // some record did not follow it (then each record's source is kept apart).
    std::uint32_t source(std::uint32_t i) const {
        return sources_.empty() ? refs_[i] : sources_[i];
    }
    void push_source(std::uint32_t record);
    void grow_index();
    void rehash(std::size_t capacity);
    std::uint32_t intern_author(std::string_view author);
    // Probes for `id`: its index, or the empty slot where it would go.
    std::pair<std::size_t, bool> probe(const ObjectId& id) const;
    void add_ref(std::size_t slot, std::uint32_t ref);
    void drop_unused_shared_ids();

    // Per commit, its id: a shared record number, or kOwn + its number in own_ids_. Own ids
    // are numbered as inserted and own records as appended, both in index order, so a commit
    // inserted with its own id and appended with its own record has the same number for both.
    std::vector<std::uint32_t> refs_;
    std::vector<ObjectId> own_ids_;
    std::shared_ptr<const std::vector<ObjectId>> shared_ids_;
    std::vector<std::uint32_t> sources_;  // empty while every record follows its reference
    std::uint32_t records_ = 0;
    std::vector<std::uint32_t> slots_;  // index + 1, 0 when empty
    std::vector<std::uint32_t> parent_offsets_{0};
    std::vector<std::uint32_t> parent_edges_;
    std::vector<std::string> authors_;
    std::unordered_map<std::string, std::uint32_t> author_ids_;  // dropped by finish()
    std::vector<CommitRecordBlock> blocks_;
    // Per block, its author numbers as the table's; kNoCommit until met.
    std::vector<std::vector<std::uint32_t>> block_authors_;
    std::vector<std::uint32_t> block_used_;  // records taken per block; dropped by finish()
    std::vector<std::uint32_t> own_author_of_;
    std::vector<std::uint64_t> own_subject_offsets_{0};
    std::string subjects_;
    std::vector<std::int64_t> own_times_;
};

}  // namespace wrenlock
