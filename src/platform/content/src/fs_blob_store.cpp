/*
 * Implements FsBlobStore with POSIX file calls. Reading, writing and comparing files happen
 * without the mutex. The mutex guards only the in-memory account: sizes by address, total stored
 * bytes, bytes reserved by puts under way and the multiset of addresses being written. The account
 * is loaded lazily by load_account_locked on the first locked call that needs it. A put reserves
 * space and marks its address as writing under the lock, writes outside it, then settles the
 * account under the lock again. get, state and evict_unreferenced consult the writing set, so a
 * put under way is not set aside as damaged or evicted.
 */
#include "orvo_content/fs_blob_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "orvo_content/blob_address.h"

namespace orvo_content {

namespace {

constexpr const char* kDamagedFolder = "damaged";
constexpr const char* kTemporaryPrefix = ".put-";

// Owns a file descriptor and closes it on destruction. release hands the descriptor back without
// closing it, for callers that must check close's result.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Reads errno at call time, so it must run before any later failing system call overwrites errno.
std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool is_stored_file(const std::filesystem::path& path) {
    struct stat info {};
    // lstat does not follow links, so a symlink under an address counts as not stored.
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // An interrupted write is retried, and a zero-byte write counts as failure so the loop
        // cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads a regular file of at most `limit` bytes; nothing when it is anything else.
struct ReadFile {
    Bytes bytes;
    // This is the stat of the file actually read, which get uses to tell whether the path still
    // names the same file.
    struct stat info {};
};
std::optional<ReadFile> read_limited(const std::filesystem::path& path, std::uint64_t limit) {
    // O_NOFOLLOW refuses a symlink, and O_NONBLOCK keeps the open of a FIFO from blocking. fstat
    // then rejects anything that is not a regular file.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return std::nullopt;
    ReadFile file;
    if (::fstat(fd.get(), &file.info) != 0 || !S_ISREG(file.info.st_mode)) return std::nullopt;
    // The limit is checked before the buffer is sized, so an oversized file never gets an
    // allocation.
    if (static_cast<std::uint64_t>(file.info.st_size) > limit) return std::nullopt;
    file.bytes.resize(static_cast<std::size_t>(file.info.st_size));
    std::size_t got = 0;
    while (got < file.bytes.size()) {
        ssize_t n = ::read(fd.get(), file.bytes.data() + got, file.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;  // error, or the file shrank under us
        got += static_cast<std::size_t>(n);
    }
    return file;
}

// Whether the regular file at `path` holds exactly `bytes`, compared piece by piece so that
// storing the same bytes again needs no second buffer of their size.
bool file_holds(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return false;
    struct stat info {};
    // A size mismatch fails before any byte is read.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) != bytes.size())
        return false;
    // The buffer is at most 1 MiB (1 << 20). For zero bytes it is empty and the loop never runs,
    // so an empty regular file matches.
    std::vector<std::uint8_t> piece(std::min<std::size_t>(bytes.size(), 1u << 20));
    std::size_t compared = 0;
    while (compared < bytes.size()) {
        ssize_t n = ::read(fd.get(), piece.data(), std::min(piece.size(), bytes.size() - compared));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (!std::equal(piece.begin(), piece.begin() + n, bytes.begin() + static_cast<std::ptrdiff_t>(compared)))
            return false;
        compared += static_cast<std::size_t>(n);
    }
    return true;
}

bool make_private_directory(const std::filesystem::path& directory) {
    std::error_code error;
    // Parents get default permissions, and errors there are ignored because mkdir on the last
    // directory then reports the failure. Only that last directory is owner-only.
    if (directory.has_parent_path()) std::filesystem::create_directories(directory.parent_path(), error);
    if (::mkdir(directory.c_str(), 0700) == 0) return true;
    // An existing directory is accepted as it is, and its permissions are not changed.
    return errno == EEXIST && std::filesystem::is_directory(directory, error);
}

void sync_directory(const std::filesystem::path& directory) {
    FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Flushes the directory entry so the rename survives a crash. A failure to open or sync is
    // ignored.
    if (fd) ::fsync(fd.get());
}

// Writes the bytes beside their final name, flushes them and renames them into place.
std::optional<std::string> write_atomically(const std::filesystem::path& root, const std::string& address,
                                            std::span<const std::uint8_t> bytes) {
    if (!make_private_directory(root)) return system_error("cannot make the blob directory");
    // The temporary lives in the same directory as its final name, so rename replaces the target
    // in one step, including a damaged copy already there.
    std::string temporary = (root / (kTemporaryPrefix + std::string("XXXXXX"))).string();
    // mkostemp replaces the six X's with a unique suffix and creates the file readable and
    // writable by the owner only.
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) return system_error("cannot create a temporary blob file");
    // The message is built before unlink, so unlink cannot change the errno it reports.
    auto fail = [&](const char* what) {
        std::string message = system_error(what);
        ::unlink(temporary.c_str());
        return message;
    };
    if (!write_all(fd.get(), bytes)) return fail("cannot write the blob");
    if (::fsync(fd.get()) != 0) return fail("cannot flush the blob");
    // release keeps the destructor from closing the descriptor a second time after close's result
    // is checked here.
    if (::close(fd.release()) != 0) return fail("cannot close the blob");
    if (::rename(temporary.c_str(), (root / address).c_str()) != 0) return fail("cannot move the blob into place");
    sync_directory(root);
    return std::nullopt;
}

}  // namespace

FsBlobStore::FsBlobStore(std::filesystem::path root, FsBlobStoreLimits limits)
    : m_root(std::move(root)), m_limits(limits) {
    // This runs before the object can be shared with other threads, so it works without the mutex.
    remove_abandoned_puts();
}

void FsBlobStore::remove_abandoned_puts() {
    if (m_root.empty()) return;
    const auto now = std::chrono::system_clock::now();
    std::error_code error;
    // A missing or unreadable directory ends the scan quietly.
    for (std::filesystem::directory_iterator it(m_root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Only names of exactly ".put-" plus six characters, the shape mkostemp produces, are
        // candidates.
        if (name.size() != std::strlen(kTemporaryPrefix) + 6 || !name.starts_with(kTemporaryPrefix)) continue;
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // Whole seconds of the modification time are precise enough against an age of an hour.
        const auto modified = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
        if (now - modified > kAbandonedPutAge) ::unlink(it->path().c_str());
    }
}

void FsBlobStore::load_account_locked() {
    if (m_account_loaded) return;
    // The flag is set first, so an empty root or a failed scan still counts as loaded and is never
    // scanned again.
    m_account_loaded = true;
    std::error_code error;
    if (m_root.empty()) return;
    for (std::filesystem::directory_iterator it(m_root, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        auto address = normalize_blob_address(name);
        // Only names already in lower-case address form are counted. Temporaries, the damaged
        // folder and upper-case names are skipped.
        if (!address || *address != name) continue;
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        m_sizes[name] = static_cast<std::uint64_t>(info.st_size);
        m_stored_bytes += static_cast<std::uint64_t>(info.st_size);
    }
}

std::uint64_t FsBlobStore::stored_bytes() {
    std::lock_guard lock(m_mutex);
    load_account_locked();
    return m_stored_bytes;
}

std::uint64_t FsBlobStore::stored_blobs() {
    std::lock_guard lock(m_mutex);
    load_account_locked();
    return m_sizes.size();
}

ImageSize FsBlobStore::sniff(std::span<const std::uint8_t> bytes) const {
    return orvo_content::sniff(bytes, m_limits.max_image_side);
}

Result<std::string> FsBlobStore::put(std::span<const std::uint8_t> bytes) {
    // Size is checked before hashing, so an oversized blob is never hashed.
    if (bytes.size() > m_limits.max_blob_bytes)
        return Result<std::string>::failure("blob of " + std::to_string(bytes.size()) + " bytes is over the limit of " +
                                            std::to_string(m_limits.max_blob_bytes) + " bytes");
    return put_addressed(bytes, blob_address(bytes));
}

Result<std::string> FsBlobStore::put_checked(std::span<const std::uint8_t> bytes, std::string_view expected_blob) {
    auto expected = normalize_blob_address(expected_blob);
    if (!expected) return Result<std::string>::failure("not a blob address");
    if (bytes.size() > m_limits.max_blob_bytes)
        return Result<std::string>::failure("blob of " + std::to_string(bytes.size()) + " bytes is over the limit of " +
                                            std::to_string(m_limits.max_blob_bytes) + " bytes");
    // The stored name is the normalized expected address, which here equals the computed one.
    if (blob_address(bytes) != *expected) return Result<std::string>::failure("bytes do not match blob " + *expected);
    return put_addressed(bytes, *expected);
}

Result<std::string> FsBlobStore::put_addressed(std::span<const std::uint8_t> bytes, const std::string& address) {
    if (m_root.empty()) return Result<std::string>::failure("the blob store has no directory");
    std::filesystem::path path = path_of(address);

    // Identical bytes are stored once. A stored copy that differs (damaged on disk) is replaced.
    if (file_holds(path, bytes)) {
        // An identical file is kept as it is, and only the account is brought up to date.
        std::lock_guard lock(m_mutex);
        load_account_locked();
        if (!m_sizes.contains(address)) {  // written by another process since the account was read
            m_sizes[address] = bytes.size();
            m_stored_bytes += bytes.size();
        }
        return address;
    }

    {
        std::lock_guard lock(m_mutex);
        load_account_locked();
        auto existing = m_sizes.find(address);
        std::uint64_t replaced = existing == m_sizes.end() ? 0 : existing->second;
        // The blob-count limit applies only to a new address, and it counts puts under way as
        // well.
        if (existing == m_sizes.end() && m_sizes.size() + m_writing.size() >= m_limits.max_blobs)
            return Result<std::string>::failure("the blob store already holds " + std::to_string(m_limits.max_blobs) +
                                                " blobs");
        // The total counts the stored bytes minus the copy being replaced, plus every reservation
        // and the new bytes. With 100 stored, a 30-byte copy replaced, 20 reserved and 40 new,
        // after is 130. replaced is part of m_stored_bytes, so the subtraction cannot wrap.
        std::uint64_t after = m_stored_bytes - replaced + m_reserved_bytes + bytes.size();
        if (after > m_limits.max_store_bytes)
            return Result<std::string>::failure("the blob store is full: " + std::to_string(m_stored_bytes) + " of " +
                                                std::to_string(m_limits.max_store_bytes) + " bytes used");
        m_reserved_bytes += bytes.size();
        // m_writing is a multiset because two puts of the same address can run at once, and each
        // put removes only its own entry.
        m_writing.insert(address);
    }

    // The write runs without the lock, so other calls do not wait on disk I/O.
    std::optional<std::string> error = write_atomically(m_root, address, bytes);

    std::lock_guard lock(m_mutex);
    // The reservation is released whether the write succeeded or failed.
    m_reserved_bytes -= bytes.size();
    m_writing.erase(m_writing.find(address));
    if (error) return Result<std::string>::failure(*error);
    auto existing = m_sizes.find(address);
    // A replaced copy's old size is subtracted before the new size is added.
    if (existing != m_sizes.end()) m_stored_bytes -= existing->second;
    m_sizes[address] = bytes.size();
    m_stored_bytes += bytes.size();
    return address;
}

std::optional<Bytes> FsBlobStore::get(std::string_view blob) {
    auto address = normalize_blob_address(blob);
    if (!address || m_root.empty()) return std::nullopt;
    // Reading happens without the lock, and a file larger than max_blob_bytes reads as missing.
    auto stored = read_limited(path_of(*address), m_limits.max_blob_bytes);
    if (!stored) return std::nullopt;
    if (blob_address(stored->bytes) == *address) return std::move(stored->bytes);

    // Damaged on disk: set it aside, unless a put replaced it while we were reading.
    std::lock_guard lock(m_mutex);
    struct stat now {};
    // The same inode and device mean the path still names the file that was read. A put renames a
    // new file into place, which changes the inode.
    bool same_file = ::lstat(path_of(*address).c_str(), &now) == 0 && now.st_ino == stored->info.st_ino &&
                     now.st_dev == stored->info.st_dev;
    // A put under way for this address also keeps the file from being set aside.
    if (same_file && !m_writing.contains(*address)) set_damaged(*address);
    return std::nullopt;
}

void FsBlobStore::set_damaged(const std::string& address) {
    std::filesystem::path damaged = m_root / kDamagedFolder;
    // The caller holds m_mutex, which load_account_locked and the account update require.
    if (make_private_directory(damaged)) ::rename(path_of(address).c_str(), (damaged / address).c_str());
    load_account_locked();
    if (auto it = m_sizes.find(address); it != m_sizes.end()) {
        m_stored_bytes -= it->second;
        m_sizes.erase(it);
    }
}

bool FsBlobStore::has(std::string_view blob) {
    auto address = normalize_blob_address(blob);
    // This only checks that a regular file sits at the address, without the lock and without
    // reading it.
    return address && !m_root.empty() && is_stored_file(path_of(*address));
}

BlobState FsBlobStore::state(std::string_view blob) {
    auto address = normalize_blob_address(blob);
    if (!address || m_root.empty()) return BlobState::Unavailable;
    {
        std::lock_guard lock(m_mutex);
        // A put under way reports Writing even when an older copy is already on disk.
        if (m_writing.contains(*address)) return BlobState::Writing;
    }
    return is_stored_file(path_of(*address)) ? BlobState::Stored : BlobState::Unavailable;
}

EvictReport FsBlobStore::evict_unreferenced(std::span<const std::string> referenced) {
    std::unordered_set<std::string> keep;
    // Referenced texts that are not addresses are dropped, and addresses of either case match.
    for (const std::string& blob : referenced)
        if (auto address = normalize_blob_address(blob)) keep.insert(*address);

    EvictReport report;
    // The lock is held for the whole sweep, so no put can reserve or settle the account meanwhile.
    std::lock_guard lock(m_mutex);
    load_account_locked();
    // Only blobs in the account are considered, and files the account does not know of are left
    // alone.
    for (auto it = m_sizes.begin(); it != m_sizes.end();) {
        if (keep.contains(it->first) || m_writing.contains(it->first)) {
            ++it;
            continue;
        }
        // A file already gone (ENOENT) still counts as evicted, while any other unlink failure
        // keeps both the entry and its file.
        if (::unlink(path_of(it->first).c_str()) != 0 && errno != ENOENT) {
            ++it;
            continue;
        }
        report.blobs += 1;
        report.bytes += it->second;
        m_stored_bytes -= it->second;
        it = m_sizes.erase(it);
    }
    return report;
}

}  // namespace orvo_content
