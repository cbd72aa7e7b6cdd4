#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/mapped_block.hpp"
#include "core/object_id.hpp"
#include "domain/graph_commits.hpp"
#include "infrastructure/pack_files.hpp"

namespace wrenlock {

// The commit objects of a set of packs, inflated and parsed on several threads ahead of the
// walk. It is only a read-ahead: a commit that is not here (loose, damaged, too large, or with a
// parent outside the packs) is read by the walk itself, so nothing here can change a result,
// only how fast it comes.
class PackedCommits {
  public:
    // `threads` 0 takes the machine's cores, capped.
    static PackedCommits read(const PackSet& packs, unsigned threads = 0);

    // A commit read completely: every parent is itself one of these commits.
    std::optional<std::uint32_t> find(const ObjectId& id) const;
    ObjectId id(std::uint32_t c) const;
    // Whether `c` (a parent of a commit read completely) was read completely too.
    bool complete(std::uint32_t c) const { return complete_[c] != 0; }
    // The walk has taken what it needs of `c`: its chunk's texts are freed once every commit of
    // the chunk is taken, so the read-ahead shrinks while the walk's table grows.
    void taken(std::uint32_t c);
    // Hands the chunks' times, subjects and author numbers to the walk's table; what this
    // reader answers for them stays valid as long as the table keeps them.
    std::vector<CommitRecordBlock> take_record_blocks();
    // The candidates' ids, numbered as the records: shared with the walk's table, which then
    // keeps no copy of the ids it takes from here.
    std::shared_ptr<const std::vector<ObjectId>> shared_ids() const { return ids_; }
    std::span<const std::uint32_t> parents(std::uint32_t c) const;
    std::string_view author(std::uint32_t c) const;  // trimmed, raw bytes
    std::string_view subject(std::uint32_t c) const;
    std::int64_t time(std::uint32_t c) const;

    std::uint32_t size() const { return ids_ ? static_cast<std::uint32_t>(ids_->size()) : 0; }
    // Of `size()`, how many were read completely.
    std::uint32_t complete_count() const;
    // Parent entries of all of them, to size the walk's table.
    std::size_t parent_count() const;

  private:
    static constexpr std::uint32_t kChunk = CommitTable::kBlockRecords;
    // A chunk's commits in two blocks: the record (times, subject offsets, each commit's author
    // number, subjects), which the walk's table takes over, and the rest (parent offsets
    // (count + 1), parents, author offsets (authors + 1) and the chunk's distinct authors),
    // freed once the chunk is walked.
    struct Chunk {
        CommitRecordBlock record;
        MappedBlock rest;
        const std::uint32_t* parent_offsets = nullptr;
        const std::uint32_t* parents = nullptr;
        const std::uint32_t* author_offsets = nullptr;
        const char* authors = nullptr;
        std::size_t parent_count = 0;
        std::uint32_t untaken = 0;  // commits read completely and not yet taken
    };
    const Chunk& chunk_of(std::uint32_t c) const { return chunks_[c / kChunk]; }
    const std::uint8_t* id_bytes(std::uint32_t c) const { return (*ids_)[c].bytes.data(); }
    // Any candidate with this id, or kNone. `near` is tried first: a parent usually follows its
    // child in a pack.
    std::uint32_t lookup(const std::uint8_t* id, std::uint32_t near) const;

    const PackSet* packs_ = nullptr;
    std::shared_ptr<std::vector<ObjectId>> ids_;
    std::vector<std::uint32_t> positions_;  // in its pack's index; only while reading
    // Open addressing over the candidates' ids: candidate + 1, 0 when empty.
    std::vector<std::uint32_t> slots_;
    std::vector<Chunk> chunks_;
    std::vector<std::uint8_t> complete_;
};

// How many threads a read of `items` independent pieces of work should use on this machine.
unsigned reading_threads(std::size_t items, std::size_t min_items_per_thread);

}  // namespace wrenlock
