#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace chat {

// What the chat data directory is resolved from.
struct DataDirSources {
    std::optional<std::string> orvo_chat_data;  // ORVO_CHAT_DATA
    std::optional<std::string> xdg_data_home;   // XDG_DATA_HOME
    std::optional<std::string> home;            // HOME, else the account's home directory
};

// ORVO_CHAT_DATA as it stands when set (even empty); otherwise the XDG data directory
// (XDG_DATA_HOME when it is an absolute path, else the home directory's ".local/share") joined
// with "orvo-chat"; absent when there is no home directory either.
std::optional<std::filesystem::path> resolve_data_dir(const DataDirSources& sources);

// resolve_data_dir over this process's environment.
std::optional<std::filesystem::path> data_dir();

// The workspace file an earlier layout kept the document in: "workspace.automerge" in `dir`.
std::filesystem::path workspace_file(const std::filesystem::path& dir);

}
