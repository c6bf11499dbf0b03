/*
 * Takes the exclusive hold on a store folder. It opens or creates the folder's "lock" file, takes
 * a non-blocking exclusive flock on it, and writes the holder's process id into the file so that a
 * second process can name the holder in its error. The hold lasts as long as the StoreLock that
 * owns the descriptor. A move hands the descriptor over and leaves -1 behind, and closing the
 * descriptor ends the hold.
 */
#include "store_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "file_io.h"

namespace orvo_ui::persist::detail {

namespace {

// Reads at most 31 bytes from the start of the file and trims trailing newlines and spaces. The
// text is returned only if it is all digits; otherwise the result is empty, so a garbled or empty
// file adds nothing to the message.
std::string holder_pid(int fd) {
    char buffer[32] = {};
    ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (n <= 0) return {};
    std::string text(buffer, static_cast<size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text.find_first_not_of("0123456789") == std::string::npos ? text : std::string{};
}

}  // namespace

Result<StoreLock> StoreLock::acquire(const std::filesystem::path& store_dir) {
    std::filesystem::path path = store_dir / "lock";
    auto opened = open_regular_file(path, O_RDWR | O_CREAT);
    if (!opened) return Result<StoreLock>::failure(opened.error());
    int fd = opened.value();
    // EINTR is retried. Any other failure closes the descriptor, so a failed acquire keeps no
    // descriptor open.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        std::string message;
        if (errno == EWOULDBLOCK) {
            std::string pid = holder_pid(fd);
            message = "the store " + store_dir.string() + " is in use by another process" +
                      (pid.empty() ? std::string{} : " (pid " + pid + ")");
        } else {
            message = errno_text("cannot lock", path);
        }
        ::close(fd);
        return Result<StoreLock>::failure(std::move(message));
    }
    std::string pid = std::to_string(::getpid()) + "\n";
    // The file is cut to zero first so that a shorter id leaves no digits of a longer one behind.
    // If the write fails, the lock is still held.
    if (::ftruncate(fd, 0) == 0) (void)::pwrite(fd, pid.data(), pid.size(), 0);
    return StoreLock(fd);
}

StoreLock::StoreLock(StoreLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

StoreLock& StoreLock::operator=(StoreLock&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

StoreLock::~StoreLock() {
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace orvo_ui::persist::detail
