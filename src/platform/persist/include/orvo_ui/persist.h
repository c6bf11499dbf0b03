#pragma once

// The toolkit's persistent store for the one workspace document.
//
//   auto store = orvo_ui::persist::open_migrating("workspace", data_dir / "workspace.automerge");
//   if (!store) { report(store.error()); return; }
//   automerge::Document& doc = store->document();
//   ... edit and commit doc ...
//   store->flush();            // at the end of every frame: committed changes are on disk
//
// On disk a store is a folder holding "snapshot.automerge" (a whole saved document) and
// "changes.log" (the change chunks committed after it, appended in order and fsync'd by each
// flush). When the log outgrows the snapshot, `flush` compacts: a new snapshot goes to a
// temporary file, is fsync'd and renamed over the old one, and the log starts again empty.
// Compaction keeps the generation before it ("snapshot.previous.automerge" and
// "changes.previous.log") until the new snapshot is durable, and opening falls back to it when
// the newest snapshot is missing, empty or damaged. Opening drops damaged chunks from the log,
// keeping every whole chunk before and after them and the whole damaged file beside it
// ("changes.log.damaged-..."); changes that wait on changes nothing could read stay in the log
// through every compaction, so that the missing ones arriving later (from a peer) complete
// them. Nothing the store ever wrote is deleted. What could not be read is reported (see
// DamageReport). Store files must be regular files. A process holds the store exclusively
// (flock on "lock") until its Store is dropped.
//
// Beside the document a store keeps a few named text values of its own ("metadata.json":
// the document's automerge-repo id, sync settings), never inside the document tree.

#include <automerge/document.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orvo_ui/persist/result.h"

namespace orvo_ui::persist {

struct Options {
    // The log is compacted into a new snapshot once it holds at least this many bytes and
    // at least as many as the snapshot.
    size_t compact_after_bytes = size_t{1} << 20;
    // Loading leaves freed buffers (the files' bytes, decompressed columns) between what the
    // document keeps; their pages go back to the system once it is loaded, with every other
    // free page of the process's heaps (heap_pages::give_back_free). A program that opens the
    // store while other threads start up turns this off and gives them back once started.
    bool give_back_freed_heap = true;
};

// What opening could not read, and nothing the store kept could replace.
struct DamageReport {
    // Changes missing from the document: those of damaged log chunks and those that wait (kept
    // in the log) on changes nothing could read. How many a snapshot held that cannot be read
    // is not known: it counts as the changes waiting on it, and as at least one.
    size_t unread_changes = 0;
    // The damaged file as it was found, kept beside the store's files.
    std::filesystem::path kept_copy;
};

// "Part of this workspace could not be read (N changes); the damaged file is kept at PATH"
std::string damage_text(const DamageReport& report);

class Store {
public:
    class Files;

    Store(Store&&) noexcept;
    Store& operator=(Store&&) noexcept;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    // Flushes what is still unwritten (errors go to standard error) and releases the lock.
    ~Store();

    // The workspace document. The store keeps it for as long as it lives.
    automerge::Document& document();
    const automerge::Document& document() const;

    // Appends every change committed since the last flush to the log and fsyncs it; an open
    // transaction is committed first. Compacts when the log has grown enough. On failure the
    // changes stay pending (the next flush tries again) and the log is left as it was.
    Status flush();
    // Writes a new snapshot of the whole document and empties the log.
    Status compact();

    // A metadata value, if set.
    std::optional<std::string> metadata(std::string_view key) const;
    // Sets a value (nullopt removes it) and replaces the metadata file durably. On failure the
    // value stays as it was.
    Status set_metadata(std::string_view key, std::optional<std::string> value);

    // The document's id in the automerge-repo form (see persist/document_id.h), made and kept in
    // the metadata the first time it is asked for.
    Result<std::string> document_id();
    // Makes `document_id` (a valid id) the document's id.
    Status set_document_id(std::string_view document_id);

    // Replaces the document (joining another workspace). The current one is first saved whole
    // beside the store folder as "<store>.backup-<UTC time>.automerge" (the path is returned),
    // then `replacement` becomes the snapshot and the log starts empty. On failure the store
    // keeps its document. An in-memory store returns an empty path. On success document() is
    // another object than before (so holders of the old one, and what they derived from its
    // object ids, notice the swap).
    Result<std::filesystem::path> replace_document(automerge::Document replacement);

    // What opening found unreadable; nothing when everything was read (or recovered).
    const std::optional<DamageReport>& damage() const { return m_damage; }

    // False for a store opened with `open`: nothing is ever written.
    bool is_persistent() const;
    // The store folder; empty for an in-memory store.
    const std::filesystem::path& directory() const;

private:
    friend Result<Store> open_migrating(std::string_view, const std::filesystem::path&, const Options&);
    friend Store open(std::string_view);
    Store(automerge::Document document, std::unique_ptr<Files> files,
          std::map<std::string, std::string, std::less<>> metadata);

    std::unique_ptr<automerge::Document> m_document;
    std::unique_ptr<Files> m_files;
    std::map<std::string, std::string, std::less<>> m_metadata;
    std::optional<DamageReport> m_damage;
};

// The store named `store_name` in the folder of that name beside `legacy_file`. A store that
// is new imports `legacy_file` (an Automerge file of an earlier layout) when it exists; the
// legacy file itself is only ever read. Fails with a clear text when another process holds
// the store, when the folder cannot be made, or when its files cannot be read or are not
// regular files. Damaged files are not a failure: the store opens with what could be read and
// says what could not in `damage()`.
Result<Store> open_migrating(std::string_view store_name, const std::filesystem::path& legacy_file,
                             const Options& options = {});

// A store that keeps the document in memory only (no data directory could be found). Says so
// once per process on standard error.
Store open(std::string_view store_name);

// The bytes open_migrating(store_name, legacy_file) would read: the store's snapshot and log,
// or the legacy file while there is no store yet (0 for what does not exist). Cheap: it only
// looks at file sizes, and takes no lock.
uint64_t stored_size(std::string_view store_name, const std::filesystem::path& legacy_file);

}  // namespace orvo_ui::persist
