/*
 * Works out who the local user is. resolve_local_identity tries three sources in order: the
 * identity library's stored key; then a "peer-id" file in the data directory, which is created
 * with a new id when it is missing or blank; then a hash of the login and host names. Each source
 * yields a LocalIdentity with a "u_" user id, a display name, initials and a 64-bit FNV-1a hash.
 * When no better name is known, the display name is built from the login name.
 */
#include "actions/local_identity.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "doc/data_dir.h"
#include "doc/new_id.h"
#include "orvo_identity/unix_store.h"
#include "orvo_ui/initials.h"

#include <orvo_base/hex.h>

namespace chat {

namespace {

// Nothing only when the variable is unset; a variable that is set but empty gives "".
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// Removes Unicode white space at both ends (bytes that are not UTF-8 count as text).
std::string trim_white_space(std::string_view text) {
    size_t begin = text.size();
    size_t end = 0;
    for (size_t pos = 0; pos < text.size();) {
        const char* at = text.data() + pos;
        size_t length = 1;
        bool space = false;
        gunichar c = g_utf8_get_char_validated(at, static_cast<gssize>(text.size() - pos));
        if (c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2)) {
            length = static_cast<size_t>(g_utf8_next_char(at) - at);
            space = g_unichar_isspace(c) != 0;
        }
        if (!space) {
            begin = std::min(begin, pos);
            end = pos + length;
        }
        pos += length;
    }
    return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

// A first character that is not valid UTF-8 leaves the text unchanged. The 6-byte buffer fits the
// most that g_unichar_to_utf8 writes. For example, "bot" becomes "Bot".
std::string upper_case_first_character(std::string_view part) {
    gunichar c = g_utf8_get_char_validated(part.data(), static_cast<gssize>(part.size()));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return std::string(part);
    size_t length = static_cast<size_t>(g_utf8_next_char(part.data()) - part.data());
    char upper[6];
    int written = g_unichar_to_utf8(g_unichar_toupper(c), upper);
    return std::string(upper, static_cast<size_t>(written)) + std::string(part.substr(length));
}

// Always 16 lowercase hex digits, zero padded, e.g. 255 gives "00000000000000ff".
std::string hex16(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string initials_for(const std::string& display_name) {
    std::string initials = orvo_ui::initials_for_name(display_name);
    // A name that yields no initials falls back to "Y".
    return initials.empty() ? "Y" : initials;
}

// Here the hash comes from the user id text, and the display name always comes from the
// environment.
LocalIdentity identity_with_id(std::string user_id) {
    LocalIdentity identity;
    identity.hash = fnv1a_64(user_id);
    identity.user_id = std::move(user_id);
    identity.display_name = display_name_from_environment();
    identity.initials = initials_for(identity.display_name);
    return identity;
}

// The user id is "u_" followed by the hex of the key's first 8 bytes. The hash, unlike the other
// sources, covers every byte of the public key. A blank stored name falls back to the environment.
std::optional<LocalIdentity> from_identity_library() {
    auto loaded = orvo_identity::unix::load();
    if (!loaded) return std::nullopt;
    const auto& key = loaded->public_key;
    std::string user_id = "u_";
    orvo_base::append_hex(user_id, std::span(key).first(8));
    LocalIdentity identity;
    identity.user_id = std::move(user_id);
    identity.display_name = trim_white_space(loaded->name);
    if (identity.display_name.empty()) identity.display_name = display_name_from_environment();
    identity.initials = initials_for(identity.display_name);
    identity.hash = fnv1a_64(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
    return identity;
}

bool write_peer_id(const std::filesystem::path& dir, const std::filesystem::path& file, const std::string& id) {
    std::error_code error;
    if (!dir.empty()) {
        std::filesystem::create_directories(dir, error);
        if (error || !std::filesystem::is_directory(dir, error)) return false;
    }
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::string text = id + "\n";
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temporary.c_str(), file.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

// An unreadable or blank file gets a new id. If that id cannot be written, this gives nothing and
// resolution moves on to login and host, so the new id is not kept.
std::optional<LocalIdentity> from_peer_id_file() {
    std::optional<std::filesystem::path> dir = data_dir();
    if (!dir) return std::nullopt;
    std::filesystem::path file = *dir / "peer-id";
    std::ifstream in(file, std::ios::binary);
    if (in) {
        std::stringstream text;
        text << in.rdbuf();
        std::string stored = trim_white_space(text.str());
        if (!stored.empty()) return identity_with_id(std::move(stored));
    }
    std::string made = new_id("u_");
    if (!write_peer_id(*dir, file, made)) return std::nullopt;
    return identity_with_id(std::move(made));
}

// Uses HOSTNAME when it is set and non-empty, else the trimmed /etc/hostname, else an empty
// string.
std::string host_name() {
    std::optional<std::string> host = env("HOSTNAME");
    if (host && !host->empty()) return *host;
    std::ifstream in("/etc/hostname", std::ios::binary);
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    return trim_white_space(text.str());
}

LocalIdentity from_login_and_host() {
    // USER is preferred over USERNAME.
    std::string user = env("USER").value_or(env("USERNAME").value_or(""));
    std::string handle = user + "@" + host_name();
    // A handle of just "@" means both the login and the host are empty, so a fresh id is made on
    // each call. Otherwise the same login and host always give the same id.
    if (handle == "@") return identity_with_id(new_id("u_"));
    return identity_with_id("u_" + hex16(fnv1a_64(handle)));
}

}  // namespace

// The 64-bit FNV-1a offset basis and prime; an empty input returns the offset basis.
uint64_t fnv1a_64(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Splits the trimmed login at '.', '_', '-' and ' ', capitalizes the first character of each
// non-empty part, and joins the parts with single spaces. For example, "build-bot" gives "Build
// Bot", and "__" or an empty login gives "You".
std::string display_name_from_environment() {
    std::string login = trim_white_space(env("USER").value_or(env("USERNAME").value_or("")));
    std::string name;
    size_t start = 0;
    // Letting pos reach login.size() closes the last part, which has no separator after it.
    for (size_t pos = 0; pos <= login.size(); ++pos) {
        if (pos < login.size() && login[pos] != '.' && login[pos] != '_' && login[pos] != '-' && login[pos] != ' ')
            continue;
        if (pos > start) {
            if (!name.empty()) name += ' ';
            name += upper_case_first_character(std::string_view(login).substr(start, pos - start));
        }
        start = pos + 1;
    }
    return name.empty() ? "You" : name;
}

// Sources are tried in this order; the last one always yields an identity.
LocalIdentity resolve_local_identity() {
    if (auto identity = from_identity_library()) return *identity;
    if (auto identity = from_peer_id_file()) return *identity;
    return from_login_and_host();
}

}
