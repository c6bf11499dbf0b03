/*
 * Reads and writes the store folder's metadata file as a map of text values. load_metadata treats
 * a missing file as empty. Any file that is not a JSON object of strings is copied aside durably,
 * the original is removed, and loading starts with no values. save_metadata serialises the whole
 * map and replaces the file durably.
 */
#include "metadata_file.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "damaged_copy.h"
#include "file_io.h"

namespace orvo_ui::persist::detail {

Result<MetadataValues> load_metadata(const std::filesystem::path& store_dir) {
    using R = Result<MetadataValues>;
    std::filesystem::path path = store_dir / kMetadataFileName;
    auto bytes = read_file_if_exists(path);
    if (!bytes) return R::failure(bytes.error());
    // A missing file gives no values, not an error.
    if (!bytes->has_value()) return R(MetadataValues{});

    MetadataValues values;
    // With exceptions off, bad JSON parses to a discarded value, and is_object() rejects it.
    nlohmann::json parsed = nlohmann::json::parse((*bytes)->begin(), (*bytes)->end(), nullptr, false);
    bool good = parsed.is_object();
    if (good) {
        for (auto& [key, value] : parsed.items()) {
            // One non-string value rejects the whole file, and any values already taken are
            // dropped.
            if (!value.is_string()) {
                good = false;
                break;
            }
            values.emplace(key, value.get<std::string>());
        }
    }
    if (good) return R(std::move(values));

    std::filesystem::path kept = damaged_copy_path(path);
    // The copy is written before the removal. If the copy fails, the original stays and the
    // failure is returned.
    if (Status st = write_file_durably(kept, **bytes); !st) return R::failure(st.error());
    std::error_code ignored;
    // A removal failure is ignored; a file left in place is found damaged again on the next load.
    std::filesystem::remove(path, ignored);
    std::fprintf(stderr, "persist: %s does not hold text values; it is kept as %s and the store starts without metadata\n",
                 path.c_str(), kept.c_str());
    return R(MetadataValues{});
}

Status save_metadata(const std::filesystem::path& store_dir, const MetadataValues& values) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : values) object[key] = value;
    // Values are ours but may hold any bytes a peer sent: replace invalid UTF-8 rather than throw.
    std::string text = object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    return write_file_durably(store_dir / kMetadataFileName,
                              std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace orvo_ui::persist::detail
