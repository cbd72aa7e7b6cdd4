/*
 * Reads objects directly from git pack files that are mapped into memory. PackSet::open maps the
 * pairs of .idx and .pack files, a PackIndex turns an id into a position and then a pack offset,
 * and PackData decodes the entry header found there and inflates its bytes. PackSet::read ties
 * these together: it follows a chain of deltas down to a full object, then applies the deltas back
 * up. The parsed views hold pointers into the mapped bytes and so depend on them staying mapped.
 * What changes during a read lives in a PackReadContext, the zlib stream and a cache of delta
 * bases, so two threads must not use one context at the same time.
 */
#include "infrastructure/pack_files.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <set>
#include <utility>

namespace wrenlock {

namespace {

// Assembled byte by byte, so the pointer needs no alignment; each byte is widened before its shift
// to stay out of signed arithmetic.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// The first byte ends up most significant, so comparing two results as numbers orders them as
// memcmp would. PackIndex::find relies on this.
std::uint64_t be64(const std::uint8_t* p) {
    return (std::uint64_t{be32(p)} << 32) | be32(p + 4);
}

bool is_base_type(PackObjectType t) {
    return t == PackObjectType::Commit || t == PackObjectType::Tree || t == PackObjectType::Blob ||
           t == PackObjectType::Tag;
}

// Longest delta chain followed; git's own default depth is 50, its maximum 4095.
constexpr int kMaxDeltaChain = 10000;

}  // namespace

// ---- MappedFile ----

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // An empty file is refused here because mmap does not accept a length of zero.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    // The mapping outlives its descriptor, so the file can be closed right after, whether or not
    // mmap worked.
    void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return std::nullopt;
    return MappedFile(static_cast<const std::uint8_t*>(p), size);
}

// The source is left with a null pointer, so its destructor does not unmap what now belongs to
// this object.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    // Without this test a self-move would unmap the memory and then keep the pointer to it.
    if (this != &other) {
        if (data_) munmap(const_cast<std::uint8_t*>(data_), size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (data_) munmap(const_cast<std::uint8_t*>(data_), size_);
}

// ---- PackIndex ----

std::expected<PackIndex, std::string> PackIndex::parse(std::span<const std::uint8_t> data) {
    // The trailer is two 20-byte checksums. The smallest index accepted, one with no objects, is 8
    // + 1024 + 40 = 1072 bytes.
    constexpr std::size_t header = 8, fanout = 256 * 4, trailer = 40;
    if (data.size() < header + fanout + trailer) return std::unexpected("index trop court");
    static constexpr std::uint8_t magic[4] = {0xff, 't', 'O', 'c'};
    if (std::memcmp(data.data(), magic, 4) != 0 || be32(data.data() + 4) != 2)
        return std::unexpected("version d'index inconnue");
    PackIndex out;
    out.fanout_ = data.data() + header;
    std::uint32_t previous = 0;
    // Entry b counts the ids whose first byte is at most b, so the last entry is the total.
    // Refusing a decreasing table keeps the lower bound in find from passing the upper one and
    // both within the id table.
    for (int b = 0; b < 256; ++b) {
        const auto v = be32(out.fanout_ + b * 4);
        if (v < previous) return std::unexpected("table de répartition décroissante");
        previous = v;
    }
    out.count_ = previous;
    if (out.count_ > 0x7fffffffu) return std::unexpected("index trop grand");
    const std::uint64_t n = out.count_;
    // Each object takes 28 bytes: id, CRC and short offset. Three objects need 8 + 1024 + 84 + 40
    // = 1156 bytes. The sum is done in 64 bits so that a large count cannot wrap.
    const std::uint64_t fixed = header + fanout + n * (20 + 4 + 4) + trailer;
    if (data.size() < fixed) return std::unexpected("index tronqué");
    // Whatever exceeds the fixed part is the table of eight-byte offsets; 16 bytes more means two
    // entries.
    const std::uint64_t rest = data.size() - fixed;
    if (rest % 8 != 0) return std::unexpected("table des grands décalages incomplète");
    out.large_count_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(rest / 8, UINT32_MAX));
    out.ids_ = out.fanout_ + fanout;
    out.offsets_ = out.ids_ + n * 20 + n * 4;  // after the CRC table
    out.large_ = out.offsets_ + n * 4;
    // The first of the two trailing checksums is the pack's; PackData::parse compares it with the
    // end of the pack.
    out.pack_checksum_ = data.data() + data.size() - trailer;
    // Checking every reference into the large table once, here, lets offset() follow it without a
    // bound test.
    for (std::uint32_t i = 0; i < out.count_; ++i) {
        const auto v = be32(out.offsets_ + std::size_t{i} * 4);
        if ((v & 0x80000000u) && (v & 0x7fffffffu) >= out.large_count_)
            return std::unexpected("grand décalage hors de la table");
    }
    return out;
}

