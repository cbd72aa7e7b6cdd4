#include "infrastructure/history_reader.hpp"

#include <git2.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unordered_set>

#include "core/text.hpp"
#include "infrastructure/git_cli.hpp"
#include "infrastructure/packed_commits.hpp"

namespace wrenlock {

namespace {

std::string last_error_text(const char* fallback) {
    const git_error* e = git_error_last();
    if (e && e->message && *e->message) return e->message;
    return fallback;
}

GitError reader_error(const char* fallback) {
    return GitError::message(last_error_text(fallback));
}

ObjectId from_oid(const git_oid& oid) {
    ObjectId id;
    std::memcpy(id.bytes.data(), oid.id, 20);
    return id;
}

git_oid to_oid(const ObjectId& id) {
    git_oid oid;
    std::memcpy(oid.id, id.bytes.data(), 20);
    return oid;
}

bool entry_exists(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(
        p, ec);  // follows links; an entry that cannot be examined is absent
}

template <class T, void (*Free)(T*)>
struct Owned {
    T* p = nullptr;
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { reset(); }
    void reset() {
        if (p) Free(p);
        p = nullptr;
    }
};
using OwnedRef = Owned<git_reference, git_reference_free>;
using OwnedObject = Owned<git_odb_object, git_odb_object_free>;
using OwnedRefIterator = Owned<git_reference_iterator, git_reference_iterator_free>;

// The object an annotated tag points to, from its "object" header line.
std::optional<git_oid> tag_target(git_odb_object* tag) {
    const auto* data = static_cast<const char*>(git_odb_object_data(tag));
    const std::string_view text(data, git_odb_object_size(tag));
    constexpr std::string_view prefix = "object ";
    if (!text.starts_with(prefix)) return std::nullopt;
    const auto id = parse_object_id(text.substr(prefix.size(), 40));
    if (!id) return std::nullopt;
    return to_oid(*id);
}

}  // namespace

void init_history_reader() {
    static std::once_flag once;
    std::call_once(once, [] {
        git_libgit2_init();
        git_libgit2_opts(GIT_OPT_ENABLE_CACHING, 0);
        git_libgit2_opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
        // Whether a repository of another owner may be read is git's decision (safe.directory
        // in every configuration file git reads): each open asks git first, so the library's
        // own, different check stays off.
        git_libgit2_opts(GIT_OPT_SET_OWNER_VALIDATION, 0);
    });
}

// Freed in reverse order: the commit read last, the object database, the repository.
struct HistoryReader::Handle {
    Owned<git_repository, git_repository_free> repo;
    Owned<git_odb, git_odb_free> odb;
    OwnedObject current;

