#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "orvo_ui/result.h"

namespace chat {

// One file the attachment picker offers.
struct CandidateFile {
    std::filesystem::path path;
    std::string name;         // the file name as UTF-8 (invalid bytes replaced)
    std::uint64_t size = 0;   // 0 when it could not be read
    bool video = false;       // by extension
    bool operator==(const CandidateFile&) const = default;
};

inline constexpr std::size_t kMaxScannedFiles = 200;
inline constexpr std::size_t kMaxListedFiles = 60;

// The files of `directory` and of its direct subdirectories, in the order the file system
// yields them, scanning no more than 200; then sorted by lower-cased name and cut to 60.
// Symbolic links are listed as themselves. Fails with "workspace is unavailable" when the
// directory cannot be opened.
orvo_ui::Result<std::vector<CandidateFile>> list_shareable_files(const std::filesystem::path& directory);

}
