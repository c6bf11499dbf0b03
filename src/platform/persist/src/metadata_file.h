#pragma once

// The store's metadata file: a JSON object of text values ("metadata.json" in the store folder),
// always replaced whole and durably.

#include <filesystem>
#include <map>
#include <string>

#include "orvo_ui/persist/result.h"

namespace orvo_ui::persist::detail {

inline constexpr const char* kMetadataFileName = "metadata.json";

using MetadataValues = std::map<std::string, std::string, std::less<>>;

// The values of the store folder's file (none when there is no file). A file that does not read
// as a JSON object of text values is kept aside as "metadata.json.damaged-..." and gives none.
Result<MetadataValues> load_metadata(const std::filesystem::path& store_dir);
Status save_metadata(const std::filesystem::path& store_dir, const MetadataValues& values);

}  // namespace orvo_ui::persist::detail