ObjectId PackIndex::id(std::uint32_t pos) const {
    ObjectId id;
    std::memcpy(id.bytes.data(), id_bytes(pos), 20);
    return id;
}

// With the top bit clear the value is the offset itself; with it set, the low 31 bits number an
// entry of the large table. 0x80000002 reads the eight bytes at large_ + 16. The position must be
// below the object count.
std::uint64_t PackIndex::offset(std::uint32_t pos) const {
    const auto v = be32(offsets_ + std::size_t{pos} * 4);
    if (!(v & 0x80000000u)) return v;
    return be64(large_ + std::size_t{v & 0x7fffffffu} * 8);
}

std::optional<std::uint32_t> PackIndex::find(const ObjectId& id) const {
    const unsigned first = id.bytes[0];
    // The ids starting with byte 0x2a lie between entries 0x29 and 0x2a of the table. Byte 0 has
    // no entry before it, so its range starts at 0.
    std::uint32_t lo = first == 0 ? 0 : be32(fanout_ + (first - 1) * 4);
    std::uint32_t hi = be32(fanout_ + first * 4);
    // Most steps are decided by the first eight bytes, compared as one number.
    const std::uint64_t key = be64(id.bytes.data());
    // The range is half-open: hi is never probed, and an empty range falls straight through to
    // "not found".
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        const std::uint64_t probe = be64(id_bytes(mid));
        int c = probe < key ? -1 : probe > key ? 1 : 0;
        if (c == 0) c = std::memcmp(id_bytes(mid) + 8, id.bytes.data() + 8, 12);
        if (c == 0) return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return std::nullopt;
}

// ---- PackData ----

std::expected<PackData, std::string> PackData::parse(std::span<const std::uint8_t> data,
                                                     const PackIndex& index) {
    if (data.size() < 12 + 20) return std::unexpected("paquet trop court");
    if (std::memcmp(data.data(), "PACK", 4) != 0) return std::unexpected("signature de paquet");
    const auto version = be32(data.data() + 4);
    if (version != 2 && version != 3) return std::unexpected("version de paquet inconnue");
    if (be32(data.data() + 8) != index.size())
        return std::unexpected("nombre d'objets différent de l'index");
    // A pack cut short or replaced no longer ends with the checksum its index recorded.
    if (std::memcmp(data.data() + data.size() - 20, index.pack_checksum(), 20) != 0)
        return std::unexpected("paquet différent de son index");
    PackData out;
    // The closing checksum is cut off, so the bounds tests in header() and inflate() cover only
    // the pack header and entries.
    out.data_ = data.first(data.size() - 20);
    return out;
}

