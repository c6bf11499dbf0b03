// Store files built from the input, opened as a store: the newest snapshot and log and the
// generation before them, each present or not. Opening must not crash, and what it read must
// survive a compaction and a reopening whole: the same heads, and nothing more missing.
//
// Input: one byte of flags (bit i: file i exists), three 16-bit little-endian lengths (newest
// snapshot, newest log, previous snapshot), the three files' bytes, then the previous log.
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>

#include "orvo_ui/persist.h"

namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 4> kFiles = {"snapshot.automerge", "changes.log", "snapshot.previous.automerge",
                                               "changes.previous.log"};
constexpr size_t kHeaderBytes = 1 + 3 * 2;

const fs::path& data_dir() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "orvo-store-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return fs::path(pattern);
    }();
    return dir;
}

void write_file(const fs::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes) return 0;
    const fs::path store_dir = data_dir() / "store";
    fs::remove_all(store_dir);
    fs::create_directories(store_dir);

    std::span<const uint8_t> rest(data + kHeaderBytes, size - kHeaderBytes);
    for (size_t i = 0; i < kFiles.size(); ++i) {
        size_t length = rest.size();
        if (i < 3) length = std::min<size_t>(rest.size(), data[1 + 2 * i] | size_t{data[2 + 2 * i]} << 8);
        if (data[0] & (1u << i)) write_file(store_dir / kFiles[i], rest.first(length));
        rest = rest.subspan(length);
    }

    orvo_ui::persist::Options options;
    options.give_back_freed_heap = false;
    const fs::path legacy = data_dir() / "store.automerge";
    std::vector<automerge::ChangeHash> heads;
    size_t missing = 0;
    {
        auto store = orvo_ui::persist::open_migrating("store", legacy, options);
        if (!store) return 0;
        if (const auto& damage = store->damage(); damage && !fs::exists(damage->kept_copy)) std::abort();
        heads = store->document().heads();
        missing = store->document().get_missing_deps().size();
        if (!store->compact()) return 0;
    }
    auto reopened = orvo_ui::persist::open_migrating("store", legacy, options);
    if (!reopened) std::abort();
    if (reopened->document().heads() != heads) std::abort();
    if (reopened->document().get_missing_deps().size() != missing) std::abort();
    return 0;
}
