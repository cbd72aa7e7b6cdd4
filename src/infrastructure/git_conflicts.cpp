/*
 * Reads the state of a conflicted file from the index and the working tree, and resolves it either
 * by taking one side or by writing a text built from the caller's choices.
 * write_conflict_resolution reads the file again, compares its fingerprint with the one the caller
 * worked from, builds the new text and passes it to stage_resolved_file. That function replaces
 * the file and then runs git add, in this order because the add is what marks the conflict as
 * resolved. A file that no longer matches what the caller saw gives StaleDiff, before anything is
 * written.
 */
#include "infrastructure/git_conflicts.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <random>

#include "core/fingerprint.hpp"
#include "core/subprocess.hpp"
#include "core/text.hpp"
#include "domain/arguments.hpp"
#include "infrastructure/git_cli.hpp"

namespace wrenlock {

namespace {

constexpr const char* kThroughSymlink = "ce fichier passe par un lien symbolique";

GitError os_error(int error_number) {
    return GitError::message(system_error_text(error_number));
}

// Owns one file descriptor and closes it on destruction. A negative value, as from a failed open,
// is held but not closed. Copying is deleted because two owners would close the same number twice,
// and by then it might belong to another open file.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Leaves -1 behind, so the destructor does nothing and closing becomes the caller's job.
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// Reads at most `cap` bytes; the error is errno.
std::expected<std::string, int> read_capped(int fd, std::size_t cap) {
    std::string bytes;
    // The whole cap is allocated up front and shrunk to what was read. Since read may return less
    // than asked, the loop goes on until the cap or the end of the file.
    bytes.resize(cap);
    std::size_t used = 0;
    while (used < cap) {
        const auto n = ::read(fd, bytes.data() + used, cap - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return bytes;
}

std::expected<void, int> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may accept only part of the data: if it takes 4 of 10 bytes, the remaining 6 go
        // round again.
        const auto n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The temporary file shares the target's directory because rename cannot move a file across file
// systems. "/r/a.txt" gives "/r/.a.txt.wrenlock-" followed by process id, counter and random
// number. The counter is atomic and the generator belongs to one thread, so concurrent calls do
// not disturb each other.
std::string temporary_sibling(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    const auto slash = target.rfind('/');
    const auto dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const auto name = slash == std::string::npos ? target : target.substr(slash + 1);
    return fmt::format("{}.{}.wrenlock-{}-{}-{:x}", dir, name, ::getpid(), counter++, random());
}

// A crash or a full disk mid-write must leave either the old file or the new one, never a
// truncated one: write a sibling, sync it, then rename it over the file.
std::expected<void, GitError> replace_file_content(const std::string& target,
                                                   std::string_view text) {
    // Stays empty when the target does not exist or is not a regular file; the new file then keeps
    // the mode it was created with.
    std::optional<mode_t> mode;
    {
        // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps the open from
        // waiting on a FIFO.
        Descriptor existing(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (existing.get() < 0) {
            if (errno == ELOOP) return std::unexpected(GitError::message(kThroughSymlink));
            // A missing file is no error: the rename below creates it.
            if (errno != ENOENT) return std::unexpected(os_error(errno));
        } else {
            struct stat st {};
            if (::fstat(existing.get(), &st) != 0) return std::unexpected(os_error(errno));
            if (S_ISDIR(st.st_mode)) return std::unexpected(os_error(EISDIR));
            // The mask drops the file type and keeps the permission and special bits: 0100755
            // becomes 0755.
            if (S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
        }
    }

    std::string temporary;
    int fd = -1;
    // O_EXCL refuses a name that is already taken, and the loop then tries another one. Any other
    // error ends it at once; sixteen taken names in a row are reported as EEXIST.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = temporary_sibling(target);
        // A new file gets the usual 0666 less the umask.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return std::unexpected(os_error(errno));
    }
    if (fd < 0) return std::unexpected(os_error(EEXIST));
    Descriptor out(fd);

    // The error number arrives by value, so the close and unlink in here cannot overwrite it
    // through errno.
    auto fail = [&](int error_number) -> std::expected<void, GitError> {
        ::close(out.release());
        ::unlink(temporary.c_str());
        return std::unexpected(os_error(error_number));
    };
    // Unlike the mode given to open, fchmod is not reduced by the umask. Doing it before the
    // rename means the file never appears under its real name with other permissions.
    if (mode && ::fchmod(out.get(), *mode) != 0) return fail(errno);
    if (auto written = write_all(out.get(), text); !written) return fail(written.error());
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (::fsync(out.get()) != 0) return fail(errno);
    // Ownership is released before the result is known, so the destructor does not close the
    // descriptor again even when close reports an error.
    if (::close(out.release()) != 0) {
        const int error_number = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(os_error(error_number));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // Saved first because unlink may change errno. The old file is still untouched at this
        // point.
        const int error_number = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(os_error(error_number));
    }
    return {};
}

bool contains_stage(const std::vector<std::uint8_t>& stages, std::uint8_t stage) {
    for (auto s : stages)
        if (s == stage) return true;
    return false;
}

}  // namespace

// "ls-files -u" lists unmerged entries only, so an empty result means the index holds no conflict
// for this path.
std::expected<std::vector<std::uint8_t>, GitError> list_unmerged_stages(std::string_view repository,
                                                                        std::string_view file) {
    auto out = run_git(repository,
                       {"--literal-pathspecs", "ls-files", "-u", "-z", "--", std::string(file)});
    if (!out) return std::unexpected(out.error());
    return parse_unmerged_entries(*out);
}

// Tests each step below the repository: for "/r" and "a/b.c" these are "/r/a" and "/r/a/b.c". The
// repository path itself may contain links. A step that does not exist is accepted, so the caller
// can still create or miss the file.
std::expected<std::string, GitError> join_without_symlinks(std::string_view repository,
                                                           std::string_view file) {
    std::string joined(repository);
    std::size_t start = 0;
    while (true) {
        auto end = file.find('/', start);
        const bool last = end == std::string_view::npos;
        if (last) end = file.size();
        if (!joined.empty() && !joined.ends_with('/')) joined += '/';
        joined += file.substr(start, end - start);
        struct stat st {};
        if (::lstat(joined.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return std::unexpected(GitError::message(kThroughSymlink));
        if (last) break;
        start = end + 1;
    }
    return joined;
}

std::expected<ConflictFileState, GitError> read_conflict_entries(std::string_view repository,
                                                                 std::string_view file) {
    auto stages = list_unmerged_stages(repository, file);
    if (!stages) return std::unexpected(stages.error());
    ConflictFileState state;
    // In git's index, stage 2 is our side and stage 3 is theirs; a missing stage means that side
    // has no version of the file.
    state.has_ours = contains_stage(*stages, 2);
    state.has_theirs = contains_stage(*stages, 3);

    auto joined = join_without_symlinks(repository, file);
    // From here on, a state returned without text means there is no working-tree content to offer,
    // while the two side flags remain usable. Only a failing read is reported as an error.
    if (!joined) return state;
    // Non-blocking and regular files only: a FIFO put in the file's place must not hang the read.
    Descriptor fd(::open(joined->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return state;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return state;
    // The extra byte tells a file of exactly the limit, which is accepted, from a longer one,
    // which would otherwise look complete after being cut.
    auto bytes = read_capped(fd.get(), kConflictFileLimit + 1);
    if (!bytes) return std::unexpected(os_error(bytes.error()));
    if (bytes->size() > kConflictFileLimit || contains_nul(*bytes) || !is_valid_utf8(*bytes))
        return state;
    state.text = std::move(*bytes);
    return state;
}

std::expected<void, AppError> take_conflict_side(std::string_view repository, std::string_view file,
                                                 ConflictSide side) {
    auto stages = list_unmerged_stages(repository, file);
    if (!stages) return std::unexpected(map_git_error(stages.error()));
    // Resolved in between or never conflicted: removing it would delete a tracked file.
    if (stages->empty()) return std::unexpected(AppError(ErrorCode::StaleDiff));

    const std::string path(file);
    const std::uint8_t wanted = side == ConflictSide::Ours ? 2 : 3;
    // checkout only writes the chosen side into the working tree; the following add clears the
    // conflict stages. If the add fails, the file already holds that side but git still sees a
    // conflict.
    if (contains_stage(*stages, wanted)) {
        const char* flag = side == ConflictSide::Ours ? "--ours" : "--theirs";
        if (auto r = run_git(repository, {"--literal-pathspecs", "checkout", flag, "--", path}); !r)
            return std::unexpected(map_git_error(r.error()));
        if (auto r = run_git(repository, {"--literal-pathspecs", "add", "--", path}); !r)
            return std::unexpected(map_git_error(r.error()));
        return {};
    }
    // That side deleted the file: resolve the conflict as the deletion.
    if (auto r = run_git(repository, {"--literal-pathspecs", "rm", "-q", "-f", "--", path}); !r)
        return std::unexpected(map_git_error(r.error()));
    return {};
}

std::expected<void, GitError> stage_resolved_file(std::string_view repository,
                                                  std::string_view file, std::string_view text) {
    auto joined = join_without_symlinks(repository, file);
    if (!joined) return std::unexpected(joined.error());
    // When the replacement fails, git add is not run and the conflict stays open. When the add
    // fails, the new text is already in the working tree.
    if (auto written = replace_file_content(*joined, text); !written) return written;
    auto added = run_git(repository, {"--literal-pathspecs", "add", "--", std::string(file)});
    if (!added) return std::unexpected(added.error());
    return {};
}

std::expected<void, AppError> write_conflict_resolution(std::string_view path,
                                                        std::string_view file,
                                                        std::span<const ConflictChoice> choices,
                                                        std::string_view fingerprint) {
    if (auto ok = check_path_argument(file); !ok) return ok;
    if (auto ok = check_repository_path(path); !ok) return ok;
    auto state = read_conflict_entries(path, file);
    if (!state) return std::unexpected(map_git_error(state.error()));
    if (!state->text) return std::unexpected(AppError(ErrorCode::StaleDiff));
    // The choices refer to the conflicts of the text the caller saw. On a file edited since then
    // they could land on other conflicts and overwrite the edit.
    if (text_fingerprint(*state->text) != fingerprint)
        return std::unexpected(AppError(ErrorCode::StaleDiff));
    auto segments = parse_conflict_file(*state->text);
    if (!segments) return std::unexpected(AppError(ErrorCode::StaleDiff));
    auto resolved = build_resolved_text(*segments, choices);
    if (!resolved) return std::unexpected(AppError(ErrorCode::StaleDiff));
    if (auto staged = stage_resolved_file(path, file, *resolved); !staged)
        return std::unexpected(map_git_error(staged.error()));
    return {};
}

}  // namespace wrenlock