std::expected<PackEntryHeader, std::string> PackData::header(std::uint64_t offset) const {
    const std::uint64_t end = data_.size();
    if (offset < 12 || offset >= end) return std::unexpected("décalage hors du paquet");
    const std::uint8_t* p = data_.data();
    std::uint64_t at = offset;
    std::uint8_t c = p[at++];
    PackEntryHeader h;
    // Bits 4 to 6 hold the type and the low four bits start the size; the top bit says another
    // byte follows. Bytes 0x95 0x0a give type 1 and size 5 + (10 << 4) = 165.
    const int type = (c >> 4) & 7;
    if (type == 0 || type == 5) return std::unexpected("type d'objet inconnu");
    h.type = static_cast<PackObjectType>(type);
    std::uint64_t size = c & 15;
    int shift = 4;
    while (c & 0x80) {
        // Shifts run 4, 11 and so on to 53; at 60 the seven new bits would no longer fit in 64.
        if (at >= end || shift > 57) return std::unexpected("taille d'objet illisible");
        c = p[at++];
        size |= std::uint64_t{c & 0x7fu} << shift;
        shift += 7;
    }
    h.size = size;
    if (h.type == PackObjectType::OfsDelta) {
        if (at >= end) return std::unexpected("base de delta illisible");
        c = p[at++];
        std::uint64_t back = c & 0x7f;
        while (c & 0x80) {
            if (at >= end || back > (UINT64_MAX >> 8)) return std::unexpected("base illisible");
            c = p[at++];
            // The added one keeps encodings of different lengths from overlapping: a single byte
            // reaches 127, and 0x80 0x00 gives ((0 + 1) << 7) | 0 = 128. Unlike the size, the high
            // bits come first.
            back = ((back + 1) << 7) | (c & 0x7f);
        }
        // The base comes strictly earlier, after the pack header.
        if (back == 0 || back > offset - 12) return std::unexpected("base de delta hors paquet");
        h.base_offset = offset - back;
    } else if (h.type == PackObjectType::RefDelta) {
        if (end - at < 20) return std::unexpected("base de delta illisible");
        // This points into the pack bytes and is not a copy, so the header must not outlive them.
        h.base_id = p + at;
        at += 20;
    }
    if (at >= end) return std::unexpected("données d'objet absentes");
    h.data_offset = at;
    return h;
}

// One zlib stream serves many objects: inflate() resets it instead of allocating a new one. If its
// setup failed, ready stays false, inflate() returns false and there is nothing to end.
struct PackReadContext::Inflater {
    z_stream stream{};
    bool ready = false;
    Inflater() { ready = inflateInit(&stream) == Z_OK; }
    ~Inflater() {
        if (ready) inflateEnd(&stream);
    }
};

PackReadContext::PackReadContext(std::pmr::memory_resource* memory)
    : entries_(memory), inflater_(std::make_unique<Inflater>()) {
    entries_.reserve(kEntries);
    // An offset of all ones marks an unused slot, as no real pack is long enough to have an entry
    // there.
    for (std::size_t i = 0; i < kEntries; ++i)
        entries_.push_back({0, ~std::uint64_t{0}, {}, std::pmr::string(memory)});
}
PackReadContext::~PackReadContext() = default;

// Each entry has exactly one possible slot, so both pack and offset are compared to tell apart
// entries that share it. The returned view points into the slot and goes stale once store_base
// refills it, so callers must copy it first.
std::optional<std::string_view> PackReadContext::find_base(std::uint32_t pack, std::uint64_t offset,
                                                           PackObjectType& type) const {
    const auto& e = entries_[(offset ^ (std::uint64_t{pack} << 40)) % kEntries];
    if (e.offset != offset || e.pack != pack) return std::nullopt;
    type = e.type;
    return e.content;
}

void PackReadContext::store_base(std::uint32_t pack, std::uint64_t offset, PackObjectType type,
                                 std::string_view content) {
    // Oversized content is simply not cached; a later read rebuilds it. Otherwise the slot's
    // former content is replaced.
    if (content.size() > kMaxEntryBytes) return;
    auto& e = entries_[(offset ^ (std::uint64_t{pack} << 40)) % kEntries];
    e.pack = pack;
    e.offset = offset;
    e.type = type;
    e.content.assign(content);
}

