#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "orvo_ui/result.h"

namespace chat {

// Which file a path led to when it was listed: an import checks it still leads there.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// One file the attachment picker offers.
struct CandidateFile {
    std::filesystem::path path;
    std::string name;         // the file name as UTF-8 (invalid bytes replaced)
    std::uint64_t size = 0;   // 0 when it could not be read
    bool video = false;       // by extension
    std::optional<FileIdentity> identity;  // the regular file listed (a link's target)
    bool operator==(const CandidateFile&) const = default;
};

inline constexpr std::size_t kMaxScannedFiles = 200;
inline constexpr std::size_t kMaxListedFiles = 60;

// The regular files of `directory` and of its direct subdirectories, in the order the file
// system yields them, scanning no more than 200; then sorted by lower-cased name and cut to 60.
// A symbolic link is listed, under its own name with its target's size, only when it leads to
// a regular file inside `directory`; links that lead elsewhere, pipes, sockets and devices are
// left out. Fails with "workspace is unavailable" when the directory cannot be opened.
orvo_ui::Result<std::vector<CandidateFile>> list_shareable_files(const std::filesystem::path& directory);

}
