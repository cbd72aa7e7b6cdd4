#include "infrastructure/git_history_ops.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/subprocess.hpp"
#include "core/text.hpp"
#include "domain/arguments.hpp"
#include "domain/commit_message.hpp"
#include "infrastructure/git_cli.hpp"

namespace wrenlock {

namespace fs = std::filesystem;

namespace {

// Creates or replaces the file with exactly these bytes; the error is the system's text.
std::expected<void, GitError> write_scratch_file(const fs::path& file, std::string_view bytes) {
    // O_NOFOLLOW makes the open fail when the last component is a symbolic link, so the bytes
    // never land in the link's target. The process umask narrows the 0666 mode.
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return std::unexpected(GitError::message(system_error_text(errno)));
    // A write may take fewer bytes than it was given, so each round drops what was written and
    // sends the rest. Empty input skips the loop and leaves an empty file.
    while (!bytes.empty()) {
        const auto n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // Keep the code now, since close may overwrite errno.
            const int error = errno;
            ::close(fd);
            return std::unexpected(GitError::message(system_error_text(error)));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // A file system may report a failed write only at close, so a failure here counts as a failed
    // write.
    if (::close(fd) != 0) return std::unexpected(GitError::message(system_error_text(errno)));
    return {};
}

// Splits at runs of Unicode white space and yields no empty words. The views point into `text`,
// which must outlive them. For " ab c", `start` is set at 1, the space at 3 pushes "ab", and "c"
// is pushed after the loop.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    std::optional<std::size_t> start;
    while (pos < text.size()) {
        // next_code_point moves `pos` past the character, so its first byte has to be remembered
        // to end the word before it.
        const auto at = pos;
        const bool space = is_unicode_white_space(next_code_point(text, pos));
        if (space && start) {
            words.push_back(text.substr(*start, at - *start));
            start.reset();
        } else if (!space && !start) {
            start = at;
        }
    }
    if (start) words.push_back(text.substr(*start));
    return words;
}

AppError mapped(GitError e) {
    return map_git_error(std::move(e));
}

}  // namespace

// An empty optional means git could not answer, for instance because the branch has no upstream.
// An empty set means it answered and nothing is unpushed. Callers must keep the two apart.
std::optional<std::unordered_set<ObjectId>> read_unpushed_commits(
    std::string_view path, const std::optional<ObjectId>& base) {
    GitArgs args{"rev-list", "@{upstream}..HEAD"};
    if (base) args.push_back("^" + object_id_hex(*base));
    auto out = run_git(path, args);
    if (!out) return std::nullopt;
    std::unordered_set<ObjectId> ids;
    std::string_view rest = *out;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        if (nl == std::string_view::npos) break;  // a line is ended by a line feed
        auto line = rest.substr(0, nl);
        rest.remove_prefix(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // A line that is no object id is skipped rather than failing the whole set.
        if (auto id = parse_object_id(line)) ids.insert(*id);
    }
    return ids;
}

// Checks that `from` is on the current branch, finds its first parent as the base, and reads the
// log from there. The head it returns is what callers compare with the HEAD their user saw.
std::expected<RebaseCandidates, GitError> list_rebase_candidates(std::string_view path,
                                                                 const ObjectId& from) {
    const auto from_hex = object_id_hex(from);

    auto head_out = run_git(path, {"rev-parse", "--verify", "HEAD"});
    if (!head_out) return std::unexpected(head_out.error());
    auto head = parse_object_id(trim_unicode(*head_out));
    if (!head) return std::unexpected(GitError::message("HEAD est illisible"));

    // The answer comes as the exit status, so a run that fails for another reason gives this same
    // error. A commit counts as its own ancestor, so `from` may be HEAD itself.
    if (!run_git(path, {"merge-base", "--is-ancestor", from_hex, "HEAD"}))
        return std::unexpected(GitError::message("ce commit n'est pas sur la branche courante"));

    auto parents = run_git(path, {"rev-list", "--parents", "-n", "1", from_hex});
    if (!parents) return std::unexpected(parents.error());
    RebaseCandidates result;
    result.head = *head;
    const auto words = split_words(*parents);
    // The line reads "commit parent1 parent2 ...", so the second word is the first parent. A root
    // commit gives one word, the base stays empty, and the range becomes all of HEAD's history.
    if (words.size() >= 2) result.base = parse_object_id(words[1]);
    const std::string range =
        result.base ? object_id_hex(*result.base) + "..HEAD" : std::string("HEAD");

    // Asking for one commit more than the limit shows that there are too many without reading the
    // whole history. Fields end with NUL and records with \x01 because a body may hold line feeds.
    auto log = run_git(path, {"log", "--topo-order", "--no-show-signature", "--encoding=UTF-8",
                              fmt::format("-n{}", kRebaseCandidateLimit + 1),
                              "--format=%H%x00%P%x00%an%x00%ct%x00%s%x00%b%x01", range});
    if (!log) return std::unexpected(log.error());

    std::string_view rest = *log;
    // Without a separator, `sep` is npos and substr takes all that is left, so the piece after the
    // last \x01 goes through the parser too. Pieces that yield no commit are dropped.
    while (true) {
        const auto sep = rest.find('\x01');
        if (auto c = parse_candidate_record(rest.substr(0, sep)))
            result.commits.push_back(std::move(*c));
        if (sep == std::string_view::npos) break;
        rest.remove_prefix(sep + 1);
    }
    // Fail instead of returning a cut list, which would lack the oldest commits, `from` possibly
    // among them.
    if (result.commits.size() > kRebaseCandidateLimit)
        return std::unexpected(GitError::message(fmt::format(
            "trop de commits à réécrire d'un coup : {} au maximum", kRebaseCandidateLimit)));

    // Without a usable upstream the `pushed` flags stay as the parser left them. Leaving out what
    // the base reaches loses nothing, since the range above leaves out the same commits.
    if (auto unpushed = read_unpushed_commits(path, result.base))
        for (auto& c : result.commits) c.pushed = !unpushed->contains(c.id);
    return result;
}

std::expected<void, GitError> rebase_interactively(std::string_view path,
                                                   const std::optional<ObjectId>& base,
                                                   std::span<const RebaseStep> steps) {
    auto folder = rebase_scratch_folder(path);
    if (!folder) return std::unexpected(folder.error());
    const std::string folder_text = folder->string();
    // A line feed would split an exec line of the todo into a second, arbitrary todo line.
    const bool has_exec_lines = std::any_of(steps.begin(), steps.end(), [](const RebaseStep& s) {
        return s.action == RebaseAction::Reword;
    });
    if (has_exec_lines && folder_text.find('\n') != std::string::npos)
        return std::unexpected(
            GitError::message("le chemin du dossier git contient un saut de ligne"));

    // A stopped rebase still reads its todo and message files from the scratch folder: leave
    // them alone and let that rebase be finished or given up first.
    auto in_progress = detect_operation_state(path);
    if (!in_progress) return std::unexpected(in_progress.error());
    if (*in_progress == OperationKind::Rebase)
        return std::unexpected(GitErrorKind::OperationConflict);

    // Start from an empty folder so that message files of an earlier plan cannot mix with this
    // one's.
    remove_scratch_folder(*folder);
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec) return std::unexpected(GitError::message(ec.message()));

