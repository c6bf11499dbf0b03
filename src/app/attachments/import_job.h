#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/attachments/shareable_files.h"
#include "orvo_ui/result.h"

namespace chat {

inline constexpr std::uint64_t kMaxImportBytes = 33554432;  // 32 MiB

// A file read into the blob store and checked there.
struct ImportedFile {
    std::string name;
    std::string blob;
    std::uint64_t size = 0;
    std::uint32_t width = 0;   // 0 x 0 unless it is a picture the blob store could size
    std::uint32_t height = 0;
    bool video = false;        // by the name's extension
    bool operator==(const ImportedFile&) const = default;
};

// Reads the regular file `path` leads to (links resolved, at most 32 MiB), sizes it, stores it
// in the process-wide blob store and reads it back to check the store kept it. With `listed`,
// the file must still be the one the picker listed, and whatever was checked is what is read:
// nothing swapped in meanwhile is read. Runs off the UI thread. Fails with one of "file is unavailable", "file is not shareable or exceeds 32 MiB",
// "could not read file", "file is empty", "file exceeds 32 MiB", "shared content store refused
// the attachment", "shared byte verification failed".
orvo_ui::Result<ImportedFile> import_attachment_file(const std::filesystem::path& path,
                                                    std::optional<FileIdentity> listed = std::nullopt);

}
