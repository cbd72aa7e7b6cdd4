#include "infrastructure/packed_commits.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory_resource>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include "domain/graph_commits.hpp"

namespace wrenlock {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// Objects whose headers one unit of the scan reads.
constexpr std::uint32_t kScanUnit = 4096;
// Eight processes inflating commits were measured to scale about 7×; more threads mostly wait.
constexpr unsigned kMaxThreads = 8;

// Runs `work(worker)` on `threads` workers, the calling thread being worker 0. A thread that
// cannot be started leaves its share to the others.
template <class Work>
void run_workers(unsigned threads, Work&& work) {
    std::vector<std::jthread> workers;
    for (unsigned w = 1; w < threads; ++w) {
        try {
            workers.emplace_back([&work, w] { work(w); });
        } catch (const std::system_error&) {
            break;
        }
    }
    work(0u);
}

std::uint64_t id_key(const std::uint8_t* id) {
    std::uint64_t k;
    std::memcpy(&k, id, 8);
    return k;
}

// The id's first bytes are already uniform: the table may have any size, so that it is about
// three quarters full whatever the number of commits.
std::size_t slot_index(std::uint64_t key, std::size_t size) {
    return static_cast<std::size_t>(key % size);
}

// The positions of one pack's index roughly in pack order (64 KiB regions), by counting.
std::vector<std::uint32_t> positions_by_region(const PackIndex& index) {
    const std::uint32_t n = index.size();
    std::vector<std::uint32_t> region(n);
    std::uint32_t regions = 1;
    for (std::uint32_t pos = 0; pos < n; ++pos) {
        const auto r = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(index.offset(pos) >> 16, 0xFFFFFFFEu));
        region[pos] = r;
        regions = std::max(regions, r + 1);
    }
    std::vector<std::uint32_t> start(regions + 1, 0);
    for (auto r : region) ++start[r + 1];
    for (std::uint32_t r = 0; r < regions; ++r) start[r + 1] += start[r];
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t pos = 0; pos < n; ++pos) order[start[region[pos]]++] = pos;
    return order;
}

// The types of delta entries, found through their bases' headers and remembered by offset:
// the entries of a delta chain share their bases, so most chains end at a remembered one.
class DeltaTypes {
  public:
    PackObjectType resolve(const PackSet& packs, std::uint32_t pack, std::uint64_t offset) {
        path_.clear();
        PackObjectType type{};  // 0: unknown, never a commit
        for (int depth = 0; depth < 10000; ++depth) {
            if (slots_ == nullptr) break;
            auto& slot = slots_[slot_of(pack, offset)];
            if (slot.offset == offset + 1 && slot.pack == pack) {
                type = slot.type;
                break;
            }
            auto h = packs.data(pack).header(offset);
            if (!h) break;
            if (h->type != PackObjectType::OfsDelta && h->type != PackObjectType::RefDelta) {
                type = h->type;
                break;
            }
            path_.push_back({pack, offset});
            if (h->type == PackObjectType::OfsDelta) {
                offset = h->base_offset;
            } else {
                auto loc = packs.find(h->base_id);
                if (!loc) break;
                pack = loc->pack;
                offset = packs.index(pack).offset(loc->pos);
            }
        }
        if (slots_ != nullptr)
            for (const auto& [p, o] : path_) slots_[slot_of(p, o)] = {o + 1, p, type};
        return type;
    }

  private:
    struct Slot {
        std::uint64_t offset;  // + 1, so that the mapping's zeros are empty slots
        std::uint32_t pack;
        PackObjectType type;
    };
    static constexpr int kBits = 16;
    static std::size_t slot_of(std::uint32_t pack, std::uint64_t offset) {
        return ((offset + pack) * 0x9E3779B97F4A7C15ull) >> (64 - kBits);
    }
    // Mapped: a megabyte per reading thread, which its heap would keep after the thread ends.
    MappedBlock memory_{sizeof(Slot) << kBits};
    Slot* slots_ = reinterpret_cast<Slot*>(memory_.data());
    std::vector<std::pair<std::uint32_t, std::uint64_t>> path_;
};

}  // namespace

unsigned reading_threads(std::size_t items, std::size_t min_items_per_thread) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t wanted = items / std::max<std::size_t>(1, min_items_per_thread);
    return static_cast<unsigned>(std::clamp<std::size_t>(wanted, 1, std::min(cores, kMaxThreads)));
}