    // The file number is the step's index, not a count of rewordings: with Reword at steps 0 and 2
    // the files are message-0 and message-2. write_rebase_todo gets the same steps and folder, so
    // its names must keep to this numbering.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].action != RebaseAction::Reword) continue;
        auto written = write_scratch_file(*folder / ("message-" + std::to_string(i)),
                                          steps[i].message.value_or(std::string()));
        if (!written) return written;
    }
    const auto todo_file = *folder / "todo";
    if (auto written = write_scratch_file(todo_file, write_rebase_todo(steps, folder_text));
        !written)
        return written;

    GitArgs args{"rebase", "-i", "--no-autosquash",
                 base ? object_id_hex(*base) : std::string("--root")};
    auto run = run_git_with_input(path, args, "",
                                  {{"GIT_SEQUENCE_EDITOR", "cp \"$REBASE_TODO_FILE\""},
                                   {"REBASE_TODO_FILE", todo_file.string()}});
    if (!run) return std::unexpected(run.error());
    // The folder stays on failure, because a rebase stopped by a conflict still needs its files.
    // remove_rebase_scratch clears it once the operation has ended.
    if (!run->success) return std::unexpected(classify_git_failure(run->output));
    remove_scratch_folder(*folder);
    return {};
}

// The steps, path and ids are checked before the listing is read, so a malformed request changes
// nothing. The base comes from the fresh listing, not from the caller.
std::expected<void, AppError> plan_interactive_rebase(std::string_view path, std::string_view from,
                                                      std::string_view head,
                                                      std::span<const RebaseStepDto> steps) {
    auto validated = validate_rebase_steps(steps);
    if (!validated) return std::unexpected(validated.error());
    if (auto ok = check_repository_path(path); !ok) return ok;
    auto from_id = parse_commit_id(from);
    if (!from_id) return std::unexpected(from_id.error());
    auto head_id = parse_commit_id(head);
    if (!head_id) return std::unexpected(head_id.error());
    if (!rebase_plan_shape_valid(*validated))
        return std::unexpected(AppError(ErrorCode::InvalidRebasePlan));

    auto listing = list_rebase_candidates(path, *from_id);
    if (!listing) return std::unexpected(mapped(listing.error()));
    if (auto ok = check_plan_against_listing(*listing, *head_id, *validated); !ok) return ok;

    if (auto done = rebase_interactively(path, listing->base, *validated); !done)
        return std::unexpected(mapped(done.error()));
    return {};
}

