/*
 * Sorts full reference names into the graph's kinds and short names, and condenses a reference
 * list plus HEAD into one 64-bit key. The name functions return views into the caller's string,
 * which therefore has to outlive the result. The key is a single hash over one byte buffer, so a
 * change to the field order, widths or separators written there changes the keys.
 */
#include "domain/graph_refs.hpp"

#include "core/fingerprint.hpp"

namespace wrenlock {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Low byte first whatever the host's byte order: 258 is written as 02 01 and six zero bytes.
void put_u64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put_id(std::string& out, const ObjectId& id) {
    put_u64(out, 20);
    out.append(reinterpret_cast<const char*>(id.bytes.data()), id.bytes.size());
}

}  // namespace

std::string_view ref_kind_name(RefKind kind) {
    switch (kind) {
        case RefKind::Local:
            return "local";
        case RefKind::Remote:
            return "remote";
        case RefKind::Tag:
            return "tag";
    }
    // Reached only by a value outside the enumerators.
    return "local";
}

std::optional<std::string_view> local_branch_name(std::string_view full_name) {
    constexpr std::string_view prefix = "refs/heads/";
    if (!starts_with(full_name, prefix)) return std::nullopt;
    return full_name.substr(prefix.size());
}

std::optional<ClassifiedRef> classify_graph_ref(std::string_view full_name) {
    constexpr std::string_view heads = "refs/heads/";
    constexpr std::string_view tags = "refs/tags/";
    constexpr std::string_view remotes = "refs/remotes/";
    if (starts_with(full_name, heads))
        return ClassifiedRef{RefKind::Local, full_name.substr(heads.size())};
    if (starts_with(full_name, tags))
        return ClassifiedRef{RefKind::Tag, full_name.substr(tags.size())};
    if (starts_with(full_name, remotes)) {
        auto rest = full_name.substr(remotes.size());
        // A remote's symbolic HEAD duplicates its default branch.
        if (rest.size() >= 5 && rest.ends_with("/HEAD")) return std::nullopt;
        return ClassifiedRef{RefKind::Remote, rest};
    }
    return std::nullopt;
}

std::uint64_t refs_fingerprint(const GraphRefs& refs) {
    std::string bytes;
    // Only sizes the reservation, so it has no effect on the key; a reference adds its name, one
    // separator, 8 bytes of kind and 28 of identifier.
    std::size_t size = 8 + 40;
    for (const auto& r : refs.refs) size += r.name.size() + 1 + 8 + 28;
    if (refs.current_branch) size += refs.current_branch->size();
    bytes.reserve(size);
    put_u64(bytes, refs.refs.size());
    for (const auto& r : refs.refs) {
        bytes += r.name;
        // 0xFF does not occur in UTF-8 text, so it marks where such a name ends and the kind
        // begins.
        bytes.push_back(static_cast<char>(0xFF));
        put_u64(bytes, static_cast<std::uint64_t>(r.kind));
        put_id(bytes, r.target);
    }
    // The leading 1 or 0 keeps an absent HEAD distinct from a present one; the branch below does
    // the same.
    if (refs.head_id) {
        put_u64(bytes, 1);
        put_id(bytes, *refs.head_id);
    } else {
        put_u64(bytes, 0);
    }
    if (refs.current_branch) {
        put_u64(bytes, 1);
        bytes += *refs.current_branch;
        bytes.push_back(static_cast<char>(0xFF));
    } else {
        put_u64(bytes, 0);
    }
    return siphash13(bytes, 0, 0);
}

}  // namespace wrenlock