bool PackData::inflate(std::uint64_t data_offset, std::uint64_t size, std::string& out,
                       PackReadContext& context) const {
    // The limit is tested before the declared size is used for the buffer.
    if (size > kPackObjectLimit || data_offset >= data_.size()) return false;
    auto& inflater = context.inflater();
    if (!inflater.ready || inflateReset(&inflater.stream) != Z_OK) return false;
    // One spare byte tells a stream longer than its declared size from an exact one. The
    // buffer grows with what the stream really yields, so a damaged size costs nothing.
    const std::uint64_t want = size + 1;
    out.resize(std::min<std::uint64_t>(want, 64 * 1024));
    auto& z = inflater.stream;
    z.next_in = const_cast<Bytef*>(data_.data() + data_offset);
    // zlib's counter is narrower than 64 bits, so the input length is capped. The input may run on
    // into later entries; zlib stops at the end of its own stream.
    z.avail_in = static_cast<uInt>(std::min<std::uint64_t>(data_.size() - data_offset, UINT_MAX));
    for (;;) {
        // Recomputed on each round because resize may move the buffer; total_out says how much is
        // already written.
        z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        const int rc = ::inflate(&z, Z_FINISH);
        if (rc == Z_STREAM_END) break;
        // Another round makes sense only when the output is full and still below the wanted
        // length. Room left without the end of the stream means the input is damaged or cut short.
        // A size of 100000 is tried with 65536 bytes, then 100001.
        if ((rc != Z_OK && rc != Z_BUF_ERROR) || z.avail_out != 0 || out.size() >= want)
            return false;
        out.resize(std::min<std::uint64_t>(want, out.size() * 2));
    }
    if (z.total_out != size) return false;
    out.resize(size);
    return true;
}

// ---- deltas ----

namespace {

// Seven bits per byte, lowest first, with no added one as in delta base offsets: 0x91 0x2e gives
// 17 + (46 << 7) = 5905. On success `at` is left just after the number.
bool read_varint(std::string_view d, std::size_t& at, std::uint64_t& value) {
    value = 0;
    int shift = 0;
    for (;;) {
        if (at >= d.size() || shift > 63) return false;
        const auto c = static_cast<std::uint8_t>(d[at++]);
        value |= std::uint64_t{c & 0x7fu} << shift;
        shift += 7;
        if (!(c & 0x80)) return true;
    }
}

}  // namespace

// The delta starts with the sizes of base and result, followed by copy and insert instructions.
// `base` must not view `out`, which is cleared before copying starts. On failure `out` may hold a
// partial result.
bool apply_pack_delta(std::string_view base, std::string_view delta, std::string& out) {
    std::size_t at = 0;
    std::uint64_t base_size = 0, target_size = 0;
    if (!read_varint(delta, at, base_size) || !read_varint(delta, at, target_size)) return false;
    if (base_size != base.size() || target_size > kPackObjectLimit) return false;
    out.clear();
    out.reserve(target_size);
    while (at < delta.size()) {
        const auto op = static_cast<std::uint8_t>(delta[at++]);
        if (op & 0x80) {
            std::uint64_t off = 0, len = 0;
            // The low four bits of the instruction say which offset bytes follow, the next three
            // which length bytes; absent bytes count as zero. 0x91 0x10 0x20 copies 32 bytes from
            // offset 16.
            for (int i = 0; i < 4; ++i)
                if (op & (1u << i)) {
                    if (at >= delta.size()) return false;
                    off |= std::uint64_t{static_cast<std::uint8_t>(delta[at++])} << (8 * i);
                }
            for (int i = 0; i < 3; ++i)
                if (op & (0x10u << i)) {
                    if (at >= delta.size()) return false;
                    len |= std::uint64_t{static_cast<std::uint8_t>(delta[at++])} << (8 * i);
                }
            // The format uses a length of zero to mean 65536 bytes.
            if (len == 0) len = 0x10000;
            // The offset is tested first so that the subtraction cannot wrap below zero.
            if (off > base.size() || len > base.size() - off) return false;
            if (len > target_size - out.size()) return false;
            out.append(base.substr(off, len));
        } else if (op != 0) {
            // An insert: the instruction byte is itself the count, 1 to 127, of literal bytes that
            // follow.
            if (op > delta.size() - at || op > target_size - out.size()) return false;
            out.append(delta.substr(at, op));
            at += op;
        } else {
            return false;  // reserved
        }
    }
    // Overshooting was refused along the way, so this catches a delta that ends too early.
    return out.size() == target_size;
}

