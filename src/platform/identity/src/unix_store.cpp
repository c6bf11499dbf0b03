/*
 * Finds the identity folder from the environment, reads the key file and the optional name file,
 * and writes new ones without replacing existing files. load_from reads and checks the seed,
 * derives the public key from it and adds the name. create_in checks the name, makes the folder,
 * writes the key and then the name, and ends by loading what it wrote, so a new identity passes
 * the same checks as a loaded one.
 */
#include "orvo_identity/unix_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <orvo_base/hex.h>

#include "ed25519_seed.h"

namespace orvo_identity::unix {

namespace {

// Must be called right after the failing call, before anything else can change errno.
std::string errno_text(std::string_view what, const std::filesystem::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

std::optional<std::string> non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::string mode_text(mode_t mode) {
    char text[8];
    // Keeps only the permission bits, so a mode of 0100644 prints as 0644.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Reads a file of at most `limit` bytes through an open descriptor.
Result<std::string> read_descriptor(int fd, const std::filesystem::path& path, size_t limit) {
    std::string text;
    char buffer[512];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Result<std::string>::failure(errno_text("cannot read", path));
        }
        if (n == 0) return text;
        text.append(buffer, static_cast<size_t>(n));
        // The limit is checked after each append, so a longer file is read at most one buffer past
        // the limit before it is refused; a file of exactly `limit` bytes passes.
        if (text.size() > limit) return Result<std::string>::failure(path.string() + " is too long");
    }
}

Result<detail::Key32> read_seed(const std::filesystem::path& dir) {
    using R = Result<detail::Key32>;
    std::filesystem::path path = dir / kKeyFileName;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return R::failure("no identity in " + dir.string() + " (create one with: orvo-identity init)");
        return R::failure(errno_text("cannot open", path));
    }
    struct stat info {};
    // fstat on the open descriptor inspects the very file that is then read, not whatever the path
    // names later.
    if (::fstat(fd, &info) != 0) {
        R failure = R::failure(errno_text("cannot inspect", path));
        ::close(fd);
        return failure;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return R::failure("the key file " + path.string() + " is not a regular file");
    }
    // Any group or other bit, even execute alone, refuses the key: 0640 and 0601 both fail.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        return R::failure("the key file " + path.string() + " may be read by others (mode " + mode_text(info.st_mode) +
                          "); make it private with: chmod 600 " + path.string());
    }
    // 256 bytes leaves room for the 64 digits plus surrounding white space.
    auto text = read_descriptor(fd, path, 256);
    ::close(fd);
    if (!text) return R::failure(text.error());
    auto seed = detail::key_from_hex(text.value());
    if (!seed) return R::failure("the key file " + path.string() + " does not hold an Ed25519 key (64 hexadecimal digits)");
    return *seed;
}

std::string read_name(const std::filesystem::path& dir) {
    std::filesystem::path path = dir / kNameFileName;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing or unreadable name file, or one over 4096 bytes, gives an empty name rather than
    // an error.
    if (fd < 0) return {};
    auto text = read_descriptor(fd, path, 4096);
    ::close(fd);
    if (!text) return {};
    std::string name = std::move(text.value());
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return name;
}

Result<bool> write_new_file(const std::filesystem::path& path, std::string_view text) {
    // The temporary file is linked into place: an existing file is never replaced, and a
    // crash leaves either no file or the whole one.
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    ::unlink(temporary.c_str());
    // The unlink above removes any leftover temporary, so O_EXCL fails only when another process
    // creates the same temporary in between.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Result<bool>::failure(errno_text("cannot create", temporary));
    // A short write counts as failure too; fsync makes the bytes durable before link makes the
    // file visible.
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    std::string error = written ? std::string{} : errno_text("cannot write", temporary);
    ::close(fd);
    // link fails with EEXIST rather than replacing, which keeps create_in from overwriting a key
    // file that appeared after its access check.
    if (written && ::link(temporary.c_str(), path.c_str()) != 0) {
        error = errno == EEXIST ? path.string() + " exists already" : errno_text("cannot create", path);
        written = false;
    }
    ::unlink(temporary.c_str());
    if (!written) return Result<bool>::failure(error);
    return true;
}

}  // namespace

Result<std::filesystem::path> identity_dir() {
    using R = Result<std::filesystem::path>;
    if (auto dir = non_empty_env("ORVO_IDENTITY_DIR")) return R(std::filesystem::path(*dir));
    auto config = non_empty_env("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored and the search falls through to HOME.
    if (config && std::filesystem::path(*config).is_absolute())
        return R(std::filesystem::path(*config) / "orvo" / "identity");
    if (auto home = non_empty_env("HOME")) return R(std::filesystem::path(*home) / ".config" / "orvo" / "identity");
    return R::failure("no identity folder: none of ORVO_IDENTITY_DIR, XDG_CONFIG_HOME and HOME is set");
}

Result<Identity> load_from(const std::filesystem::path& dir) {
    auto seed = read_seed(dir);
    if (!seed) return Result<Identity>::failure(seed.error());
    Identity identity;
    identity.secret_key = seed.value();
    identity.public_key = detail::public_key_of(identity.secret_key);
    identity.name = read_name(dir);
    return identity;
}

Result<Identity> load() {
    auto dir = identity_dir();
    if (!dir) return Result<Identity>::failure(dir.error());
    return load_from(dir.value());
}

Result<Identity> create_in(const std::filesystem::path& dir, const std::optional<std::string>& name) {
    using R = Result<Identity>;
    // Checked before anything is written, so a bad name leaves no key behind.
    if (name && name->find_first_of("\n\r") != std::string::npos) return R::failure("a name is one line of text");
    std::error_code error;
    bool made = std::filesystem::create_directories(dir, error);
    if (error) return R::failure("cannot make folder " + dir.string() + ": " + error.message());
    // Only a folder made here is narrowed to 0700; an existing folder keeps its mode.
    if (made) ::chmod(dir.c_str(), 0700);
    // An early refusal before drawing random bytes; the link in write_new_file repeats the check
    // atomically.
    if (::access((dir / kKeyFileName).c_str(), F_OK) == 0)
        return R::failure("an identity exists already in " + dir.string());
    auto seed = detail::random_seed();
    if (!seed) return R::failure(seed.error());
    if (auto written = write_new_file(dir / kKeyFileName, orvo_base::to_hex(seed.value()) + "\n"); !written)
        return R::failure(written.error());
    if (name) {
        ::unlink((dir / kNameFileName).c_str());
        if (auto written = write_new_file(dir / kNameFileName, *name + "\n"); !written) return R::failure(written.error());
    }
    return load_from(dir);
}

Result<Identity> create(const std::optional<std::string>& name) {
    auto dir = identity_dir();
    if (!dir) return Result<Identity>::failure(dir.error());
    return create_in(dir.value(), name);
}

}  // namespace orvo_identity::unix
