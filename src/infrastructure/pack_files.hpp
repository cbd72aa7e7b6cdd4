#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/object_id.hpp"

namespace wrenlock {

class PackReadContext;

// Object types as a pack entry header encodes them.
enum class PackObjectType : std::uint8_t {
    Commit = 1,
    Tree = 2,
    Blob = 3,
    Tag = 4,
    OfsDelta = 6,
    RefDelta = 7,
};

// A whole file mapped read-only; shared by every thread that reads it.
class MappedFile {
  public:
    static std::optional<MappedFile> open(const std::filesystem::path& path);
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

  private:
    MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// A pack index of version 2 over bytes owned elsewhere. Every table is checked against the
// size of the data when parsed, so no lookup reads outside it.
class PackIndex {
  public:
    static std::expected<PackIndex, std::string> parse(std::span<const std::uint8_t> data);

    std::uint32_t size() const { return count_; }
    const std::uint8_t* id_bytes(std::uint32_t pos) const { return ids_ + std::size_t{pos} * 20; }
    ObjectId id(std::uint32_t pos) const;
    std::uint64_t offset(std::uint32_t pos) const;
    std::optional<std::uint32_t> find(const ObjectId& id) const;
    // The checksum of the pack this index was written for (the pack's last 20 bytes).
    const std::uint8_t* pack_checksum() const { return pack_checksum_; }

  private:
    const std::uint8_t* pack_checksum_ = nullptr;
    const std::uint8_t* fanout_ = nullptr;
    const std::uint8_t* ids_ = nullptr;
    const std::uint8_t* offsets_ = nullptr;
    const std::uint8_t* large_ = nullptr;
    std::uint32_t count_ = 0;
    std::uint32_t large_count_ = 0;
};

// The header of one pack entry, read without inflating anything.
struct PackEntryHeader {
    PackObjectType type{};
    std::uint64_t size = 0;         // inflated size of the entry's data (of the delta for deltas)
    std::uint64_t data_offset = 0;  // where the compressed data begins
    std::uint64_t base_offset = 0;  // OfsDelta: the base entry's offset
    const std::uint8_t* base_id = nullptr;  // RefDelta: 20 bytes
};

// The largest object the fast reader inflates; anything larger is left to the library.
inline constexpr std::uint64_t kPackObjectLimit = 64u << 20;

// A pack file (version 2 or 3) over bytes owned elsewhere.
class PackData {
  public:
    // The pack must be the one `index` describes: same object count and checksum.
    static std::expected<PackData, std::string> parse(std::span<const std::uint8_t> data,
                                                      const PackIndex& index);

    std::expected<PackEntryHeader, std::string> header(std::uint64_t offset) const;
    // Inflates the entry data at `data_offset`, which must be exactly `size` bytes.
    bool inflate(std::uint64_t data_offset, std::uint64_t size, std::string& out,
                 PackReadContext& context) const;

  private:
    std::span<const std::uint8_t> data_;  // without the trailing checksum
};

// Applies a git delta to `base`. False when the delta is malformed or does not fit its base.
bool apply_pack_delta(std::string_view base, std::string_view delta, std::string& out);

// What one reading thread keeps between objects: an inflater and a few rebuilt delta bases,
// the bases in `memory`.
class PackReadContext {
  public:
    explicit PackReadContext(std::pmr::memory_resource* memory = std::pmr::get_default_resource());
    ~PackReadContext();
    PackReadContext(const PackReadContext&) = delete;
    PackReadContext& operator=(const PackReadContext&) = delete;

    std::optional<std::string_view> find_base(std::uint32_t pack, std::uint64_t offset,
                                              PackObjectType& type) const;
    void store_base(std::uint32_t pack, std::uint64_t offset, PackObjectType type,
                    std::string_view content);
    struct Inflater;
    Inflater& inflater() { return *inflater_; }

  private:
    struct Entry {
        std::uint32_t pack = 0;
        std::uint64_t offset = ~std::uint64_t{0};
        PackObjectType type{};
        std::pmr::string content;
    };
    static constexpr std::size_t kEntries = 64;
    static constexpr std::size_t kMaxEntryBytes = 1u << 20;
    std::pmr::vector<Entry> entries_;
    std::unique_ptr<Inflater> inflater_;
};

// The packs of an object folder and of its alternates, mapped once. A pack whose index or
// header does not read is left out: its objects are simply not found here.
class PackSet {
  public:
    static PackSet open(const std::filesystem::path& objects_dir);
    // For tests and fuzzing: one pack over bytes the caller keeps alive.
    static std::expected<PackSet, std::string> from_bytes(std::span<const std::uint8_t> index,
                                                          std::span<const std::uint8_t> pack);

    std::uint32_t pack_count() const { return static_cast<std::uint32_t>(packs_.size()); }
    const PackIndex& index(std::uint32_t pack) const { return packs_[pack].index; }
    const PackData& data(std::uint32_t pack) const { return packs_[pack].data; }
    // All objects of all packs numbered in one sequence: pack by pack, in index order.
    std::uint64_t object_count() const { return total_objects_; }
    std::uint64_t first_object(std::uint32_t pack) const { return packs_[pack].first_object; }

    struct Location {
        std::uint32_t pack;
        std::uint32_t pos;
    };
    std::optional<Location> find(const ObjectId& id) const;
    std::optional<Location> find(const std::uint8_t* id_bytes) const;

    // Reads the object at an entry, rebuilding deltas. False for any damage or an object over
    // kPackObjectLimit.
    bool read(std::uint32_t pack, std::uint64_t offset, PackObjectType& type, std::string& out,
              PackReadContext& context) const;
    // Reads an object by id; nothing when it is in no pack or does not read.
    bool read(const ObjectId& id, PackObjectType& type, std::string& out,
              PackReadContext& context) const;

  private:
    struct Pack {
        std::shared_ptr<MappedFile> index_file;
        std::shared_ptr<MappedFile> pack_file;
        PackIndex index;
        PackData data;
        std::uint64_t first_object = 0;
    };
    void add(std::shared_ptr<MappedFile> index_file, std::shared_ptr<MappedFile> pack_file);
    std::vector<Pack> packs_;
    std::uint64_t total_objects_ = 0;
};

}  // namespace wrenlock
