#pragma once

// The files behind a persistent store: the lock, the snapshot and the change log of the
// newest generation, and the snapshot and log of the one before it.

#include <automerge/document.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "file_io.h"
#include "orvo_ui/persist.h"
#include "store_lock.h"

namespace orvo_ui::persist {

inline constexpr const char* kSnapshotFileName = "snapshot.automerge";
inline constexpr const char* kLogFileName = "changes.log";
inline constexpr const char* kPreviousSnapshotFileName = "snapshot.previous.automerge";
inline constexpr const char* kPreviousLogFileName = "changes.previous.log";

class Store::Files {
public:
    // How the store's files were found when it was opened.
    struct Opened {
        // Size of the snapshot the document was loaded from (0 for none).
        uint64_t snapshot_bytes = 0;
        // The snapshot file is the newest generation whole, so compaction may keep it (with the
        // log) as the previous generation. False while only the previous generation holds what
        // the missing or damaged newest snapshot held: it is kept as it is until a new snapshot
        // is durable.
        bool snapshot_is_newest = true;
        // Change chunks read from the logs that wait on changes the document lacks.
        std::vector<detail::Bytes> waiting;
    };

    // Opens (creating it when missing) the log of `dir` for appending.
    static Result<std::unique_ptr<Files>> open(const std::filesystem::path& dir, detail::StoreLock lock,
                                               const Options& options, Opened opened);
    ~Files();
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;

    // Appends the changes committed since the last call and fsyncs the log.
    Status append_new_changes(automerge::Document& document);
    // Writes a new snapshot of the document and starts a new log with the waiting changes. With
    // `keep_previous`, the generation it replaces becomes the previous one once the new snapshot
    // is durable; otherwise (another document replaces this one) the previous one is removed.
    Status compact(automerge::Document& document, bool keep_previous = true);
    bool compaction_due() const;
    // Forgets changes taken from a document that failed to become the store's.
    void discard_pending() { m_pending.clear(); }
    // After a failed compaction the next attempt waits for the log to grow by the threshold.
    void postpone_compaction();

    const std::filesystem::path& directory() const { return m_dir; }

private:
    Files(const std::filesystem::path& dir, detail::StoreLock lock, const Options& options, int log_fd,
          uint64_t log_bytes, Opened opened);

    // Writes m_pending to the log and fsyncs it; on failure the log is left as it was.
    Status write_pending();
    // Moves the newest generation aside as the previous one.
    Status keep_as_previous();

    std::filesystem::path m_dir;
    detail::StoreLock m_lock;
    Options m_options;
    int m_log_fd = -1;
    uint64_t m_log_bytes = 0;
    // Blocks of the log are reserved up to here (beyond its end, without changing its size).
    uint64_t m_log_reserved = 0;
    uint64_t m_snapshot_bytes = 0;
    uint64_t m_compaction_floor = 0;
    bool m_snapshot_is_newest = true;
    // Change chunks taken from the document but not yet durable in the log.
    detail::Bytes m_pending;
    // Change chunks the document could not apply yet (their dependencies are missing): every
    // new log starts with those still waiting.
    std::vector<detail::Bytes> m_waiting;
    // The log may end in a partial write that could not be cut off: only a compaction may
    // write to it again.
    bool m_log_needs_rewrite = false;
};

}  // namespace orvo_ui::persist
