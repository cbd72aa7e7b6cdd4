/*
 * Reads one commit's details, the diff of one of its files or a file's blame by running git, and
 * writes a commit as JSON. The commit readers start their git runs side by side before the parents
 * are known, which suits a commit with at most one parent; when the parents turn out to be
 * several, the files or the diff are read again against the first one. The parsers work on text
 * alone and start no process. Diffs and blames are read under a byte limit, and a result past it
 * is reported as too large instead of being cut.
 */
#include "infrastructure/git_commits.hpp"

#include <charconv>
#include <future>

#include "core/json_writer.hpp"
#include "core/text.hpp"
#include "domain/arguments.hpp"
#include "domain/history_ops.hpp"

namespace wrenlock {

namespace {

constexpr std::string_view kUnreadableDetails = "le détail du commit est illisible";

// A final NUL yields one last empty piece, so "a\0b\0" gives "a", "b" and "", and an empty text
// gives one empty piece. The pieces are views into text, which must outlive them.
std::vector<std::string_view> split_nul(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\0', start);
        if (end == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Gives nothing for an empty text, trailing characters, a value above 32 bits, or the "-" that
// numstat prints for a binary file. One leading '+' is dropped first because from_chars does not
// accept it: "+12" gives 12.
std::optional<std::uint32_t> parse_count(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Against the first parent as git printed it, or the empty tree for a root commit.
template <class Words>
GitArgs diff_tree_revisions(const Words& parent_words, const std::string& id_hex) {
    // Given a single commit, diff-tree prints its id ahead of the entries; without --no-commit-id,
    // merge_commit_files would take that id for a status.
    if (parent_words.empty()) return {"--root", "--no-commit-id", id_hex};
    return {std::string(parent_words.front()), id_hex};
}

}  // namespace

// Both outputs must come from the same revisions and the same rename options, because paths are
// never compared when counts are paired with files.
std::vector<CommitFile> merge_commit_files(std::string_view name_status, std::string_view numstat) {
    std::vector<CommitFile> files;
    std::vector<std::string_view> pieces;
    // Dropping empty pieces removes the one after the final NUL and guarantees that front() below
    // has a character to read.
    for (auto piece : split_nul(name_status))
        if (!piece.empty()) pieces.push_back(piece);
    for (std::size_t i = 0; i < pieces.size();) {
        CommitFile file;
        // Only the first letter matters: renames and copies come with a similarity score, as in
        // "R100".
        const char letter = pieces[i++].front();
        file.status = file_status_from_letter(static_cast<unsigned char>(letter));
        if (file.status == FileStatus::Renamed || file.status == FileStatus::Copied) {
            // An entry cut off before its paths are complete is dropped, and the files already
            // read are kept.
            if (i == pieces.size()) break;
            file.old_path = std::string(pieces[i++]);
        }
        if (i == pieces.size()) break;
        file.path = std::string(pieces[i++]);
        files.push_back(std::move(file));
    }

    const auto records = split_nul(numstat);
    std::size_t next = 0;
    for (auto& file : files) {
        // With fewer records than files, the remaining files keep absent counts.
        if (next >= records.size()) break;
        const auto record = records[next++];
        const auto tab1 = record.find('\t');
        const auto added = record.substr(0, tab1);
        std::string_view removed;
        bool renamed = false;
        if (tab1 != std::string_view::npos) {
            const auto rest = record.substr(tab1 + 1);
            const auto tab2 = rest.find('\t');
            removed = rest.substr(0, tab2);
            // With -z a rename's record ends right after its second tab and its paths follow as
            // separate pieces. For "1\t2\t", "old", "new", "3\t0\ta" the first file takes record
            // 0, next goes from 1 to 3, and the second file takes "3\t0\ta".
            renamed = tab2 != std::string_view::npos && tab2 + 1 == rest.size();
        }
        file.additions = parse_count(added);
        file.deletions = tab1 == std::string_view::npos ? std::nullopt : parse_count(removed);
        // A rename's record names its two paths in the next two pieces.
        if (renamed) next += 2;
    }
    return files;
}

std::expected<std::vector<CommitFile>, GitError> read_commit_files(std::string_view repo,
                                                                   const GitArgs& revisions) {
    GitArgs args{"diff-tree",
                 "-r",
                 "-z",
                 "--name-status",
                 "--no-ext-diff",
                 "--no-textconv",
                 "--no-color",
                 "--find-renames",
                 "--no-abbrev"};
    args.insert(args.end(), revisions.begin(), revisions.end());
    GitArgs numstat_args = args;
    // Index 3 is "--name-status". An option added before it in args must move this index too, or
    // both runs would no longer differ in the output format alone.
    numstat_args[3] = "--numstat";
    // The two runs read the same trees: side by side, they take the time of one.
    auto numstat_run = std::async(std::launch::async, [&] { return run_git(repo, numstat_args); });
    auto name_status = run_git(repo, args);
    // Waiting here, before either result is examined, ensures the task has finished with the local
    // variables it refers to.
    auto numstat = numstat_run.get();
    if (!name_status) return std::unexpected(std::move(name_status.error()));
    if (!numstat) return std::unexpected(std::move(numstat.error()));
    return merge_commit_files(*name_status, *numstat);
}

std::optional<CommitLog> parse_commit_log(std::string_view output, const ObjectId& id) {
    std::vector<std::string_view> fields;
    std::string_view rest = output;
    // The log format writes eight NULs, so eight cuts leave the body as the remainder. In order
    // the fields are parents, author name, email and date, committer name, email and date,
    // subject, body.
    while (fields.size() < 8) {
        const auto nul = rest.find('\0');
        if (nul == std::string_view::npos) return std::nullopt;
        fields.push_back(rest.substr(0, nul));
        rest.remove_prefix(nul + 1);
    }
    fields.push_back(rest);
    const auto authored_at = parse_signed_decimal(fields[3]);
    const auto committed_at = parse_signed_decimal(fields[6]);
    if (!authored_at || !committed_at) return std::nullopt;

    CommitLog log;
    auto& record = log.record;
    record.id = id;
    record.author = {std::string(fields[1]), std::string(fields[2])};
    record.authored_at = *authored_at;
    record.committer = {std::string(fields[4]), std::string(fields[5])};
    record.committed_at = *committed_at;
    record.subject = std::string(fields[7]);
    // Only the end is trimmed, which removes the newline git adds and leaves indentation at the
    // start of the body alone.
    record.body = std::string(trim_unicode_end(fields[8]));
    // A word stays in parent_words even if it does not parse as an object id, so the merge test
    // and the choice of first parent rest on what git printed.
    for (auto word : split_ascii_words(fields[0])) {
        log.parent_words.emplace_back(word);
        if (auto parent = parse_object_id(word)) record.parents.push_back(*parent);
    }
    return log;
}

std::expected<CommitRecord, GitError> read_commit_details(std::string_view repo,
                                                          const ObjectId& id) {
    const auto id_hex = object_id_hex(id);
    // The files are read beside the fields, from the commit alone: diff-tree compares a commit
    // of one parent with it and a root commit ("--root") with the empty tree, as the explicit
    // form does. It shows nothing for a merge, whose files are read again against the first
    // parent the fields name.
    const GitArgs alone{"--root", "--no-commit-id", id_hex};
    // read_commit_files starts two runs of its own, so up to three git processes work at the same
    // time here.
    auto files_run = std::async(std::launch::async, [&] { return read_commit_files(repo, alone); });
    // Without --no-show-signature, a user's log.showSignature setting could put signature text
    // ahead of the first field and spoil the parsing.
    auto output = run_git(
        repo, {"log", "-1", "--no-show-signature", "--encoding=UTF-8",
               "--format=%P%x00%an%x00%ae%x00%at%x00%cn%x00%ce%x00%ct%x00%s%x00%b", id_hex});
    auto files = files_run.get();
    if (!output) return std::unexpected(std::move(output.error()));
    auto log = parse_commit_log(*output, id);
    if (!log) return std::unexpected(GitError::message(std::string(kUnreadableDetails)));

    // For a merge the first result is replaced whatever it was, even an error, which is why files
    // is only checked afterwards.
    if (log->parent_words.size() > 1)
        files = read_commit_files(repo, diff_tree_revisions(log->parent_words, id_hex));
    if (!files) return std::unexpected(std::move(files.error()));
    auto& record = log->record;
    // The count must be taken before the cut: 2500 files give total_files = 2500 and a list of
    // 2000.
    record.total_files = files->size();
    if (files->size() > kCommitFilesLimit) files->resize(kCommitFilesLimit);
    record.files = std::move(*files);
    // record is a reference into log, so returning it without the move would copy the whole
    // commit.
    return std::move(record);
}

namespace {

// Null and 0 mean different things to the reader: null says git gave no line count, as for a
// binary file.
template <class W>
void write_optional_count(W& w, const std::optional<std::uint32_t>& count) {
    if (count)
        write_number(w, *count);
    else
        w.null();
}

// One template serves both to_json and commit_details_text, so the tree and the text get the same
// keys in the same order.
template <class W>
void write_commit_details(W& w, const CommitRecord& record) {
    w.begin_object();
    const std::string hex = object_id_hex(record.id);
    w.key("id");
    w.string(hex);
    w.key("shortId");
    // A fixed seven digits, not an abbreviation git has checked to be unique in the repository.
    w.string(std::string_view(hex).substr(0, 7));
    w.key("parents");
    w.begin_array();
    for (const auto& p : record.parents) w.string(object_id_hex(p));
    w.end_array();
    w.key("author");
    write_identity(w, record.author);
    w.key("authoredAt");
    write_number(w, record.authored_at);
    w.key("committer");
    write_identity(w, record.committer);
    w.key("committedAt");
    write_number(w, record.committed_at);
    w.key("subject");
    w.string(record.subject);
    w.key("body");
    w.string(record.body);
    w.key("files");
    w.begin_array();
    for (const auto& f : record.files) {
        w.begin_object();
        w.key("path");
        w.string(f.path);
        w.key("oldPath");
        if (f.old_path)
            w.string(*f.old_path);
        else
            w.null();
        w.key("status");
        w.string(file_status_name(f.status));
        w.key("additions");
        write_optional_count(w, f.additions);
        w.key("deletions");
        write_optional_count(w, f.deletions);
        w.end_object();
    }
    w.end_array();
    w.key("totalFiles");
    // May be larger than the number of files written above, which tells the reader that the list
    // was cut.
    write_number(w, record.total_files);
    w.end_object();
}

}  // namespace

void to_json(Json& out, const CommitRecord& record) {
    out = json_value_of([&](auto& w) { write_commit_details(w, record); });
}

std::string commit_details_text(const CommitRecord& record) {
    return json_text_of([&](auto& w) { write_commit_details(w, record); });
}

std::expected<FileDiff, AppError> commit_file_diff(std::string_view repo, std::string_view commit,
                                                   std::string_view file,
                                                   std::optional<std::string_view> old_file,
                                                   bool full) {
    // The repository path and the commit id are checked before any process is started.
    if (auto ok = check_repository_path(repo); !ok) return std::unexpected(ok.error());
    auto id = parse_commit_id(commit);
    if (!id) return std::unexpected(id.error());
    const auto limit = full ? kFullDiffLimit : kDiffLimit;
    const auto id_hex = object_id_hex(*id);

    const auto diff_against = [&](GitArgs revisions) {
        // "--literal-pathspecs" makes names containing '*' or '[' match only themselves. It is an
        // option of git itself, so it must stand before the subcommand.
        GitArgs args{"--literal-pathspecs",
                     "diff-tree",
                     "-r",
                     "-p",
                     "-U3",
                     "--no-ext-diff",
                     "--no-textconv",
                     "--no-color",
                     "--find-renames",
                     "--no-abbrev"};
        for (auto& r : revisions) args.push_back(std::move(r));
        args.emplace_back("--");
        // Rename detection sees only the paths listed here. Without the old path, a renamed file
        // would show up as entirely added.
        if (old_file) args.emplace_back(*old_file);
        args.emplace_back(file);
        return run_git_bounded(repo, args, limit);
    };
    // As for the details: the diff of the commit alone is read beside its parents, and again
    // against the first parent for a merge.
    auto alone = std::async(std::launch::async, [&] {
        return diff_against({"--root", "--no-commit-id", id_hex});
    });
    // Prints the commit followed by its parents on one line. For "c p1 p2" two words remain once
    // the first is dropped, which means a merge.
    auto revs = run_git(repo, {"rev-list", "--parents", "-n", "1", id_hex});
    auto out = alone.get();
    if (!revs) return std::unexpected(map_git_error(std::move(revs.error())));
    auto rev_words = split_ascii_words(*revs);
    if (!rev_words.empty()) rev_words.erase(rev_words.begin());  // the commit itself
    if (rev_words.size() > 1) out = diff_against(diff_tree_revisions(rev_words, id_hex));
    if (!out) return std::unexpected(map_git_error(std::move(out.error())));
    if (out->too_large) return FileDiff::too_large();
    if (is_valid_utf8(out->bytes)) return parse_unified_diff(out->bytes);
    return parse_unified_diff(decode_utf8_lossy(out->bytes));
}

std::expected<FileBlame, GitError> read_file_blame(std::string_view repo,
                                                   const std::optional<ObjectId>& commit,
                                                   std::string_view file) {
    GitArgs args{"--literal-pathspecs", "blame", "--porcelain", "--no-textconv",
                 "--encoding=UTF-8"};
    if (commit) args.push_back(object_id_hex(*commit));
    args.emplace_back("--");
    args.emplace_back(file);
    auto out = run_git_bounded(repo, args, kBlameLimit);
    if (!out) return std::unexpected(std::move(out.error()));
    // Must precede the other tests: an output past the limit comes back with empty bytes, which
    // would pass for the blame of an empty file.
    if (out->too_large) return FileBlame{FileBlame::Kind::TooLarge, {}};
    // Porcelain output includes the file's own lines, so a NUL in the file shows up here.
    if (out->bytes.find('\0') != std::string::npos) return FileBlame{FileBlame::Kind::Binary, {}};
    if (is_valid_utf8(out->bytes))
        return FileBlame{FileBlame::Kind::Lines, parse_blame_porcelain(out->bytes)};
    return FileBlame{FileBlame::Kind::Lines, parse_blame_porcelain(decode_utf8_lossy(out->bytes))};
}

}  // namespace wrenlock
