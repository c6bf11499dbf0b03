/*
 * POSIX helpers that the store's reads and durable writes are built on. Each opened descriptor is
 * wrapped in FileDescriptor, so early returns close it. Store files are opened through
 * open_regular_file, which refuses links and anything that is not a regular file. Durable
 * replacement runs write_synced_file, rename_file and sync_directory in that order.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvo_ui::persist::detail {

std::string errno_text(std::string_view what, const std::filesystem::path& path) {
    // errno is saved first, because building the string can allocate and change errno before
    // strerror reads it.
    int saved = errno;
    std::string text(what);
    text += ' ';
    text += path.string();
    text += ": ";
    text += std::strerror(saved);
    return text;
}

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

}  // namespace

Result<int> open_regular_file(const std::filesystem::path& path, int flags, mode_t mode) {
    using R = Result<int>;
    // O_NONBLOCK keeps a FIFO from waiting for a writer. O_NOFOLLOW makes a link in the last
    // component fail with ELOOP instead of being opened.
    FileDescriptor fd(::open(path.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.get() < 0) {
        // ELOOP: a symbolic link; ENXIO: a FIFO without a reader, or a device that is not there.
        if (errno == ELOOP || errno == ENXIO) return R::failure("not a regular file: " + path.string());
        return R::failure(errno_text("cannot open", path));
    }
    struct stat info {};
    // The type is checked on the opened descriptor, so it describes what was actually opened, even
    // if the path changed in between.
    if (::fstat(fd.get(), &info) != 0) return R::failure(errno_text("cannot inspect", path));
    if (!S_ISREG(info.st_mode)) return R::failure("not a regular file: " + path.string());
    // Non-blocking mode is needed only for opening; clearing it gives ordinary blocking reads and
    // writes.
    int status_flags = ::fcntl(fd.get(), F_GETFL);
    if (status_flags < 0 || ::fcntl(fd.get(), F_SETFL, status_flags & ~O_NONBLOCK) != 0)
        return R::failure(errno_text("cannot set up", path));
    return R(fd.release());
}

Result<std::optional<Bytes>> read_file_if_exists(const std::filesystem::path& path, Links links) {
    using R = Result<std::optional<Bytes>>;
    std::filesystem::path opened = path;
    if (links == Links::Follow) {
        std::error_code error;
        // A link the person named is resolved to its target first, so the O_NOFOLLOW open below
        // still applies. A missing target, including a broken link, counts as no file.
        std::filesystem::path target = std::filesystem::canonical(path, error);
        if (error) {
            if (error == std::errc::no_such_file_or_directory) return R(std::optional<Bytes>{});
            return R::failure("cannot open " + path.string() + ": " + error.message());
        }
        opened = target;
    }
    auto regular = open_regular_file(opened, O_RDONLY);
    if (!regular) {
        // lstat tells a vanished file, which counts as no file, from one that exists but was
        // refused, such as a link or a FIFO, which stays a failure.
        if (!entry_exists(opened)) return R(std::optional<Bytes>{});
        return R::failure(regular.error());
    }
    FileDescriptor fd(regular.value());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return R::failure(errno_text("cannot inspect", path));
    Bytes bytes;
    // The size is only a capacity hint. Reading runs to end of file, so bytes added in the
    // meantime are read too.
    bytes.reserve(static_cast<size_t>(info.st_size));
    uint8_t buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return R::failure(errno_text("cannot read", path));
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return R(std::optional<Bytes>(std::move(bytes)));
}

bool entry_exists(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

Status write_all(int fd, std::span<const uint8_t> bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::failure(errno_text("cannot write", path));
        }
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return Status::ok();
}

Status sync_file(int fd, const std::filesystem::path& path) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return Status::failure(errno_text("cannot fsync", path));
    }
    return Status::ok();
}

Status sync_data(int fd, const std::filesystem::path& path) {
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR) return Status::failure(errno_text("cannot fdatasync", path));
    }
    return Status::ok();
}

void reserve_blocks(int fd, uint64_t end) {
    // Only EINTR is retried. With FALLOC_FL_KEEP_SIZE, the reserved blocks lie past the file's end
    // until appends reach them.
    while (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(end)) != 0 && errno == EINTR) {
    }
}

// Fsyncing the folder makes a created or renamed entry in it durable, not only the contents of the
// files.
Status sync_directory(const std::filesystem::path& dir) {
    FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return Status::failure(errno_text("cannot open folder", dir));
    return sync_file(fd.get(), dir);
}

Status write_synced_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    auto regular = open_regular_file(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (!regular) return Status::failure(regular.error());
    FileDescriptor fd(regular.value());
    if (Status st = write_all(fd.get(), bytes, path); !st) return st;
    if (Status st = sync_file(fd.get(), path); !st) return st;
    // close is checked because it can report a write error. release stops the destructor from
    // closing the descriptor a second time.
    if (::close(fd.release()) != 0) return Status::failure(errno_text("cannot close", path));
    return Status::ok();
}

Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return Status::failure(errno_text("cannot rename to " + to.string() + ":", from));
    return Status::ok();
}

Status write_file_durably(const std::filesystem::path& target, std::span<const uint8_t> bytes) {
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    // A crash before the rename leaves the old target whole. Because the .tmp name is fixed, a
    // leftover from an earlier crash is truncated and reused.
    if (Status st = write_synced_file(temporary, bytes); !st) return st;
    if (Status st = rename_file(temporary, target); !st) return st;
    // Without this sync the rename itself could be lost in a crash. An empty parent means the
    // current folder.
    return sync_directory(target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path());
}

Status make_directory(const std::filesystem::path& dir) {
    std::error_code error;
    if (dir.has_parent_path()) {
        std::filesystem::create_directories(dir.parent_path(), error);
        if (error) return Status::failure("cannot make folder " + dir.parent_path().string() + ": " + error.message());
    }
    if (::mkdir(dir.c_str(), 0700) == 0) {
        // The parent is synced only when the folder was newly made, so its new entry survives a
        // crash.
        if (Status st = sync_directory(dir.has_parent_path() ? dir.parent_path() : "."); !st) return st;
    } else if (errno != EEXIST) {
        return Status::failure(errno_text("cannot make folder", dir));
    }
    struct stat info {};
    // EEXIST also covers a file with that name; stat, which follows links, then requires a folder.
    if (::stat(dir.c_str(), &info) != 0) return Status::failure(errno_text("cannot inspect", dir));
    if (!S_ISDIR(info.st_mode)) return Status::failure("not a folder: " + dir.string());
    return Status::ok();
}

}  // namespace orvo_ui::persist::detail
