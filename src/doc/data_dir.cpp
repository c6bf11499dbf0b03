/*
 * Finds where chat data lives from environment variables, falling back to the account's password
 * entry for the home directory.
 */
#include "doc/data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace chat {

namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> account_home() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit, and 16384 bytes are used then; an entry larger than
    // the buffer makes getpwuid_r fail, which returns nothing.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
        !*found->pw_dir)
        return std::nullopt;
    return std::string(found->pw_dir);
}

}

std::optional<std::filesystem::path> resolve_data_dir(const DataDirSources& sources) {
    if (sources.orvo_chat_data) return std::filesystem::path(*sources.orvo_chat_data);
    std::filesystem::path base;
    // A relative XDG_DATA_HOME is ignored and the home fallback applies. Example: HOME /home/a
    // with no XDG_DATA_HOME gives /home/a/.local/share joined with the app directory.
    if (sources.xdg_data_home && std::filesystem::path(*sources.xdg_data_home).is_absolute()) {
        base = *sources.xdg_data_home;
    } else if (sources.home && !sources.home->empty()) {
        base = std::filesystem::path(*sources.home) / ".local" / "share";
    } else {
        return std::nullopt;
    }
    return base / "orvo-chat";
}

std::optional<std::filesystem::path> data_dir() {
    DataDirSources sources;
    sources.orvo_chat_data = environment("ORVO_CHAT_DATA");
    sources.xdg_data_home = environment("XDG_DATA_HOME");
    sources.home = environment("HOME");
    // An empty HOME counts as unset here as well.
    if (!sources.home || sources.home->empty()) sources.home = account_home();
    return resolve_data_dir(sources);
}

std::filesystem::path workspace_file(const std::filesystem::path& dir) { return dir / "workspace.automerge"; }

}