PackedCommits PackedCommits::read(const PackSet& packs, unsigned threads) {
    PackedCommits out;
    out.packs_ = &packs;
    if (packs.object_count() == 0 || packs.object_count() >= kNone) return out;

    // 1. Find the commits by their entry headers, in pack order (a pack may hold commits in
    // several regions, so every header is read; no object is inflated for this).
    struct Unit {
        std::uint32_t pack;
        std::uint32_t begin, end;
    };
    std::vector<std::vector<std::uint32_t>> orders(packs.pack_count());
    std::vector<Unit> units;
    for (std::uint32_t k = 0; k < packs.pack_count(); ++k) {
        orders[k] = positions_by_region(packs.index(k));
        const auto n = static_cast<std::uint32_t>(orders[k].size());
        for (std::uint32_t b = 0; b < n; b += kScanUnit)
            units.push_back({k, b, std::min(n, b + kScanUnit)});
    }
    if (threads == 0) threads = reading_threads(packs.object_count(), 2 * kScanUnit);
    std::vector<std::vector<std::uint32_t>> found(units.size());
    std::atomic<std::size_t> next_unit{0};
    run_workers(threads, [&](unsigned) {
        DeltaTypes types;
        for (;;) {
            const auto u = next_unit.fetch_add(1);
            if (u >= units.size()) return;
            const auto& unit = units[u];
            const auto& index = packs.index(unit.pack);
            const auto& data = packs.data(unit.pack);
            auto& mine = found[u];
            for (auto i = unit.begin; i < unit.end; ++i) {
                const auto pos = orders[unit.pack][i];
                const auto offset = index.offset(pos);
                auto h = data.header(offset);
                if (!h) continue;
                auto type = h->type;
                if (type == PackObjectType::OfsDelta || type == PackObjectType::RefDelta)
                    type = types.resolve(packs, unit.pack, offset);
                if (type == PackObjectType::Commit) mine.push_back(pos);
            }
        }
    });
    // Assigned a new container, not `{}`: that would only clear it and keep its storage.
    orders = decltype(orders)();

    std::size_t total = 0;
    for (const auto& f : found) total += f.size();
    // The walk's table numbers block records below 2^31.
    if (total == 0 || total >= (std::size_t{1} << 31)) return out;
    out.ids_ = std::make_shared<std::vector<ObjectId>>();
    out.ids_->reserve(total);
    // Units come pack by pack, so each pack's candidates are one run of numbers.
    out.positions_.reserve(total);
    std::vector<std::uint32_t> pack_first(packs.pack_count() + 1, 0);
    for (std::size_t u = 0; u < units.size(); ++u) {
        const auto& index = packs.index(units[u].pack);
        for (auto pos : found[u]) {
            out.ids_->push_back(index.id(pos));
            out.positions_.push_back(pos);
        }
        pack_first[units[u].pack + 1] = static_cast<std::uint32_t>(out.positions_.size());
        found[u] = std::vector<std::uint32_t>();
    }
    for (std::uint32_t k = 0; k < packs.pack_count(); ++k)
        pack_first[k + 1] = std::max(pack_first[k + 1], pack_first[k]);
    found = decltype(found)();
    // The id table, at most three quarters full, filled by all threads at once.
    const auto count = static_cast<std::uint32_t>(out.ids_->size());
    out.slots_.assign(std::size_t{count} * 4 / 3 + 1, 0);
    {
        const std::size_t size = out.slots_.size();
        std::atomic<std::uint32_t> next{0};
        run_workers(std::min(threads, reading_threads(count, 65536)), [&](unsigned) {
            for (;;) {
                const auto first = next.fetch_add(65536);
                if (first >= count) return;
                const auto last = std::min(count, first + 65536);
                for (auto c = first; c < last; ++c) {
                    const auto key = id_key(out.id_bytes(c));
                    for (auto s = slot_index(key, size);; s = s + 1 == size ? 0 : s + 1) {
                        std::uint32_t empty = 0;
                        if (std::atomic_ref<std::uint32_t>(out.slots_[s])
                                .compare_exchange_strong(empty, c + 1))
                            break;
                    }
                }
            }
        });
    }

    // 2. Inflate and parse them, a chunk at a time; parents become candidate numbers.
    out.chunks_.resize((count + kChunk - 1) / kChunk);
    out.complete_.assign(count, 0);
    std::atomic<std::size_t> next_chunk{0};
    const unsigned parse_threads = std::min(threads, reading_threads(count, 2 * kChunk));
    run_workers(parse_threads, [&](unsigned) {
        // The chunk's records are gathered in mapped memory, given back when the thread ends.
        MappedResource mapped;
        std::pmr::unsynchronized_pool_resource pool(&mapped);
        PackReadContext context(&pool);
        CommitHeader header;
        std::string object;
        // One chunk's records, gathered here and then copied into the chunk's own block.
        std::pmr::vector<std::uint32_t> parent_offsets(&pool), parents(&pool),
            subject_offsets(&pool), author_offsets(&pool);
        std::pmr::vector<std::uint16_t> author_of(&pool);
        std::pmr::vector<std::int64_t> times(&pool);
        std::pmr::string subjects(&pool), authors(&pool);
        // A chunk's commits share few authors: each name is kept once per chunk.
        std::pmr::unordered_map<std::string_view, std::uint16_t> author_ids(&pool);
        std::pmr::vector<std::pmr::string> author_names(&pool);
        for (;;) {
            const auto j = next_chunk.fetch_add(1);
            if (j >= out.chunks_.size()) return;
            auto& chunk = out.chunks_[j];
            const auto first = static_cast<std::uint32_t>(j * kChunk);
            const auto last = std::min(count, first + kChunk);
            parent_offsets.assign(1, 0);
            subject_offsets.assign(1, 0);
            parents.clear();
            author_of.clear();
            times.clear();
            subjects.clear();
            author_ids.clear();
            author_names.clear();
            author_names.reserve(kChunk);  // views into them stay valid
            for (auto c = first; c < last; ++c) {
                const auto pack = static_cast<std::uint32_t>(
                    std::upper_bound(pack_first.begin(), pack_first.end(), c) - pack_first.begin() -
                    1);
                const auto offset = packs.index(pack).offset(out.positions_[c]);
                PackObjectType type{};
                bool complete = packs.read(pack, offset, type, object, context) &&
                                type == PackObjectType::Commit &&
                                parse_commit_header(object, header);
                std::string subject;
                std::uint16_t author = 0;
                if (complete) {
                    for (const auto& p : header.parents) {
                        const auto parent = out.lookup(p.bytes.data(), c + 1);
                        if (parent == kNone) complete = false;
                        parents.push_back(parent);
                    }
                    subject = commit_subject(header.message);
                    if (subjects.size() + subject.size() >= kNone ||
                        header.author_name.size() >= kNone) {
                        complete = false;  // beyond what the chunk's offsets can hold
                        subject.clear();
                    } else {
                        auto found = author_ids.find(header.author_name);
                        if (found == author_ids.end()) {
                            author_names.emplace_back(header.author_name);
                            found =
                                author_ids
                                    .emplace(author_names.back(),
                                             static_cast<std::uint16_t>(author_names.size() - 1))
                                    .first;
                        }
                        author = found->second;
                    }
                }
                parent_offsets.push_back(static_cast<std::uint32_t>(parents.size()));
                author_of.push_back(author);
                subjects += subject;
                subject_offsets.push_back(static_cast<std::uint32_t>(subjects.size()));
                times.push_back(complete ? header.committer_time : 0);
                out.complete_[c] = complete ? 1 : 0;
                chunk.untaken += complete ? 1 : 0;
            }
            authors.clear();
            author_offsets.assign(1, 0);
            for (const auto& name : author_names) {
                authors += name;
                author_offsets.push_back(static_cast<std::uint32_t>(authors.size()));
            }
            const auto bytes = [](const auto& v) { return v.size() * sizeof(v[0]); };
            // What the walk's table takes over, and what is freed once the chunk is walked.
            MappedBlock kept(bytes(times) + bytes(subject_offsets) + bytes(author_of) +
                             subjects.size());
            MappedBlock rest(authors.size() >= kNone ? 0
                                                     : bytes(parent_offsets) + bytes(parents) +
                                                           bytes(author_offsets) + authors.size());
            if (kept.data() == nullptr || rest.data() == nullptr) {
                // No memory for it: the walk reads these commits itself.
                for (auto c = first; c < last; ++c) out.complete_[c] = 0;
                chunk.untaken = 0;
                continue;
            }
            // Each block placed largest alignment first, so that every array is aligned.
            std::uint8_t* at = kept.data();
            const auto put = [&at, &bytes](const auto& v) {
                using T = std::remove_cvref_t<decltype(v[0])>;
                const auto* start = reinterpret_cast<const T*>(at);
                if (!v.empty()) std::memcpy(at, v.data(), bytes(v));
                at += bytes(v);
                return start;
            };
            chunk.record.times = put(times);
            chunk.record.subject_offsets = put(subject_offsets);
            chunk.record.author_of = put(author_of);
            chunk.record.subjects = put(subjects);
            chunk.record.memory = std::move(kept);
            at = rest.data();
            chunk.parent_offsets = put(parent_offsets);
            chunk.parents = put(parents);
            chunk.author_offsets = put(author_offsets);
            chunk.authors = put(authors);
            chunk.parent_count = parents.size();
            chunk.rest = std::move(rest);
        }
    });
    out.positions_ = std::vector<std::uint32_t>();
    return out;
}

