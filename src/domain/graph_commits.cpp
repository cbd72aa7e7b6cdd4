/*
 * Parses raw commit objects and stores the walked commits column by column, so that a commit is
 * one index into parallel arrays. An insert call gives an id its index through the hash slots; the
 * matching append call then adds that commit's record, in index order. Ids and records may stay in
 * storage adopted from a reader, which adopt_blocks must supply before shared inserts. finish()
 * comes after the last append and parent resolution, because it compacts the edges and drops state
 * that appending needs.
 */
#include "domain/graph_commits.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/text.hpp"

namespace wrenlock {

namespace {

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

// The id's leading eight bytes serve as the hash, since object names are already evenly spread.
// memcpy avoids any alignment demand on the byte array.
std::uint64_t id_hash(const ObjectId& id) {
    std::uint64_t h;
    std::memcpy(&h, id.bytes.data(), sizeof h);
    return h;
}

}  // namespace

// For " 1700000000 +0200" the trim and the cut at the space leave "1700000000"; the zone is
// ignored. Empty, non-digit and out-of-range fields all give 0, so a caller cannot tell them from
// a real time of 0.
std::int64_t parse_commit_time(std::string_view field) {
    auto s = trim_ascii(field);
    s = s.substr(0, s.find(' '));
    if (s.empty()) return 0;
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return 0;
    // Accumulate as a negative number so that the minimum value is reachable.
    std::int64_t v = 0;
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        const int d = c - '0';
        // Tests before multiplying, so the signed arithmetic never overflows. With v at
        // -922337203685477580, a digit 8 passes and reaches the minimum exactly, while 9 makes the
        // bound -922337203685477579 and is refused.
        if (v < (min + d) / 10) return 0;
        v = v * 10 - d;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so negating it would overflow.
        if (v == min) return 0;
        return -v;
    }
    return v;
}

// The author name and message in `out` point into `data`, which must outlive them. After a failure
// `out` may still hold the parents read so far.
std::expected<void, std::string> parse_commit_header(std::string_view data, CommitHeader& out) {
    out.parents.clear();
    out.author_name = {};
    out.committer_time = 0;
    out.message = {};
    // git's own reading: the object starts with its tree line and the parents follow it
    // directly; anything after them is a header line up to the first empty line, or to the end
    // of the object when no empty line follows (then the message is empty). Later "parent"
    // lines are no parents, and the last author and committer lines are the ones shown.
    constexpr std::size_t kTreeLine = 45;    // "tree " and 40 hexadecimal digits
    constexpr std::size_t kParentLine = 47;  // "parent " and 40 hexadecimal digits
    // Requiring at least one byte after the tree line keeps the fixed offsets in range and pos
    // below data.size().
    if (data.size() <= kTreeLine + 1 || !data.starts_with("tree ") || data[kTreeLine] != '\n' ||
        !parse_object_id(data.substr(5, 40)))
        return std::unexpected(std::string("objet commit illisible : arbre invalide"));
    std::size_t pos = kTreeLine + 1;
    // With 47 bytes or fewer left there is no room for a full parent line, so the loop ends and
    // the rest is read as ordinary header lines.
    while (data.size() - pos > kParentLine && data.substr(pos, 7) == "parent ") {
        auto id = parse_object_id(data.substr(pos + 7, 40));
        // A parent line must also be followed by at least one more byte. This keeps pos below the
        // size, so the unsigned subtraction in the loop condition cannot wrap.
        if (data.size() - pos <= kParentLine + 1 || !id || data[pos + kParentLine] != '\n')
            return std::unexpected(std::string("objet commit illisible : parent invalide"));
        out.parents.push_back(*id);
        pos += kParentLine + 1;
    }
    while (pos < data.size()) {
        auto eol = data.find('\n', pos);
        if (eol == std::string_view::npos) eol = data.size();
        const auto line = data.substr(pos, eol - pos);
        // The last line may lack its newline; the clamp keeps pos a legal start for substr, which
        // then yields an empty message.
        pos = std::min(eol + 1, data.size());
        if (line.empty()) {
            out.message = data.substr(pos);
            break;
        }
        if (line.starts_with("author ")) {
            const auto value = line.substr(7);
            out.author_name = trim_ascii(value.substr(0, value.find('<')));
        } else if (line.starts_with("committer ")) {
            const auto value = line.substr(10);
            // Searching from the end finds the bracket nearest the time, even when the name or
            // address contains ">" itself.
            const auto gt = value.rfind('>');
            out.committer_time =
                gt == std::string_view::npos ? 0 : parse_commit_time(value.substr(gt + 1));
        }
    }
    return {};
}

