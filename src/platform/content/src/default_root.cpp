#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "orvo_content/fs_blob_store.h"

namespace orvo_content {

namespace {

std::filesystem::path account_home() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may report no limit (-1), and a 16384-byte buffer is used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A failed lookup, no entry for the user or no home field gives an empty path.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return found->pw_dir;
}

}

std::filesystem::path FsBlobStore::default_root() {
    if (const char* chat_data = std::getenv("ORVO_CHAT_DATA")) return std::filesystem::path(chat_data) / "blobs";

    std::filesystem::path data_home;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, and the home directory is used instead.
    if (xdg && std::filesystem::path(xdg).is_absolute()) {
        data_home = xdg;
    } else {
        const char* home_env = std::getenv("HOME");
        // An unset or empty HOME falls back to the password database entry.
        std::filesystem::path home = home_env && *home_env ? std::filesystem::path(home_env) : account_home();
        if (home.empty()) return {};
        data_home = home / ".local" / "share";
    }
    return data_home / "orvo" / "blobs";
}

}  // namespace orvo_content
