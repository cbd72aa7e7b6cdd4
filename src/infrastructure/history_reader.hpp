#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git_error.hpp"
#include "core/object_id.hpp"
#include "domain/graph_commits.hpp"
#include "domain/graph_refs.hpp"

namespace wrenlock {

// Initialises the object-database library once for the process and sets its global options:
// no object cache (the walk reads each object once), no hash verification on read, as git, and
// no ownership check of its own (git's decision is asked for on every open).
void init_history_reader();

// The in-process reader of a repository's references and commit objects. One handle per call
// and thread; it never starts git.
class HistoryReader {
  public:
    // The folder itself must hold ".git" or "HEAD"; parents are never searched. git is asked
    // first whether it opens the repository, so the reader trusts exactly what git trusts: a
    // refusal comes back as git's classified error (UnsafeRepository for another owner).
    static std::expected<HistoryReader, GitError> open(const std::string& path);
    HistoryReader(HistoryReader&&) noexcept;
    HistoryReader& operator=(HistoryReader&&) noexcept;
    ~HistoryReader();

    struct Reference {
        std::string full_name;  // raw bytes
        ObjectId commit;        // symbolic references followed, annotated tags peeled
    };
    // Every reference, loose and packed, sorted by full name. Only those `wanted` accepts are
    // resolved; one that does not end at a commit is left out.
    std::expected<std::vector<Reference>, GitError> references(
        const std::function<bool(std::string_view)>& wanted);

    struct Head {
        enum class State { Symbolic, Unborn, Detached } state;
        std::string target_name;     // the named reference (Symbolic, Unborn)
        std::optional<ObjectId> id;  // the direct id (absent for Unborn and a symbolic target)
    };
    std::expected<Head, GitError> head();

    // The raw bytes of a commit object, valid until the next read.
    std::expected<std::string_view, GitError> read_commit(const ObjectId& id);

    // The commits of the shallow file (none when there is no file).
    std::expected<std::vector<ObjectId>, GitError> shallow_commits();

    // The repository's own object folder (alternates are listed inside it).
    std::string objects_directory() const;

  private:
    struct Handle;
    explicit HistoryReader(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

std::expected<HistoryReader, GitError> open_history_repository(const std::string& path);

// The message of commit `id` exactly as `git log -1 --encoding=UTF-8 --format=%B` prints it
// before its closing line feed, read in the process from the folder `path` (a repository git has
// just opened there, so its trust check is already made). Nothing when only git can say: a
// replacement object, a commit in another encoding than UTF-8, a NUL byte, an object the
// library cannot read.
std::optional<std::string> read_commit_message_in_process(const std::string& path,
                                                          const ObjectId& id);

// The references that label the graph, and HEAD.
std::expected<GraphRefs, GitError> collect_graph_refs(const std::string& path);

// How the walk reads commit objects: packed commits read ahead on several threads by our own
// pack reader, with the library for everything else; or the library alone. Both give the
// same table.
enum class CommitReading { Parallel, LibraryOnly };

// Breadth-first from HEAD's commit, then the references in order, following every parent once
// and stopping at the shallow boundary. Records are in walk order.
std::expected<CommitTable, GitError> walk_graph_commits(
    const std::string& path, const GraphRefs& refs,
    CommitReading reading = CommitReading::Parallel);

}  // namespace wrenlock