    // Follows annotated tags from `oid` to a commit; nothing when the chain ends elsewhere or
    // an object is missing.
    std::optional<git_oid> peel_to_commit(git_oid oid) {
        for (int depth = 0; depth < 64; ++depth) {
            std::size_t size = 0;
            git_object_t type = GIT_OBJECT_INVALID;
            if (git_odb_read_header(&size, &type, odb.p, &oid) != 0) return std::nullopt;
            if (type == GIT_OBJECT_COMMIT) return oid;
            if (type != GIT_OBJECT_TAG) return std::nullopt;
            OwnedObject tag;
            if (git_odb_read(&tag.p, odb.p, &oid) != 0) return std::nullopt;
            auto next = tag_target(tag.p);
            if (!next) return std::nullopt;
            oid = *next;
        }
        return std::nullopt;
    }
};

HistoryReader::HistoryReader(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
HistoryReader::HistoryReader(HistoryReader&&) noexcept = default;
HistoryReader& HistoryReader::operator=(HistoryReader&&) noexcept = default;
HistoryReader::~HistoryReader() = default;

std::expected<HistoryReader, GitError> HistoryReader::open(const std::string& path) {
    init_history_reader();
    const std::filesystem::path folder(path);
    if (!entry_exists(folder / ".git") && !entry_exists(folder / "HEAD"))
        return std::unexpected(GitErrorKind::NotRepository);
    if (auto trusted = run_git(path, {"rev-parse", "--git-dir"}); !trusted)
        return std::unexpected(std::move(trusted.error()));
    auto handle = std::make_unique<Handle>();
    if (git_repository_open_ext(&handle->repo.p, path.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH,
                                nullptr) != 0)
        return std::unexpected(reader_error("dépôt illisible"));
    if (git_repository_odb(&handle->odb.p, handle->repo.p) != 0)
        return std::unexpected(reader_error("base d'objets illisible"));
    return HistoryReader(std::move(handle));
}

std::expected<std::vector<HistoryReader::Reference>, GitError> HistoryReader::references(
    const std::function<bool(std::string_view)>& wanted) {
    OwnedRefIterator it;
    if (git_reference_iterator_new(&it.p, handle_->repo.p) != 0)
        return std::unexpected(reader_error("liste des références illisible"));
    std::vector<Reference> out;
    for (;;) {
        OwnedRef ref;
        const int rc = git_reference_next(&ref.p, it.p);
        if (rc == GIT_ITEROVER) break;
        if (rc != 0) return std::unexpected(reader_error("référence illisible"));
        const char* name = git_reference_name(ref.p);
        if (!wanted(name)) continue;
        // Resolving looks the name up again (a file check per reference): only symbolic ones need
        // it.
        OwnedRef resolved;
        git_reference* direct = ref.p;
        if (git_reference_type(ref.p) == GIT_REFERENCE_SYMBOLIC) {
            if (git_reference_resolve(&resolved.p, ref.p) != 0) continue;
            direct = resolved.p;
        }
        const git_oid* target = git_reference_target(direct);
        if (!target) continue;
        // packed-refs may record the fully peeled object, which saves reading tag objects.
        const git_oid* peeled = git_reference_target_peel(direct);
        auto commit =
            handle_->peel_to_commit(peeled && !git_oid_is_zero(peeled) ? *peeled : *target);
        if (!commit) continue;
        out.push_back({name, from_oid(*commit)});
    }
    git_error_clear();
    std::sort(out.begin(), out.end(),
              [](const Reference& a, const Reference& b) { return a.full_name < b.full_name; });
    return out;
}

std::expected<HistoryReader::Head, GitError> HistoryReader::head() {
    OwnedRef head;
    if (git_reference_lookup(&head.p, handle_->repo.p, "HEAD") != 0)
        return std::unexpected(reader_error("HEAD illisible"));
    Head out{};
    if (git_reference_type(head.p) == GIT_REFERENCE_SYMBOLIC) {
        out.target_name = git_reference_symbolic_target(head.p);
        OwnedRef target;
        const int rc = git_reference_lookup(&target.p, handle_->repo.p, out.target_name.c_str());
        if (rc == GIT_ENOTFOUND) {
            out.state = Head::State::Unborn;
            git_error_clear();
            return out;
        }
        if (rc != 0) return std::unexpected(reader_error("HEAD illisible"));
        out.state = Head::State::Symbolic;
        if (git_reference_type(target.p) == GIT_REFERENCE_DIRECT)
            out.id = from_oid(*git_reference_target(target.p));
        return out;
    }
    out.state = Head::State::Detached;
    const git_oid* peeled = git_reference_target_peel(head.p);
    const git_oid* target =
        peeled && !git_oid_is_zero(peeled) ? peeled : git_reference_target(head.p);
    if (target) out.id = from_oid(*target);
    return out;
}

std::expected<std::string_view, GitError> HistoryReader::read_commit(const ObjectId& id) {
    handle_->current.reset();
    const git_oid oid = to_oid(id);
    if (git_odb_read(&handle_->current.p, handle_->odb.p, &oid) != 0)
        return std::unexpected(reader_error("objet commit illisible"));
    if (git_odb_object_type(handle_->current.p) != GIT_OBJECT_COMMIT)
        return std::unexpected(
            GitError::message("l'objet " + object_id_hex(id) + " n'est pas un commit"));
    return std::string_view(static_cast<const char*>(git_odb_object_data(handle_->current.p)),
                            git_odb_object_size(handle_->current.p));
}

std::expected<std::vector<ObjectId>, GitError> HistoryReader::shallow_commits() {
    const std::filesystem::path file =
        std::filesystem::path(git_repository_commondir(handle_->repo.p)) / "shallow";
    std::vector<ObjectId> out;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return out;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected(GitError::message("fichier shallow illisible"));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        auto id = parse_object_id(line);
        if (!id) return std::unexpected(GitError::message("fichier shallow illisible"));
        out.push_back(*id);
    }
    if (in.bad()) return std::unexpected(GitError::message("fichier shallow illisible"));
    return out;
}

std::string HistoryReader::objects_directory() const {
    return (std::filesystem::path(git_repository_commondir(handle_->repo.p)) / "objects").string();
}

std::expected<HistoryReader, GitError> open_history_repository(const std::string& path) {
    return HistoryReader::open(path);
}

namespace {

// git's test for an encoding that needs no conversion to UTF-8.
bool names_utf8(std::string_view name) {
    const std::string lower = ascii_lowercase(name);
    return lower == "utf-8" || lower == "utf8";
}

}  // namespace

std::optional<std::string> read_commit_message_in_process(const std::string& path,
                                                          const ObjectId& id) {
    // git log shows a replacement instead of the commit itself; these variables change where it
    // looks for one, or whether it does.
    if (std::getenv("GIT_NO_REPLACE_OBJECTS") || std::getenv("GIT_REPLACE_REF_BASE"))
        return std::nullopt;
    init_history_reader();
    Owned<git_repository, git_repository_free> repo;
    if (git_repository_open_ext(&repo.p, path.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) !=
        0) {
        git_error_clear();
        return std::nullopt;
    }
    const git_oid oid = to_oid(id);
    OwnedRef replacement;
    const std::string replace_ref = "refs/replace/" + object_id_hex(id);
    const int lookup = git_reference_lookup(&replacement.p, repo.p, replace_ref.c_str());
    git_error_clear();
    if (lookup != GIT_ENOTFOUND) return std::nullopt;  // replaced, or the lookup failed
    Owned<git_odb, git_odb_free> odb;
    OwnedObject object;
    if (git_repository_odb(&odb.p, repo.p) != 0 || git_odb_read(&object.p, odb.p, &oid) != 0 ||
        git_odb_object_type(object.p) != GIT_OBJECT_COMMIT) {
        git_error_clear();
        return std::nullopt;
    }
    const std::string_view raw(static_cast<const char*>(git_odb_object_data(object.p)),
                               git_odb_object_size(object.p));
    // git formats the message as a C string: a NUL byte would end it early.
    if (raw.find('\0') != std::string_view::npos) return std::nullopt;
    // The headers end at the first empty line; the message is all that follows it.
    if (raw.empty() || raw.front() == '\n') return std::nullopt;
    const std::size_t blank = raw.find("\n\n");
    if (blank == std::string_view::npos) return std::nullopt;
    for (std::size_t line = 0; line <= blank;) {
        const std::size_t end = raw.find('\n', line);
        const std::string_view text = raw.substr(line, end - line);
        // Another encoding is converted by git with iconv, whose tables are its own.
        if (text.starts_with("encoding ") && !names_utf8(text.substr(9))) return std::nullopt;
        line = end + 1;
    }
    return std::string(raw.substr(blank + 2));
}

std::expected<GraphRefs, GitError> collect_graph_refs(const std::string& path) {
    auto reader = open_history_repository(path);
    if (!reader) return std::unexpected(reader.error());
    auto listed = reader->references(
        [](std::string_view name) { return classify_graph_ref(name).has_value(); });
    if (!listed) return std::unexpected(listed.error());
    GraphRefs out;
    out.refs.reserve(listed->size());
    for (const auto& r : *listed) {
        const auto decoded = decode_utf8_lossy(r.full_name);
        const auto kind = classify_graph_ref(decoded);
        if (!kind) continue;
        out.refs.push_back({std::string(kind->short_name), kind->kind, r.commit});
    }
    auto head = reader->head();
    if (!head) return std::unexpected(head.error());
    if (head->state != HistoryReader::Head::State::Detached) {
        const auto decoded = decode_utf8_lossy(head->target_name);
        if (auto branch = local_branch_name(decoded)) out.current_branch = std::string(*branch);
    }
    out.head_id = head->id;
    return out;
}

std::expected<CommitTable, GitError> walk_graph_commits(const std::string& path,
                                                        const GraphRefs& refs,
                                                        CommitReading reading) {
    auto reader = open_history_repository(path);
    if (!reader) return std::unexpected(reader.error());
    auto shallow_list = reader->shallow_commits();
    if (!shallow_list) return std::unexpected(shallow_list.error());
    const std::unordered_set<ObjectId> shallow(shallow_list->begin(), shallow_list->end());

    std::optional<PackSet> packs;
    std::optional<PackedCommits> packed;
    if (reading == CommitReading::Parallel) {
        packs = PackSet::open(reader->objects_directory());
        packed = PackedCommits::read(*packs);
        // What the reading threads freed stays in their heaps, where the table cannot reuse it.
        malloc_trim(0);
    }
    CommitTable table;
    if (packed && packed->size() > 0) {
        const auto complete = packed->complete_count();
        table.reserve(packed->size() + refs.refs.size() + 1, packed->parent_count(),
                      packed->size() - complete + refs.refs.size() + 1, 0);
        table.adopt_blocks(packed->take_record_blocks(), packed->shared_ids());
    }
    // A commit read ahead completely is inserted by its read-ahead number, which is also its
    // record's: the walk takes that record instead of reading the object.
    auto insert = [&](const ObjectId& id) {
        if (packed)
            if (const auto c = packed->find(id)) return table.insert_shared(*c);
        return table.insert(id);
    };
    if (refs.head_id) insert(*refs.head_id);
    for (const auto& r : refs.refs) insert(r.target);

    struct Deferred {
        std::size_t edge;
        ObjectId parent;
    };
    std::vector<Deferred> deferred;
    std::vector<std::uint32_t> parents;
    CommitHeader header;
    PackReadContext context;
    std::string object;
    // The id list is the queue: an id is appended when first seen and read in that order.
    for (std::uint32_t i = 0; i < table.size(); ++i) {
        const ObjectId id = table.id(i);
        const bool boundary = !shallow.empty() && shallow.contains(id);
        parents.clear();
        if (const auto c = table.shared_record(i)) {
            const auto parent_commits = packed->parents(*c);
            for (std::uint32_t m = 0; m < parent_commits.size(); ++m) {
                const auto p = parent_commits[m];
                if (boundary) {
                    parents.push_back(kNoCommit);
                    deferred.push_back({table.parent_edge(i, m), packed->id(p)});
                    continue;
                }
                parents.push_back(packed->complete(p) ? table.insert_shared(p).first
                                                      : table.insert(packed->id(p)).first);
            }
            table.append_block_record(parents, *c, packed->author(*c));
            packed->taken(*c);
            continue;
        }
        // Not read ahead: our own pack reader when the object is packed, else the library,
        // whose error is the walk's error.
        std::string_view data;
        PackObjectType type{};
        if (packs && packs->read(id, type, object, context) && type == PackObjectType::Commit) {
            data = object;
        } else {
            auto read = reader->read_commit(id);
            if (!read) return std::unexpected(read.error());
            data = *read;
        }
        if (auto parsed = parse_commit_header(data, header); !parsed)
            return std::unexpected(
                GitError::message(parsed.error() + " (" + object_id_hex(id) + ")"));
        for (const auto& p : header.parents) {
            if (boundary) {
                parents.push_back(kNoCommit);
                continue;
            }
            parents.push_back(insert(p).first);
        }
        table.append_record(parents, header.author_name, commit_subject(header.message),
                            header.committer_time);
        if (boundary)
            for (std::uint32_t m = 0; m < header.parents.size(); ++m)
                deferred.push_back({table.parent_edge(i, m), header.parents[m]});
    }
    // Parents beyond the shallow boundary stay only when another path reached them.
    for (const auto& d : deferred)
        if (auto p = table.find(d.parent)) table.resolve_parent(d.edge, *p);
    // The read-ahead goes before the table's arrays are trimmed, which copies them; the
    // records and ids it wrote stay, as the table's.
    packed.reset();
    packs.reset();
    table.finish();
    malloc_trim(0);
    return table;
}

}  // namespace wrenlock
