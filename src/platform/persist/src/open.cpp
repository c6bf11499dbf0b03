#include <cstdio>
#include <ctime>
#include <mutex>

#include "chunk_prefix.h"
#include "damaged_copy.h"
#include "metadata_file.h"
#include "file_io.h"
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

// Loads the log onto `document`; a tail that does not load is cut off, the whole damaged
// file being kept beside it first.
Status load_log(automerge::Document& document, const std::filesystem::path& log_path, const Bytes& log) {
    detail::PrefixLoad loaded = detail::load_whole_chunks(document, log);
    if (loaded.loaded_bytes == log.size()) return Status::ok();
    std::filesystem::path kept = detail::damaged_copy_path(log_path);
    if (Status st = detail::write_file_durably(kept, log); !st) return st;
    std::span<const uint8_t> whole(log.data(), loaded.loaded_bytes);
    if (Status st = detail::write_file_durably(log_path, whole); !st) return st;
    std::fprintf(stderr, "persist: %s: %s; cut off the last %zu bytes (the damaged file is kept as %s)\n",
                 log_path.c_str(), loaded.problem.c_str(), log.size() - loaded.loaded_bytes, kept.c_str());
    return Status::ok();
}

// The document of an earlier layout, as far as it reads, and the bytes it was read from (they
// become the first snapshot as they are). The legacy file is never changed.
struct Imported {
    automerge::Document document;
    Bytes bytes;
};

Imported import_legacy(const std::filesystem::path& legacy_file, const std::filesystem::path& dir) {
    Imported imported;
    auto bytes = detail::read_file_if_exists(legacy_file);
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
    auto snapshot = detail::read_file_if_exists(snapshot_path);
    if (!snapshot) return R::failure(snapshot.error());
    auto log = detail::read_file_if_exists(log_path);
    if (!log) return R::failure(log.error());
    bool has_snapshot = snapshot->has_value();
    bool has_log = log->has_value() && !(*log)->empty();

    automerge::Document document;
    uint64_t snapshot_bytes = 0;
    if (!has_snapshot && !has_log) {
        Imported imported = import_legacy(legacy_file, dir);
        if (!imported.bytes.empty()) {
            if (Status st = detail::write_file_durably(snapshot_path, imported.bytes); !st) return R::failure(st.error());
            snapshot_bytes = imported.bytes.size();
        }
        document = std::move(imported.document);
    } else {
        if (has_snapshot) {
            // Our own checksummed file: its older changes are rebuilt and checked when first needed.
            automerge::LoadOptions deferred;
            deferred.defer_history = true;
            heap_pages::make_resident(kHeapBytesPerStoredByte * (*snapshot)->size());
            auto loaded = automerge::Document::load(**snapshot, deferred);
            if (!loaded)
                return R::failure("the snapshot " + snapshot_path.string() + " is damaged (" +
                                  loaded.error().message + "); it is left in place");
            document = std::move(loaded.value());
            snapshot_bytes = (*snapshot)->size();
        }
        if (has_log) {
            if (Status st = load_log(document, log_path, **log); !st) return R::failure(st.error());
            // What the log held is on disk already: the first flush starts after it.
            (void)document.save_incremental();
        }
    }

    auto metadata = detail::load_metadata(dir);
    if (!metadata) return R::failure(metadata.error());
    auto files = Store::Files::open(dir, std::move(lock.value()), options, snapshot_bytes);
    if (!files) return R::failure(files.error());
    Store store(std::move(document), std::move(files.value()), std::move(metadata.value()));
    if (options.give_back_freed_heap) heap_pages::give_back_free();
    if (store.m_files->compaction_due()) {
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
