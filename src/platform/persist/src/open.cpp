#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <set>

#include "chunk_prefix.h"
#include "damaged_copy.h"
#include "file_io.h"
#include "log_scan.h"
#include "metadata_file.h"
#include "orvo_ui/heap_pages.h"
#include "orvo_ui/persist.h"
#include "store_files.h"
#include "store_lock.h"

namespace orvo_ui::persist {

namespace {

using detail::Bytes;

// What loading keeps on the heap per stored byte is some 60 to 90 in workspaces, and it passes
// through more on the way (blocks it gives back once a list or a record is complete).
constexpr size_t kHeapBytesPerStoredByte = 96;

Status check_store_name(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return Status::failure("invalid store name \"" + std::string(name) + "\"");
    return Status::ok();
}

constexpr std::string_view kDamagedCopyKey = "damaged-copy";

// What loading the store's files found.
struct Loading {
    std::filesystem::path dir;
    automerge::Document document;
    bool document_loaded = false;
    uint64_t snapshot_bytes = 0;
    // The logs' bytes, and the chunks of them that loaded.
    std::deque<Bytes> logs;
    const Bytes* newest_log = nullptr;
    std::vector<std::span<const uint8_t>> log_chunks;
    // Changes lost in damaged stretches of the newest log.
    size_t lost_changes = 0;
    // Where damaged files were moved or copied to.
    std::optional<std::filesystem::path> snapshot_copy;
    std::optional<std::filesystem::path> log_copy;
};

// Loads a snapshot onto the document; false when it is empty or does not load.
bool load_snapshot(Loading& loading, const std::filesystem::path& path, const Bytes& bytes) {
    std::string problem = "it is empty";
    if (!bytes.empty()) {
        if (!loading.document_loaded) {
            // Our own checksummed file: its older changes are rebuilt and checked when first needed.
            automerge::LoadOptions deferred;
            deferred.defer_history = true;
            heap_pages::make_resident(kHeapBytesPerStoredByte * bytes.size());
            auto loaded = automerge::Document::load(bytes, deferred);
            if (loaded) {
                loading.document = std::move(loaded.value());
                loading.document_loaded = true;
                return true;
            }
            problem = loaded.error().message;
        } else {
            automerge::Status st = loading.document.load_incremental(bytes);
            if (st) return true;
            problem = st.error().message;
        }
    }
    std::fprintf(stderr, "persist: the snapshot %s cannot be read (%s)\n", path.c_str(), problem.c_str());
    return false;
}

// Loads a log onto the document, keeping every chunk that loads.
detail::LogScan load_log(Loading& loading, Bytes bytes) {
    const Bytes& log = loading.logs.emplace_back(std::move(bytes));
    detail::LogScan scan = detail::load_log_chunks(loading.document, log);
    loading.log_chunks.insert(loading.log_chunks.end(), scan.chunks.begin(), scan.chunks.end());
    loading.document_loaded = true;
    return scan;
}

// Loads the newest log; damaged stretches are cut out of it, the whole damaged file being kept
// beside it first.
Status load_newest_log(Loading& loading, const std::filesystem::path& log_path, Bytes bytes) {
    detail::LogScan scan = load_log(loading, std::move(bytes));
    loading.newest_log = &loading.logs.back();
    if (scan.dropped_bytes == 0) return Status::ok();
    const Bytes& log = loading.logs.back();
    std::filesystem::path kept = detail::damaged_copy_path(log_path);
    if (Status st = detail::write_file_durably(kept, log); !st) return st;
    Bytes whole;
    for (std::span<const uint8_t> chunk : scan.chunks) whole.insert(whole.end(), chunk.begin(), chunk.end());
    if (Status st = detail::write_file_durably(log_path, whole); !st) return st;
    std::fprintf(stderr, "persist: %s: %s; cut out %zu bytes (the damaged file is kept as %s)\n", log_path.c_str(),
                 scan.problem.c_str(), scan.dropped_bytes, kept.c_str());
    loading.lost_changes = scan.lost_changes;
    if (scan.lost_changes > 0) loading.log_copy = kept;
    return Status::ok();
}

// The chunks of the logs that wait on changes the document lacks, each once.
std::vector<Bytes> waiting_chunks(const Loading& loading) {
    std::vector<Bytes> waiting;
    if (loading.document.get_missing_deps().empty()) return waiting;
    std::set<automerge::ChangeHash> seen;
    for (std::span<const uint8_t> chunk : loading.log_chunks) {
        auto hash = detail::change_chunk_hash(chunk);
        if (hash && (loading.document.has_change(*hash) || !seen.insert(*hash).second)) continue;
        waiting.emplace_back(chunk.begin(), chunk.end());
    }
    return waiting;
}

// The document of an earlier layout, as far as it reads, and the bytes it was read from (they
// become the first snapshot as they are). The legacy file is never changed.
struct Imported {
    automerge::Document document;
    Bytes bytes;
};

Imported import_legacy(const std::filesystem::path& legacy_file, const std::filesystem::path& dir) {
    Imported imported;
    auto bytes = detail::read_file_if_exists(legacy_file, detail::Links::Follow);
    if (!bytes) {
        std::fprintf(stderr, "persist: not importing %s: %s\n", legacy_file.c_str(), bytes.error().c_str());
        return imported;
    }
    if (!bytes->has_value() || (*bytes)->empty()) return imported;
    auto whole = automerge::Document::load(**bytes);
    if (whole.ok()) {
        imported.document = std::move(whole.value());
        imported.bytes = std::move(**bytes);
        return imported;
    }
    detail::PrefixLoad loaded = detail::load_whole_chunks(imported.document, **bytes);
    (void)imported.document.save_incremental();
    imported.bytes.assign((*bytes)->begin(), (*bytes)->begin() + static_cast<ptrdiff_t>(loaded.loaded_bytes));
    std::fprintf(stderr, "persist: %s is damaged (%s); imported %zu of its %zu bytes into %s; the file is left as it is\n",
                 legacy_file.c_str(), loaded.problem.c_str(), loaded.loaded_bytes, (*bytes)->size(), dir.c_str());
    return imported;
}

}  // namespace

Result<Store> open_migrating(std::string_view store_name, const std::filesystem::path& legacy_file,
                             const Options& options) {
    using R = Result<Store>;
    if (Status st = check_store_name(store_name); !st) return R::failure(st.error());
    std::filesystem::path dir = legacy_file.parent_path() / std::string(store_name);
    if (Status st = detail::make_directory(dir); !st) return R::failure(st.error());
    auto lock = detail::StoreLock::acquire(dir);
    if (!lock) return R::failure(lock.error());

    std::filesystem::path snapshot_path = dir / kSnapshotFileName;
    std::filesystem::path log_path = dir / kLogFileName;
    std::filesystem::path previous_snapshot_path = dir / kPreviousSnapshotFileName;
    std::filesystem::path previous_log_path = dir / kPreviousLogFileName;
    auto snapshot = detail::read_file_if_exists(snapshot_path);
    if (!snapshot) return R::failure(snapshot.error());
    auto log = detail::read_file_if_exists(log_path);
    if (!log) return R::failure(log.error());
    bool has_snapshot = snapshot->has_value();
    bool has_log = log->has_value() && !(*log)->empty();
    bool has_previous = detail::entry_exists(previous_snapshot_path) || detail::entry_exists(previous_log_path);

    Loading loading;
    Store::Files::Opened opened;
    bool snapshot_lost = false;
    if (!has_snapshot && !has_log && !has_previous) {
        Imported imported = import_legacy(legacy_file, dir);
        if (!imported.bytes.empty()) {
            if (Status st = detail::write_file_durably(snapshot_path, imported.bytes); !st) return R::failure(st.error());
            opened.snapshot_bytes = imported.bytes.size();
        }
        loading.document = std::move(imported.document);
    } else {
        bool snapshot_loaded = false;
        if (has_snapshot) {
            snapshot_loaded = load_snapshot(loading, snapshot_path, **snapshot);
            if (snapshot_loaded) {
                opened.snapshot_bytes = (*snapshot)->size();
            } else {
                // Kept aside as it is, so that a compaction neither keeps it nor writes over it.
                std::filesystem::path kept = detail::damaged_copy_path(snapshot_path);
                if (Status st = detail::rename_file(snapshot_path, kept); !st) return R::failure(st.error());
                std::fprintf(stderr, "persist: the damaged snapshot is kept as %s\n", kept.c_str());
                loading.snapshot_copy = kept;
                snapshot_lost = true;
            }
        }
        // The generation before the newest one stands in for a newest snapshot that is not
        // there, and may hold what changes of the logs wait on.
        bool previous_read = false;
        auto read_previous = [&]() -> Status {
            if (previous_read) return Status::ok();
            previous_read = true;
            auto previous_snapshot = detail::read_file_if_exists(previous_snapshot_path);
            if (!previous_snapshot) return Status::failure(previous_snapshot.error());
            auto previous_log = detail::read_file_if_exists(previous_log_path);
            if (!previous_log) return Status::failure(previous_log.error());
            if (previous_snapshot->has_value() && load_snapshot(loading, previous_snapshot_path, **previous_snapshot))
                snapshot_lost = false;
            if (previous_log->has_value()) load_log(loading, std::move(**previous_log));
            std::fprintf(stderr, "persist: %s is read with the generation before its newest snapshot\n", dir.c_str());
            return Status::ok();
        };
        if (has_previous && !snapshot_loaded) {
            if (Status st = read_previous(); !st) return R::failure(st.error());
        }
        if (has_log) {
            if (Status st = load_newest_log(loading, log_path, std::move(**log)); !st) return R::failure(st.error());
        }
        if (has_previous && !loading.document.get_missing_deps().empty()) {
            if (Status st = read_previous(); !st) return R::failure(st.error());
        }
        // What the files held is on disk already: the first flush starts after it.
        (void)loading.document.save_incremental();
        opened.snapshot_is_newest = snapshot_loaded || !has_previous;
        opened.waiting = waiting_chunks(loading);
    }

    auto metadata = detail::load_metadata(dir);
    if (!metadata) return R::failure(metadata.error());
    std::optional<DamageReport> damage;
    size_t missing = opened.waiting.empty() ? 0 : loading.document.get_missing_deps().size();
    size_t unread = opened.waiting.size() + std::max({missing, loading.lost_changes, snapshot_lost ? size_t{1} : size_t{0}});
    if (unread > 0) {
        std::optional<std::filesystem::path> kept = snapshot_lost ? loading.snapshot_copy : loading.log_copy;
        if (auto it = metadata->find(kDamagedCopyKey); !kept && it != metadata->end() && detail::entry_exists(it->second))
            kept = it->second;
        if (!kept && loading.newest_log) {
            // The file whose changes cannot be applied yet.
            std::filesystem::path copy = detail::damaged_copy_path(log_path);
            if (Status st = detail::write_file_durably(copy, *loading.newest_log); !st) return R::failure(st.error());
            kept = copy;
        }
        if (!kept) kept = loading.snapshot_copy ? loading.snapshot_copy : loading.log_copy;
        damage = DamageReport{unread, kept.value_or(std::filesystem::path{})};
    }
    // The kept copy is remembered for as long as changes are missing.
    std::optional<std::string> remembered;
    if (auto it = metadata->find(kDamagedCopyKey); it != metadata->end()) remembered = it->second;
    std::optional<std::string> wanted;
    if (damage) wanted = damage->kept_copy.string();
    if (remembered != wanted) {
        detail::MetadataValues changed = *metadata;
        if (wanted) changed[std::string(kDamagedCopyKey)] = *wanted;
        else changed.erase(std::string(kDamagedCopyKey));
        if (Status st = detail::save_metadata(dir, changed); st) *metadata = std::move(changed);
        else std::fprintf(stderr, "persist: %s\n", st.error().c_str());
    }

    bool recovered = !opened.snapshot_is_newest;
    auto files = Store::Files::open(dir, std::move(lock.value()), options, std::move(opened));
    if (!files) return R::failure(files.error());
    Store store(std::move(loading.document), std::move(files.value()), std::move(metadata.value()));
    store.m_damage = std::move(damage);
    if (options.give_back_freed_heap) heap_pages::give_back_free();
    // A store read with its previous generation gets a newest snapshot of its own again.
    if (recovered || store.m_files->compaction_due()) {
        if (Status st = store.compact(); !st) {
            std::fprintf(stderr, "persist: compaction of %s failed: %s\n", dir.c_str(), st.error().c_str());
            store.m_files->postpone_compaction();
        }
    }
    return R(std::move(store));
}

uint64_t stored_size(std::string_view store_name, const std::filesystem::path& legacy_file) {
    auto size_of = [](const std::filesystem::path& file) -> uint64_t {
        std::error_code error;
        uint64_t size = std::filesystem::file_size(file, error);
        return error ? 0 : size;
    };
    if (!check_store_name(store_name)) return 0;
    std::filesystem::path dir = legacy_file.parent_path() / std::string(store_name);
    uint64_t stored = size_of(dir / kSnapshotFileName) + size_of(dir / kLogFileName);
    return stored > 0 ? stored : size_of(legacy_file);
}

Store open(std::string_view store_name) {
    static std::once_flag said;
    std::call_once(said, [&] {
        std::fprintf(stderr,
                     "persist: no data directory; the document of store \"%.*s\" is kept in memory only and is lost "
                     "when the program ends\n",
                     static_cast<int>(store_name.size()), store_name.data());
    });
    return Store(automerge::Document(), nullptr, {});
}

}  // namespace orvo_ui::persist
