#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/git_error.hpp"
#include "core/json.hpp"
#include "core/object_id.hpp"
#include "domain/blame.hpp"
#include "domain/diff.hpp"
#include "domain/identity.hpp"
#include "domain/working_tree.hpp"
#include "infrastructure/git_cli.hpp"

namespace wrenlock {

struct CommitFile {
    std::string path;                     // the new path of a rename or copy
    std::optional<std::string> old_path;  // renames and copies only
    FileStatus status = FileStatus::Modified;
    std::optional<std::uint32_t> additions;  // absent for binary files
    std::optional<std::uint32_t> deletions;

    bool operator==(const CommitFile&) const = default;
};

struct CommitRecord {
    ObjectId id;
    std::vector<ObjectId> parents;
    Identity author;
    std::int64_t authored_at = 0;
    Identity committer;
    std::int64_t committed_at = 0;
    std::string subject;
    std::string body;
    std::vector<CommitFile> files;  // at most kCommitFilesLimit
    std::size_t total_files = 0;
};

inline constexpr std::size_t kCommitFilesLimit = 2000;

struct CommitLog {
    CommitRecord record;                    // without files
    std::vector<std::string> parent_words;  // as git printed them
};

// The NUL-separated fields of the details log run; nothing when fields are missing or a date
// is not a signed decimal number.
std::optional<CommitLog> parse_commit_log(std::string_view output, const ObjectId& id);

// The commit's fields from one log run, its files against its first parent (or the empty tree).
std::expected<CommitRecord, GitError> read_commit_details(std::string_view repo,
                                                          const ObjectId& id);

// diff-tree's name-status and numstat runs over `revisions`, merged entry by entry.
std::expected<std::vector<CommitFile>, GitError> read_commit_files(std::string_view repo,
                                                                   const GitArgs& revisions);

// Pairs numstat records with name-status entries by position (both outputs NUL-separated).
std::vector<CommitFile> merge_commit_files(std::string_view name_status, std::string_view numstat);

// {id, shortId, parents, author, authoredAt, committer, committedAt, subject, body, files,
// totalFiles}
void to_json(Json& j, const CommitRecord& record);
// The same JSON as text, written without a tree.
std::string commit_details_text(const CommitRecord& record);

// The change `commit` made to one file, against its first parent (or the empty tree).
std::expected<FileDiff, AppError> commit_file_diff(std::string_view repo, std::string_view commit,
                                                   std::string_view file,
                                                   std::optional<std::string_view> old_file,
                                                   bool full);

// git blame --porcelain of the file at `commit`, or of the working-tree file without one.
std::expected<FileBlame, GitError> read_file_blame(std::string_view repo,
                                                   const std::optional<ObjectId>& commit,
                                                   std::string_view file);

}  // namespace wrenlock