// ---- PackSet ----

namespace {

// Relative lines are resolved against the object folder that lists them. A missing file gives an
// empty list, and a line starting with a double quote is skipped, not unquoted.
std::vector<std::filesystem::path> alternate_dirs(const std::filesystem::path& objects_dir) {
    std::vector<std::filesystem::path> out;
    std::ifstream in(objects_dir / "info" / "alternates");
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#' || line.front() == '"') continue;
        std::filesystem::path p(line);
        out.push_back(p.is_absolute() ? p : objects_dir / p);
    }
    return out;
}

}  // namespace

// A pair that fails to parse is passed over without an error, and its objects are then not found
// in this set. The index goes first because the pack is checked against its count and checksum.
void PackSet::add(std::shared_ptr<MappedFile> index_file, std::shared_ptr<MappedFile> pack_file) {
    auto index = PackIndex::parse(index_file->bytes());
    if (!index) return;
    auto data = PackData::parse(pack_file->bytes(), *index);
    if (!data) return;
    // Moving the shared pointers leaves the mappings where they are, so the parsed views stay
    // valid. The last value is the number of objects in earlier packs: packs of 100 and 50 objects
    // get 0 and 100.
    packs_.push_back({std::move(index_file), std::move(pack_file), *index, *data, total_objects_});
    total_objects_ += index->size();
}

PackSet PackSet::open(const std::filesystem::path& objects_dir) {
    PackSet set;
    std::set<std::filesystem::path> visited;
    std::vector<std::pair<std::filesystem::path, int>> pending{{objects_dir, 0}};
    while (!pending.empty()) {
        auto [dir, depth] = pending.back();
        pending.pop_back();
        std::error_code ec;
        auto canonical = std::filesystem::weakly_canonical(dir, ec);
        // Remembering the resolved folders ends loops of alternates that name each other and keeps
        // a folder listed twice from being loaded twice.
        if (ec || !visited.insert(canonical).second) continue;
        std::vector<std::filesystem::path> indexes;
        // A folder without "pack" sets the error code, so the loop does not run and its alternates
        // are still followed.
        for (std::filesystem::directory_iterator it(dir / "pack", ec), end; !ec && it != end;
             it.increment(ec))
            if (it->path().extension() == ".idx") indexes.push_back(it->path());
        // Directory order is unspecified; sorting gives the packs of a folder a repeatable order.
        std::sort(indexes.begin(), indexes.end());
        for (const auto& idx : indexes) {
            auto pack_path = idx;
            pack_path.replace_extension(".pack");
            auto index_file = MappedFile::open(idx);
            auto pack_file = MappedFile::open(pack_path);
            if (!index_file || !pack_file) continue;
            set.add(std::make_shared<MappedFile>(std::move(*index_file)),
                    std::make_shared<MappedFile>(std::move(*pack_file)));
        }
        // git follows alternates five levels deep.
        if (depth < 5)
            for (auto& alt : alternate_dirs(dir)) pending.emplace_back(std::move(alt), depth + 1);
    }
    return set;
}