// A message that begins with a newline gives an empty subject. Pure ASCII lines skip the decoding
// and its extra string.
std::string commit_subject(std::string_view message) {
    auto line = message.substr(0, message.find('\n'));
    if (line.size() != message.size() && !line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (is_ascii(line)) return std::string(trim_unicode_end(line));
    const auto decoded = decode_utf8_lossy(line);
    return std::string(trim_unicode_end(decoded));
}

// The result's number means two things: the commit index when the flag is true, the free slot when
// it is false. The loop ends only at a match or an empty slot, so the table must be non-empty and
// never full. Nothing is ever removed, so an empty slot proves the id absent.
std::pair<std::size_t, bool> CommitTable::probe(const ObjectId& id) const {
    const std::size_t size = slots_.size();
    for (std::size_t s = id_hash(id) % size;; s = s + 1 == size ? 0 : s + 1) {
        const auto v = slots_[s];
        if (v == 0) return {s, false};
        if (this->id(v - 1) == id) return {v - 1, true};
    }
}

std::optional<std::uint32_t> CommitTable::find(const ObjectId& id) const {
    // Before the first insert or reserve there are no slots, and probe would take a remainder by
    // zero.
    if (slots_.empty()) return std::nullopt;
    const auto [at, found] = probe(id);
    if (!found) return std::nullopt;
    return static_cast<std::uint32_t>(at);
}

void CommitTable::grow_index() {
    rehash(slots_.empty() ? 1024 : slots_.size() * 2);
}

// Rebuilds the slots from refs_. The ids there are distinct, so a free slot is enough and no ids
// are compared. `capacity` must exceed the number of commits, or the search for a free slot would
// not end.
void CommitTable::rehash(std::size_t capacity) {
    std::vector<std::uint32_t> slots(capacity, 0);
    for (std::uint32_t i = 0; i < refs_.size(); ++i) {
        std::size_t s = id_hash(id(i)) % capacity;
        while (slots[s] != 0) s = s + 1 == capacity ? 0 : s + 1;
        slots[s] = i + 1;
    }
    slots_ = std::move(slots);
}

void CommitTable::reserve(std::size_t commits, std::size_t parent_edges, std::size_t own,
                          std::size_t subject_bytes) {
    refs_.reserve(commits);
    own_ids_.reserve(own);
    parent_offsets_.reserve(commits + 1);
    parent_edges_.reserve(parent_edges);
    own_author_of_.reserve(own);
    own_subject_offsets_.reserve(own + 1);
    subjects_.reserve(subject_bytes);
    own_times_.reserve(own);
    // Any size will do (ids are uniform): three quarters full once every record is in.
    const std::size_t capacity = std::max<std::size_t>(1024, (commits + 1) * 4 / 3 + 1);
    if (capacity > slots_.size()) rehash(capacity);
}

void CommitTable::add_ref(std::size_t slot, std::uint32_t ref) {
    const auto index = static_cast<std::uint32_t>(refs_.size());
    refs_.push_back(ref);
    slots_[slot] = index + 1;
}

std::pair<std::uint32_t, bool> CommitTable::insert(const ObjectId& id) {
    // A load of at most three quarters keeps probes short; the table stays for the snapshot's
    // life, where a sparser one would cost more bytes per commit than any other array.
    if ((refs_.size() + 1) * 4 > slots_.size() * 3) grow_index();
    const auto [at, found] = probe(id);
    if (found) return {static_cast<std::uint32_t>(at), false};
    own_ids_.push_back(id);
    add_ref(at, kOwn + static_cast<std::uint32_t>(own_ids_.size() - 1));
    return {static_cast<std::uint32_t>(refs_.size() - 1), true};
}

// Needs ids from adopt_blocks. If the id is already present, even as one of the table's own, the
// existing index is returned and its reference stays unchanged.
std::pair<std::uint32_t, bool> CommitTable::insert_shared(std::uint32_t record) {
    if ((refs_.size() + 1) * 4 > slots_.size() * 3) grow_index();
    const auto [at, found] = probe((*shared_ids_)[record]);
    if (found) return {static_cast<std::uint32_t>(at), false};
    add_ref(at, record);
    return {static_cast<std::uint32_t>(refs_.size() - 1), true};
}

// While each record number equals its commit's id reference, nothing is stored. At the first
// difference, such as a commit inserted by shared number but appended with its own record, the
// earlier references are copied as sources, and from then on every record is stored explicitly.
void CommitTable::push_source(std::uint32_t record) {
    const auto i = records_++;
    if (sources_.empty()) {
        if (i < refs_.size() && refs_[i] == record) return;
        // The first record that does not follow its id reference: sources are kept apart.
        sources_.reserve(refs_.capacity());
        sources_.assign(refs_.begin(), refs_.begin() + std::min<std::size_t>(i, refs_.size()));
        sources_.resize(i, kOwn);
    }
    sources_.push_back(record);
}

// Decoding comes before the lookup, so raw names that decode to the same text share one number.
// `decoded` is declared outside the branch because `author` then points into it.
std::uint32_t CommitTable::intern_author(std::string_view author) {
    std::string decoded;
    if (!is_valid_utf8(author)) {
        decoded = decode_utf8_lossy(author);
        author = decoded;
    }
    auto it = author_ids_.find(std::string(author));
    if (it == author_ids_.end()) {
        it = author_ids_.emplace(std::string(author), static_cast<std::uint32_t>(authors_.size()))
                 .first;
        authors_.emplace_back(author);
    }
    return it->second;
}

void CommitTable::append_record(std::span<const std::uint32_t> parents, std::string_view author,
                                std::string_view subject, std::int64_t time) {
    parent_edges_.insert(parent_edges_.end(), parents.begin(), parents.end());
    parent_offsets_.push_back(static_cast<std::uint32_t>(parent_edges_.size()));
    // The own record number is the count of own times, so this must run before own_times_ grows.
    push_source(kOwn + static_cast<std::uint32_t>(own_times_.size()));
    own_author_of_.push_back(intern_author(author));
    subjects_ += subject;
    own_subject_offsets_.push_back(subjects_.size());
    own_times_.push_back(time);
}

void CommitTable::adopt_blocks(std::vector<CommitRecordBlock> blocks,
                               std::shared_ptr<const std::vector<ObjectId>> ids) {
    blocks_ = std::move(blocks);
    shared_ids_ = std::move(ids);
    // Author translations and use counts start afresh, one entry per block, and are indexed by
    // block number from here on.
    block_authors_.assign(blocks_.size(), {});
    block_used_.assign(blocks_.size(), 0);
}

void CommitTable::append_block_record(std::span<const std::uint32_t> parents, std::uint32_t record,
                                      std::string_view author) {
    parent_edges_.insert(parent_edges_.end(), parents.begin(), parents.end());
    parent_offsets_.push_back(static_cast<std::uint32_t>(parent_edges_.size()));
    push_source(record);
    // Record 2500 lies in block 2 at row 452. Its time and subject are not copied; only its author
    // number is translated to the table's numbering.
    const auto b = record / kBlockRecords;
    ++block_used_[b];
    const auto local = blocks_[b].author_of[record % kBlockRecords];
    auto& names = block_authors_[b];
    if (local >= names.size()) names.resize(local + 1u, kNoCommit);
    if (names[local] == kNoCommit) names[local] = intern_author(author);
}

// Compacts the edges in place; the write position never passes the read position. Edges [3,
// kNoCommit, 5] with offsets [0, 2, 3] become [3, 5] with [0, 1, 2]. Positions obtained earlier
// from parent_edge are stale afterwards.
void CommitTable::finish() {
    std::size_t write = 0;
    std::uint32_t start = 0;
    for (std::size_t i = 0; i + 1 < parent_offsets_.size(); ++i) {
        const auto end = parent_offsets_[i + 1];
        for (auto e = start; e < end; ++e)
            if (parent_edges_[e] != kNoCommit) parent_edges_[write++] = parent_edges_[e];
        // The old end is kept here because the next line overwrites the offset the following
        // commit would start from.
        start = end;
        parent_offsets_[i + 1] = static_cast<std::uint32_t>(write);
    }
    parent_edges_.resize(write);
    author_ids_ = decltype(author_ids_)();
    for (std::size_t b = 0; b < blocks_.size(); ++b)
        if (block_used_[b] == 0) {
            // The entry is emptied, not erased, so the block numbers derived from record numbers
            // stay right.
            blocks_[b] = {};
            block_authors_[b] = std::vector<std::uint32_t>();
        }
    block_used_ = std::vector<std::uint32_t>();
    drop_unused_shared_ids();
    refs_.shrink_to_fit();
    own_ids_.shrink_to_fit();
    sources_.shrink_to_fit();
    parent_offsets_.shrink_to_fit();
    parent_edges_.shrink_to_fit();
    authors_.shrink_to_fit();
    own_author_of_.shrink_to_fit();
    own_subject_offsets_.shrink_to_fit();
    subjects_.shrink_to_fit();
    own_times_.shrink_to_fit();
}

// Shared ids of commits never walked (hidden references, unreachable objects) would stay for
// the snapshot's life: when they outweigh a copy of the used ones, the used ones are copied.
void CommitTable::drop_unused_shared_ids() {
    if (!shared_ids_) return;
    std::size_t used = 0;
    for (auto r : refs_) used += r < kOwn ? 1 : 0;
    // With 1000 used ids, up to 1200 shared ones are kept as they are; from 1201 on, the used ones
    // are copied.
    if (shared_ids_->size() * 5 <= used * 6) return;
    // The references still double as record numbers, so they must be saved as sources before the
    // loop rewrites them to own id numbers. Afterwards shared_record finds nothing for any commit.
    if (sources_.empty()) sources_.assign(refs_.begin(), refs_.begin() + records_);
    own_ids_.reserve(own_ids_.size() + used);
    for (auto& r : refs_) {
        if (r >= kOwn) continue;
        own_ids_.push_back((*shared_ids_)[r]);
        r = kOwn + static_cast<std::uint32_t>(own_ids_.size() - 1);
    }
    shared_ids_.reset();
}

// The author lookup map is not counted; finish() empties it, so the sum suits a finished table.
// Shared ids are counted in full, even if another owner holds them too.
std::size_t CommitTable::memory_bytes() const {
    std::size_t n =
        refs_.capacity() * 4 + own_ids_.capacity() * sizeof(ObjectId) +
        (shared_ids_ ? shared_ids_->size() * sizeof(ObjectId) : 0) + sources_.capacity() * 4 +
        slots_.capacity() * 4 + parent_offsets_.capacity() * 4 + parent_edges_.capacity() * 4 +
        own_author_of_.capacity() * 4 + own_subject_offsets_.capacity() * 8 + subjects_.capacity() +
        own_times_.capacity() * 8 + blocks_.capacity() * sizeof(CommitRecordBlock);
    for (const auto& a : authors_) n += sizeof(std::string) + a.capacity();
    for (const auto& b : blocks_) n += b.memory.size();
    for (const auto& names : block_authors_) n += names.capacity() * 4;
    return n;
}

}  // namespace wrenlock