std::uint32_t PackedCommits::lookup(const std::uint8_t* id, std::uint32_t near) const {
    if (slots_.empty()) return kNone;
    if (near < size() && std::memcmp(id_bytes(near), id, 20) == 0) return near;
    const auto key = id_key(id);
    const std::size_t size = slots_.size();
    for (auto s = slot_index(key, size);; s = s + 1 == size ? 0 : s + 1) {
        const auto v = slots_[s];
        if (v == 0) return kNone;
        if (std::memcmp(id_bytes(v - 1), id, 20) == 0) return v - 1;
    }
}

std::optional<std::uint32_t> PackedCommits::find(const ObjectId& id) const {
    const auto c = lookup(id.bytes.data(), kNone);
    if (c == kNone || !complete(c)) return std::nullopt;
    return c;
}

ObjectId PackedCommits::id(std::uint32_t c) const {
    return (*ids_)[c];
}

std::span<const std::uint32_t> PackedCommits::parents(std::uint32_t c) const {
    const auto& chunk = chunk_of(c);
    const auto l = c % kChunk;
    return {chunk.parents + chunk.parent_offsets[l],
            chunk.parent_offsets[l + 1] - chunk.parent_offsets[l]};
}

std::string_view PackedCommits::author(std::uint32_t c) const {
    const auto& chunk = chunk_of(c);
    const auto a = chunk.record.author_of[c % kChunk];
    return {chunk.authors + chunk.author_offsets[a],
            chunk.author_offsets[a + 1] - chunk.author_offsets[a]};
}

