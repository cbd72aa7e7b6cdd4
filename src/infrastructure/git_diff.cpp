/*
 * Turns one file's changes into a diff for display and applies chosen lines of it back through
 * git. Tracked files go through run_working_diff, which fixes git's options so that the output
 * does not depend on user settings; untracked files are read from disk by read_untracked_diff. The
 * fingerprint of git's exact output ties the two halves together: working_file_diff and
 * working_file_diff_text hand it out, and apply_line_selection runs the diff again and continues
 * only when the fingerprint still matches. Nothing is kept between calls, so each one reads the
 * repository afresh.
 */
#include "infrastructure/git_diff.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/fingerprint.hpp"
#include "core/subprocess.hpp"
#include "core/text.hpp"
#include "domain/arguments.hpp"
#include "infrastructure/git_cli.hpp"

namespace wrenlock {

namespace {

GitError os_error(int error_number) {
    return GitError::message(system_error_text(error_number));
}

// Closes the file on every return path of read_untracked_diff. The value -1 means nothing was
// opened, so a failed open closes nothing. Keep it uncopied: two copies would close the same
// number twice.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// readlink cuts a long target without reporting it and adds no terminator, so a result that fills
// the buffer may be incomplete. A target of exactly 256 bytes fills the first buffer, is read
// again with 512, and is accepted because 256 < 512.
std::expected<std::string, GitError> read_link(const std::string& path) {
    std::string target(256, '\0');
    while (true) {
        const auto n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return std::unexpected(os_error(errno));
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// Reads at most `max` bytes of an already opened regular file.
std::expected<std::string, GitError> read_at_most(int fd, std::size_t max) {
    std::string bytes;
    std::size_t used = 0;
    bytes.resize(std::min<std::size_t>(max, 65536));
    while (used < max) {
        // Doubles the buffer only once it is full, capped at `max`: with a `max` of 200001 the
        // sizes are 65536, 131072, then 200001. Since used < max here, the buffer always grows and
        // the read below never asks for zero bytes, which would look like the end of the file.
        if (used == bytes.size()) bytes.resize(std::min(max, bytes.size() * 2));
        const auto n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            // A signal interrupted the read before any byte arrived; nothing is lost by trying
            // again.
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    // Cuts off the zero bytes that resize put beyond the last byte read.
    bytes.resize(used);
    return bytes;
}

// git's diff output of one tracked file; too_large past `limit`.
std::expected<BoundedOutput, GitError> run_working_diff(std::string_view repo, DiffSide side,
                                                        std::string_view file,
                                                        std::optional<std::string_view> old_file,
                                                        std::size_t limit) {
    // --literal-pathspecs is an option of git itself, so it stands before the sub-command; it
    // makes a file named "*.txt" match only itself. The rest overrides configuration that would
    // alter the text: prefixes, colours, external diff tools and text converters. With
    // suppressBlankEmpty off, an empty context line keeps its leading space. The same change thus
    // gives the same bytes, which the fingerprint comparison relies on.
    GitArgs args{"--literal-pathspecs",
                 "-c",
                 "diff.suppressBlankEmpty=false",
                 "diff",
                 "-U3",
                 "--src-prefix=a/",
                 "--dst-prefix=b/",
                 "--no-ext-diff",
                 "--no-textconv",
                 "--no-color",
                 "--find-renames",
                 "--no-abbrev"};
    if (side == DiffSide::Staged) args.emplace_back("--cached");
    args.emplace_back("--");
    // git pairs a rename only when both paths are within the pathspecs; with the new path alone
    // the file would appear as added.
    if (old_file) args.emplace_back(*old_file);
    args.emplace_back(file);
    auto out = run_git_bounded(repo, args, limit);
    if (!out) {
        // Outside a repository "git diff -- path" silently turns into the two-path comparison
        // and only complains about its usage: that is a folder that is not a repository.
        if (out.error().kind == GitErrorKind::Message && contains(out.error().text, "--no-index"))
            return std::unexpected(GitError(GitErrorKind::NotRepository));
        return std::unexpected(std::move(out.error()));
    }
    return out;
}

}  // namespace

std::expected<WorkingDiffRead, GitError> read_working_diff(std::string_view repo, DiffSide side,
                                                           std::string_view file,
                                                           std::optional<std::string_view> old_file,
                                                           std::size_t limit) {
    auto out = run_working_diff(repo, side, file, old_file, limit);
    if (!out) return std::unexpected(std::move(out.error()));
    // Cut-off output is never parsed or returned as text, so a present `text` is always the
    // complete diff.
    if (out->too_large) return WorkingDiffRead{std::nullopt, FileDiff::too_large()};
    WorkingDiffRead read;
    if (is_valid_utf8(out->bytes)) {
        // The parse has to come before the next line, which moves the bytes away.
        read.diff = parse_unified_diff(out->bytes);
        read.text = std::move(out->bytes);
    } else {
        // `text` stays unset here: the decoded form differs from git's bytes, and a patch cut from
        // it would not match the file.
        read.diff = parse_unified_diff(decode_utf8_lossy(out->bytes));
    }
    return read;
}

std::expected<FileDiff, GitError> read_untracked_diff(std::string_view repo, std::string_view file,
                                                      std::size_t limit) {
    // Walk the components without following links: the first link shows its target.
    std::string full(repo);
    // For "a/b.txt" this checks <repo>/a, then <repo>/a/b.txt. A link at either step ends the
    // walk, and a missing component returns the system's error. `full` holds the complete path
    // once the loop ends.
    std::size_t start = 0;
    while (start <= file.size()) {
        auto end = file.find('/', start);
        if (end == std::string_view::npos) end = file.size();
        if (!full.ends_with('/')) full += '/';
        full.append(file.substr(start, end - start));
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0) return std::unexpected(os_error(errno));
        if (S_ISLNK(st.st_mode)) {
            auto target = read_link(full);
            if (!target) return std::unexpected(std::move(target.error()));
            // The target path itself becomes the content, which is also what git stores for a
            // symbolic link.
            return synthesize_untracked_diff(decode_utf8_lossy(*target));
        }
        start = end + 1;
    }
    struct stat st {};
    // The type is checked before opening because merely opening a device can have effects.
    if (::stat(full.c_str(), &st) != 0) return std::unexpected(os_error(errno));
    // A FIFO, socket or device would block the reader or be read: shown like a folder.
    if (!S_ISREG(st.st_mode)) return FileDiff::text();

    Descriptor d;
    // O_NOFOLLOW refuses a link put in place of the file since the walk, O_NONBLOCK keeps the open
    // from waiting for a FIFO's writer, and O_CLOEXEC keeps the descriptor out of child processes.
    d.fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (d.fd < 0) return std::unexpected(os_error(errno));
    // fstat describes the file actually opened, whatever the path names by now.
    if (::fstat(d.fd, &st) != 0) return std::unexpected(os_error(errno));
    if (!S_ISREG(st.st_mode)) return FileDiff::text();  // replaced since the stat above
    // The extra byte tells a file of exactly `limit` bytes, which is shown, from a longer one.
    // With a limit of 100, a 5000-byte file yields 101 bytes and is reported as too large.
    auto bytes = read_at_most(d.fd, limit + 1);
    if (!bytes) return std::unexpected(std::move(bytes.error()));

    // Looked at before the size, so a large file with a zero byte in its first 8000 bytes is
    // reported as binary rather than too large.
    const std::string_view window(bytes->data(), std::min(bytes->size(), kBinaryWindow));
    if (window.find('\0') != std::string_view::npos) return FileDiff::binary();
    if (bytes->size() > limit) return FileDiff::too_large();
    return synthesize_untracked_diff(*bytes);
}

namespace {

// Shared by the tree and the text form so that both carry the same keys in the same order.
// working_file_diff_text writes these keys itself and has to be changed along with this.
template <class W>
void write_working_diff(W& w, const WorkingDiff& diff) {
    w.begin_object();
    w.key("diff");
    write_file_diff(w, diff.diff);
    w.key("fingerprint");
    w.string(diff.fingerprint);
    w.key("linesSelectable");
    w.boolean(diff.lines_selectable);
    w.end_object();
}

}  // namespace

void to_json(Json& out, const WorkingDiff& diff) {
    out = json_value_of([&](auto& w) { write_working_diff(w, diff); });
}

std::string working_diff_text(const WorkingDiff& diff) {
    JsonTextWriter w;
    // In compact JSON the three keys, the punctuation, the fingerprint's quotes and "false" take
    // 50 bytes, which the 64 covers.
    w.reserve(file_diff_text_size(diff.diff) + diff.fingerprint.size() + 64);
    write_working_diff(w, diff);
    return w.take();
}

// Paths are checked before git or the disk is touched. An untracked file returns early with an
// empty fingerprint and lines_selectable false, since there is no git output to select lines from.
std::expected<WorkingDiff, AppError> working_file_diff(std::string_view repo, std::string_view file,
                                                       std::optional<std::string_view> old_file,
                                                       DiffSide side, bool untracked, bool full) {
    if (auto ok = check_repository_path(repo); !ok) return std::unexpected(ok.error());
    if (auto ok = check_path_argument(file); !ok) return std::unexpected(ok.error());
    if (old_file) {
        if (auto ok = check_path_argument(*old_file); !ok) return std::unexpected(ok.error());
    }
    const auto limit = full ? kFullDiffLimit : kDiffLimit;

    WorkingDiff result;
    if (untracked) {
        auto diff = read_untracked_diff(repo, file, limit);
        if (!diff) return std::unexpected(map_git_error(std::move(diff.error())));
        result.diff = std::move(*diff);
        return result;
    }
    auto read = read_working_diff(repo, side, file, old_file, limit);
    if (!read) return std::unexpected(map_git_error(std::move(read.error())));
    result.diff = std::move(read->diff);
    if (read->text) {
        // Taken over complete output only, so the limit the diff was read under does not influence
        // it.
        result.fingerprint = text_fingerprint(*read->text);
        result.lines_selectable =
            result.diff.kind == FileDiff::Kind::Text && lines_selectable(*read->text);
    }
    return result;
}

// Tracked files skip the FileDiff: git's text is converted straight into the writer. Untracked
// files have no git text to convert and go through working_file_diff.
std::expected<std::string, AppError> working_file_diff_text(
    std::string_view repo, std::string_view file, std::optional<std::string_view> old_file,
    DiffSide side, bool untracked, bool full) {
    if (auto ok = check_repository_path(repo); !ok) return std::unexpected(ok.error());
    if (auto ok = check_path_argument(file); !ok) return std::unexpected(ok.error());
    if (old_file) {
        if (auto ok = check_path_argument(*old_file); !ok) return std::unexpected(ok.error());
    }
    if (untracked) {
        auto diff = working_file_diff(repo, file, old_file, side, true, full);
        if (!diff) return std::unexpected(std::move(diff.error()));
        return working_diff_text(*diff);
    }
    auto out = run_working_diff(repo, side, file, old_file, full ? kFullDiffLimit : kDiffLimit);
    if (!out) return std::unexpected(map_git_error(std::move(out.error())));
    if (out->too_large) return working_diff_text(WorkingDiff{FileDiff::too_large(), {}, false});
    // Only git's exact output, valid UTF-8, is fingerprinted and offered for line staging.
    const bool exact = is_valid_utf8(out->bytes);
    const std::string decoded = exact ? std::string() : decode_utf8_lossy(out->bytes);
    // A view into either `out->bytes` or `decoded`, which spares a copy in the usual case; both
    // must stay alive and unchanged until the writing is done.
    const std::string_view text = exact ? std::string_view(out->bytes) : decoded;
    const std::string fingerprint = exact ? text_fingerprint(out->bytes) : std::string();
    JsonTextWriter w;
    // A line's keys, kind and numbers take at most 80 bytes besides its content.
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    // Two lines ending in newlines count as 3, which reserves 240 bytes beyond the text. The 128
    // is for the outer keys and punctuation.
    w.reserve(text.size() + lines * 80 + fingerprint.size() + 128);
    w.begin_object();
    w.key("diff");
    // The kind is known only once the whole diff has been written, so linesSelectable has to come
    // after it.
    const auto kind = write_unified_diff(w, text);
    w.key("fingerprint");
    w.string(fingerprint);
    w.key("linesSelectable");
    w.boolean(exact && kind == FileDiff::Kind::Text && lines_selectable(out->bytes));
    w.end_object();
    return w.take();
}

// Stage adds the patch to the index, Unstage takes it back out of the index, and Discard takes it
// out of the working tree. The patch travels on standard input, which the final "-" selects. git
// apply is all or nothing by default: if one hunk does not fit, none is applied.
std::expected<void, GitError> apply_patch_to_index(std::string_view repo, std::string_view patch,
                                                   ApplyAction action) {
    GitArgs args{"apply", "--whitespace=nowarn"};
    switch (action) {
        case ApplyAction::Stage:
            args.emplace_back("--cached");
            break;
        case ApplyAction::Unstage:
            args.emplace_back("--cached");
            args.emplace_back("--reverse");
            break;
        case ApplyAction::Discard:
            args.emplace_back("--reverse");
            break;
    }
    args.emplace_back("-");
    auto run = run_git_with_input(repo, args, patch);
    if (!run) return std::unexpected(std::move(run.error()));
    // git did run but refused the patch; the check above covers a run that gave no result at all.
    if (!run->success) return std::unexpected(classify_repository_error(run->output));
    return {};
}

std::expected<void, AppError> apply_line_selection(std::string_view repo, std::string_view file,
                                                   ApplyAction action,
                                                   const LineSelection& selection,
                                                   std::string_view fingerprint) {
    if (auto ok = check_repository_path(repo); !ok) return std::unexpected(ok.error());
    if (auto ok = check_path_argument(file); !ok) return std::unexpected(ok.error());
    // The diff must be the one the lines were picked from: Unstage works on index against HEAD,
    // while Stage and Discard both work on working tree against index.
    const auto side = action == ApplyAction::Unstage ? DiffSide::Staged : DiffSide::Unstaged;
    auto read = read_working_diff(repo, side, file, std::nullopt, kFullDiffLimit);
    if (!read) return std::unexpected(map_git_error(std::move(read.error())));
    // Missing text, from a diff that is too large or not UTF-8, counts as stale too, because no
    // fingerprint can be compared.
    if (!read->text || text_fingerprint(*read->text) != fingerprint)
        return std::unexpected(ErrorCode::StaleDiff);
    if (!lines_selectable(*read->text)) return std::unexpected(ErrorCode::EmptySelection);
    // Built from the very text whose fingerprint just matched, so the selection refers to the same
    // lines the caller saw.
    auto patch = build_partial_patch(*read->text, selection, action);
    if (!patch) return std::unexpected(ErrorCode::EmptySelection);
    if (auto applied = apply_patch_to_index(repo, *patch, action); !applied)
        return std::unexpected(map_git_error(std::move(applied.error())));
    return {};
}

}  // namespace wrenlock