std::expected<void, GitError> amend_head_message(std::string_view path, std::string_view message) {
    // --allow-empty lets a commit without changes of its own be reworded. The message goes through
    // standard input, so its text is never read as an option.
    auto run = run_git_with_input(path, {"commit", "--amend", "--only", "--allow-empty", "-F", "-"},
                                  message);
    if (!run) return std::unexpected(run.error());
    if (!run->success) return std::unexpected(detect_identity_error(run->output));
    return {};
}

// Takes one of two ways: HEAD is amended directly, and an older commit is reworded by a rebase
// that replays everything after it.
std::expected<void, AppError> reword_commit_impl(std::string_view path, std::string_view commit,
                                                 std::string_view head, std::string_view subject,
                                                 std::string_view body) {
    if (auto ok = check_repository_path(path); !ok) return ok;
    auto commit_id = parse_commit_id(commit);
    if (!commit_id) return std::unexpected(commit_id.error());
    auto head_id = parse_commit_id(head);
    if (!head_id) return std::unexpected(head_id.error());
    auto message = compose_commit_message(subject, body);
    if (!message) return std::unexpected(AppError(ErrorCode::EmptyMessage));

    auto listing = list_rebase_candidates(path, *commit_id);
    if (!listing) return std::unexpected(mapped(listing.error()));
    // HEAD has moved since the caller looked, so its choice may rest on an outdated history.
    if (listing->head != *head_id) return std::unexpected(AppError(ErrorCode::StaleHistory));

    // This comes before the merge check, so a merge commit at HEAD can still be reworded; amending
    // replays nothing.
    if (listing->head == *commit_id) {
        if (auto done = amend_head_message(path, *message); !done)
            return std::unexpected(mapped(done.error()));
        return {};
    }
    // A plain rebase flattens merges, so a single one between the commit and HEAD, the commit
    // included, refuses the rewording.
    for (const auto& c : listing->commits)
        if (c.is_merge) return std::unexpected(AppError(ErrorCode::RebaseOverMerge));
    const auto steps = reword_steps(listing->commits, *commit_id, *message);
    if (auto done = rebase_interactively(path, listing->base, steps); !done)
        return std::unexpected(mapped(done.error()));
    return {};
}

}  // namespace wrenlock