std::expected<PackSet, std::string> PackSet::from_bytes(std::span<const std::uint8_t> index,
                                                        std::span<const std::uint8_t> pack) {
    auto parsed_index = PackIndex::parse(index);
    if (!parsed_index) return std::unexpected(parsed_index.error());
    auto parsed_pack = PackData::parse(pack, *parsed_index);
    if (!parsed_pack) return std::unexpected(parsed_pack.error());
    PackSet set;
    // No files are held here, so the caller must keep both byte ranges alive as long as the set.
    set.packs_.push_back({nullptr, nullptr, *parsed_index, *parsed_pack, 0});
    set.total_objects_ = parsed_index->size();
    return set;
}

// Packs are tried in the order they were added, and the first that holds the id wins when several
// do.
std::optional<PackSet::Location> PackSet::find(const ObjectId& id) const {
    for (std::uint32_t k = 0; k < packs_.size(); ++k)
        if (auto pos = packs_[k].index.find(id)) return Location{k, *pos};
    return std::nullopt;
}

std::optional<PackSet::Location> PackSet::find(const std::uint8_t* id_bytes) const {
    ObjectId id;
    std::memcpy(id.bytes.data(), id_bytes, 20);
    return find(id);
}

// Works in two phases, down to a full object and back up through the deltas. `out` is replaced
// only on success, while `type` may already have changed when this returns false.
bool PackSet::read(std::uint32_t pack, std::uint64_t offset, PackObjectType& type, std::string& out,
                   PackReadContext& context) const {
    struct Step {
        std::uint32_t pack;
        std::uint64_t offset;
        PackEntryHeader header;
    };
    std::vector<Step> deltas;
    std::string base;
    for (;;) {
        // A base named by id can lie anywhere, even back in the same chain, so this limit is also
        // what ends a cycle.
        if (deltas.size() >= kMaxDeltaChain) return false;
        // The cache is asked for bases only, not for the requested object, which is not stored
        // either.
        if (!deltas.empty()) {
            if (const auto cached = context.find_base(pack, offset, type)) {
                base.assign(*cached);
                break;
            }
        }
        auto h = packs_[pack].data.header(offset);
        if (!h) return false;
        if (is_base_type(h->type)) {
            if (!packs_[pack].data.inflate(h->data_offset, h->size, base, context)) return false;
            type = h->type;
            if (!deltas.empty()) context.store_base(pack, offset, type, base);
            break;
        }
        deltas.push_back({pack, offset, *h});
        if (h->type == PackObjectType::OfsDelta) {
            offset = h->base_offset;
        } else {
            // The base may sit in another pack, so both pack and offset move on; each step keeps
            // its own pack for inflating its delta later.
            auto loc = find(h->base_id);
            if (!loc) return false;
            pack = loc->pack;
            offset = packs_[pack].index.offset(loc->pos);
        }
    }
    std::string delta;
    std::string target;
    // Steps were collected from the requested object downwards, so they are applied from the back.
    // If A is a delta on B and B on C, the list is A, B and the base is C: i = 1 builds B, then i
    // = 0 builds A.
    for (std::size_t i = deltas.size(); i-- > 0;) {
        const auto& step = deltas[i];
        if (!packs_[step.pack].data.inflate(step.header.data_offset, step.header.size, delta,
                                            context))
            return false;
        if (!apply_pack_delta(base, delta, target)) return false;
        // The result becomes the next base, and swapping lets both buffers be reused.
        base.swap(target);
        // Intermediate results are bases that other objects may share; they carry the type of the
        // full object at the bottom of the chain.
        if (i > 0) context.store_base(step.pack, step.offset, type, base);
    }
    out.swap(base);
    return true;
}

bool PackSet::read(const ObjectId& id, PackObjectType& type, std::string& out,
                   PackReadContext& context) const {
    auto loc = find(id);
    if (!loc) return false;
    return read(loc->pack, packs_[loc->pack].index.offset(loc->pos), type, out, context);
}

}  // namespace wrenlock
