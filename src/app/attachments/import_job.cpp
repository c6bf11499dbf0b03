/*
 * Imports a local file into the blob store for sharing. import_attachment_file resolves the path
 * and checks that it is a regular file within kMaxImportBytes; a file picked from a listing must
 * also keep the device and inode it was listed with. read_up_to reopens the file without following
 * links and checks that identity again before reading. The bytes are sniffed for an image size,
 * stored, read back and compared, and the result carries the blob reference, size, dimensions and
 * a video flag taken from the name.
 */
#include "app/attachments/import_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "app/attachments/file_kinds.h"
#include "app/attachments/lossy_utf8.h"
#include "orvo_content/blobstore.h"

namespace chat {

namespace {

using Import = orvo_ui::Result<ImportedFile>;

// Device and inode together identify a file whatever path reaches it.
FileIdentity identity_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The whole file, which must be `expected`, reading one byte past the limit so a file that
// grew is noticed.
std::optional<std::vector<std::uint8_t>> read_up_to(const std::filesystem::path& resolved, FileIdentity expected,
                                                    std::uint64_t limit) {
    // If the path was swapped for a link or a pipe since it was checked, neither follow nor
    // hang on it.
    int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || identity_of(info) != expected) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    // The buffer starts at the stat size plus one, capped at limit + 1. A 1000-byte file gets 1001
    // bytes, so an unchanged file ends with a zero-length read at got = 1000.
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), limit) + 1));
    std::size_t got = 0;
    while (true) {
        // When the buffer is full, reading stops once past the limit; otherwise it doubles, capped
        // at limit + 1, so at most one byte over the limit is ever read.
        if (got == bytes.size()) {
            if (got > limit) break;
            bytes.resize(std::min<std::size_t>(bytes.size() * 2, limit + 1));
        }
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

// The last component of the path, ignoring trailing slashes; "file" when there is none.
std::string file_name_of(const std::filesystem::path& path) {
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    std::size_t slash = text.rfind('/');
    std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
    if (last.empty() || last == "." || last == ".." || last == "/") return "file";
    return lossy_utf8(last);
}

}

orvo_ui::Result<ImportedFile> import_attachment_file(const std::filesystem::path& path,
                                                    std::optional<FileIdentity> listed) {
    std::error_code error;
    // canonical resolves links and fails for a missing path, which sets error.
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    struct stat info {};
    if (error || ::stat(resolved.c_str(), &info) != 0) return Import::failure("file is unavailable");
    // A file picked from the listing must still be the same device and inode, even if its name now
    // points elsewhere.
    if (listed && identity_of(info) != *listed) return Import::failure("file is unavailable");
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kMaxImportBytes)
        return Import::failure("file is not shareable or exceeds 32 MiB");

    // The identity from this stat is passed on, so a file swapped between the stat and the open is
    // refused.
    auto bytes = read_up_to(resolved, identity_of(info), kMaxImportBytes);
    if (!bytes) return Import::failure("could not read file");
    if (bytes->empty()) return Import::failure("file is empty");
    // More than kMaxImportBytes were read, so the file grew after the stat.
    if (bytes->size() > kMaxImportBytes) return Import::failure("file exceeds 32 MiB");

    ImportedFile file;
    file.name = file_name_of(path);
    orvo_content::ImageSize size = orvo_content::blobstore::sniff(*bytes);
    auto stored = orvo_content::blobstore::put(*bytes);
    if (!stored) return Import::failure("shared content store refused the attachment");
    // Reading the blob back confirms that the store holds exactly these bytes before the reference
    // is handed out.
    auto read_back = orvo_content::blobstore::get(stored.value());
    if (!read_back || *read_back != *bytes) return Import::failure("shared byte verification failed");

    file.blob = stored.value();
    file.size = bytes->size();
    file.width = size.width;
    file.height = size.height;
    // Video is taken from the name only, whatever size the sniff found; share_attachment_action
    // checks it before the image size.
    file.video = is_video_name(file.name);
    return file;
}

}