std::string_view PackedCommits::subject(std::uint32_t c) const {
    const auto& chunk = chunk_of(c);
    const auto l = c % kChunk;
    return {chunk.record.subjects + chunk.record.subject_offsets[l],
            chunk.record.subject_offsets[l + 1] - chunk.record.subject_offsets[l]};
}

std::int64_t PackedCommits::time(std::uint32_t c) const {
    return chunk_of(c).record.times[c % kChunk];
}

std::uint32_t PackedCommits::complete_count() const {
    std::uint32_t n = 0;
    for (auto f : complete_) n += f;
    return n;
}

void PackedCommits::taken(std::uint32_t c) {
    auto& chunk = chunks_[c / kChunk];
    if (chunk.untaken == 0 || --chunk.untaken > 0) return;
    chunk.rest = {};
}

std::vector<CommitRecordBlock> PackedCommits::take_record_blocks() {
    std::vector<CommitRecordBlock> blocks(chunks_.size());
    for (std::size_t j = 0; j < chunks_.size(); ++j) {
        auto& record = chunks_[j].record;
        blocks[j].times = record.times;
        blocks[j].subject_offsets = record.subject_offsets;
        blocks[j].subjects = record.subjects;
        blocks[j].author_of = record.author_of;
        blocks[j].memory = std::move(record.memory);
    }
    return blocks;
}

std::size_t PackedCommits::parent_count() const {
    std::size_t n = 0;
    for (const auto& chunk : chunks_) n += chunk.parent_count;
    return n;
}

}  // namespace wrenlock
