#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/object_id.hpp"

namespace wrenlock {

// The order of the values is the sort order of the graph's references; the position is hashed
// into the refs fingerprint.
enum class RefKind : std::uint8_t { Local = 0, Remote = 1, Tag = 2 };

std::string_view ref_kind_name(RefKind kind);

struct GraphRef {
    std::string name;  // without its namespace prefix; remotes keep their remote's name
    RefKind kind = RefKind::Local;
    ObjectId target;  // the commit finally designated, tags peeled
    bool operator==(const GraphRef&) const = default;
};

struct GraphRefs {
    std::vector<GraphRef> refs;  // in the reader's order
    std::optional<std::string> current_branch;
    std::optional<ObjectId> head_id;
};

// The rest of a full name under "refs/heads/" (possibly empty), else nothing.
std::optional<std::string_view> local_branch_name(std::string_view full_name);

struct ClassifiedRef {
    RefKind kind;
    std::string_view short_name;
};
// The kind and short name of a full reference name, or nothing for names the graph leaves out
// (outside the three namespaces, or a remote's "…/HEAD").
std::optional<ClassifiedRef> classify_graph_ref(std::string_view full_name);

// SipHash-1-3 (zero keys) over the references in list order, then HEAD's id and branch: the
// key that decides whether a cached snapshot still describes the repository.
std::uint64_t refs_fingerprint(const GraphRefs& refs);

}  // namespace wrenlock
