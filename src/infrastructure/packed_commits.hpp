#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/object_id.hpp"
#include "infrastructure/pack_files.hpp"

namespace wrenlock {

// Zeroed memory mapped for one owner alone: freeing it gives it back to the system at once,
// which a block freed into a finished thread's heap would not. Null when the mapping fails.
class MappedBlock {
  public:
    MappedBlock() = default;
    explicit MappedBlock(std::size_t size);
    MappedBlock(MappedBlock&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    MappedBlock& operator=(MappedBlock&& other) noexcept;
    ~MappedBlock();
    std::uint8_t* data() const { return data_; }

  private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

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
    std::span<const std::uint32_t> parents(std::uint32_t c) const;
    std::string_view author(std::uint32_t c) const;  // trimmed, raw bytes
    std::string_view subject(std::uint32_t c) const;
    std::int64_t time(std::uint32_t c) const;

    std::uint32_t size() const { return static_cast<std::uint32_t>(ids_.size()); }
    // Of `size()`, how many were read completely.
    std::uint32_t complete_count() const;
    // Parent entries and subject bytes of all of them, to size the walk's table.
    std::size_t parent_count() const;
    std::size_t subject_bytes() const;

  private:
    struct Location {
        std::uint64_t offset;
        std::uint32_t pack;
    };
    static constexpr std::uint32_t kChunk = 1024;
    // A chunk's commits in one block: times, parent offsets (count + 1), parents, subject
    // offsets (count + 1), author offsets (authors + 1), each commit's author, then the texts:
    // the chunk's distinct authors and the subjects.
    struct Chunk {
        MappedBlock block;
        const std::int64_t* times = nullptr;
        const std::uint32_t* parent_offsets = nullptr;
        const std::uint32_t* parents = nullptr;
        const std::uint32_t* subject_offsets = nullptr;
        const std::uint32_t* author_offsets = nullptr;
        const std::uint16_t* author_of = nullptr;
        const char* authors = nullptr;
        const char* subjects = nullptr;
        std::size_t parent_count = 0;
        std::size_t subject_bytes = 0;
        std::uint32_t untaken = 0;  // commits read completely and not yet taken
    };
    const Chunk& chunk_of(std::uint32_t c) const { return chunks_[c / kChunk]; }
    const std::uint8_t* id_bytes(std::uint32_t c) const { return ids_[c].bytes.data(); }
    // Any candidate with this id, or kNone. `near` is tried first: a parent usually follows its
    // child in a pack.
    std::uint32_t lookup(const std::uint8_t* id, std::uint32_t near) const;

    const PackSet* packs_ = nullptr;
    std::vector<ObjectId> ids_;
    std::vector<Location> locations_;  // only while reading
    // Open addressing over the candidates' ids: 32 bits of the id above, candidate + 1 below.
    std::vector<std::uint64_t> slots_;
    int slot_shift_ = 64;
    std::vector<Chunk> chunks_;
    std::vector<std::uint8_t> complete_;
};

// How many threads a read of `items` independent pieces of work should use on this machine.
unsigned reading_threads(std::size_t items, std::size_t min_items_per_thread);

}  // namespace wrenlock
