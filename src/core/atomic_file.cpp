#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/text.hpp"

namespace wrenlock {

namespace fs = std::filesystem;

namespace {

// Closes a descriptor on every path out of a function.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the error of close, which can be the first sign of a failed write.
    int close_now() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

std::string error_code_text(const std::error_code& ec) {
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
        return os_error_text(ec.value());
    return ec.message();
}

// 0 on success, else the errno of the failure; EEXIST when `to` exists.
int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS) return err;
    // The file system cannot refuse to replace: check first (the small race is accepted there).
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    if (::rename(from.c_str(), to.c_str()) == 0) return 0;
    return errno;
}

}  // namespace

std::string os_error_text(int error_number) {
    char buf[256];
    const char* description = ::strerror_r(error_number, buf, sizeof buf);
    return fmt::format("{} (os error {})", description, error_number);
}

bool FileReadError::not_found() const {
    return error_number == ENOENT;
}

std::expected<std::string, FileReadError> read_file_bytes(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(FileReadError{errno, os_error_text(errno)});
    std::string out;
    char buf[65536];
    while (true) {
        const auto n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(FileReadError{errno, os_error_text(errno)});
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::expected<std::string, FileReadError> read_text_file(const fs::path& path) {
    auto bytes = read_file_bytes(path);
    if (bytes && !is_valid_utf8(*bytes))
        return std::unexpected(FileReadError{0, "stream did not contain valid UTF-8"});
    return bytes;
}

fs::path sibling_with_extension(const fs::path& path, std::string_view extension) {
    auto out = path;
    out.replace_extension(fs::path(std::string(extension)));
    return out;
}

namespace {

std::expected<void, std::string> create_parent_folders(const fs::path& path) {
    const auto parent = path.parent_path();
    if (parent.empty()) return {};
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(error_code_text(ec));
    return {};
}

// A temporary sibling no other writer uses: the process id tells processes apart, the counter
// threads and calls; O_EXCL makes sure, and a name taken anyway (a reused id) is skipped.
std::expected<std::pair<fs::path, int>, int> create_temporary_sibling(const fs::path& path) {
    static std::atomic<std::uint64_t> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto tmp = sibling_with_extension(
            path, fmt::format("{}-{}.tmp", ::getpid(), counter.fetch_add(1)));
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::pair{tmp, fd};
        if (errno != EEXIST) return std::unexpected(errno);
    }
    return std::unexpected(EEXIST);
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const fs::path& path,
                                                       std::string_view bytes) {
    if (auto made = create_parent_folders(path); !made) return made;
    auto created = create_temporary_sibling(path);
    if (!created) return std::unexpected(os_error_text(created.error()));
    const auto& tmp = created->first;
    auto fail = [&](int error_number) -> std::expected<void, std::string> {
        ::unlink(tmp.c_str());
        return std::unexpected(os_error_text(error_number));
    };
    {
        Fd fd(created->second);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const auto n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail(errno);
            }
            done += static_cast<std::size_t>(n);
        }
        // Without this a power loss after the rename can leave an empty file under the name.
        if (::fsync(fd.get()) != 0) return fail(errno);
        if (const int err = fd.close_now(); err != 0) return fail(err);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) return std::unexpected(os_error_text(errno));
    // The rename is the commit point; flushing the folder makes it durable. A file system that
    // cannot flush a folder has still replaced the file, so that is not reported.
    const auto parent = path.parent_path();
    Fd dir(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) (void)::fsync(dir.get());
    return {};
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
}

std::expected<FileLock, std::string> lock_file_beside(const fs::path& path) {
    if (auto made = create_parent_folders(path); !made) return std::unexpected(made.error());
    const auto lock_path = sibling_with_extension(path, "lock");
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    FileLock lock(fd);
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return std::unexpected(os_error_text(errno));
    }
    return lock;
}

std::expected<fs::path, std::string> set_aside_unreadable_file(const fs::path& path) {
    const auto target = sibling_with_extension(path, "illisible.json");
    // Each round either succeeds, or first moves an earlier set-aside copy to a numbered name.
    for (int round = 0; round < 100; ++round) {
        const int err = rename_no_replace(path, target);
        if (err == 0) return target;
        if (err != EEXIST) return std::unexpected(os_error_text(err));
        bool moved = false;
        for (int n = 1; n <= 100000 && !moved; ++n) {
            const auto numbered = sibling_with_extension(path, fmt::format("illisible.{}.json", n));
            const int e = rename_no_replace(target, numbered);
            if (e == 0 || e == ENOENT)
                moved = true;  // ENOENT: someone moved it meanwhile
            else if (e != EEXIST)
                return std::unexpected(os_error_text(e));
        }
        if (!moved) return std::unexpected(os_error_text(EEXIST));
    }
    return std::unexpected(os_error_text(EEXIST));
}

}  // namespace wrenlock
