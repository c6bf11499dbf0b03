#pragma once

// The files behind a persistent store: the lock, the snapshot and the change log.

#include <automerge/document.h>

#include <cstdint>
#include <filesystem>

#include "file_io.h"
#include "orvo_ui/persist.h"
#include "store_lock.h"

namespace orvo_ui::persist {

inline constexpr const char* kSnapshotFileName = "snapshot.automerge";
inline constexpr const char* kLogFileName = "changes.log";

class Store::Files {
public:
    // Opens (creating it when missing) the log of `dir` for appending. `log_bytes` and
    // `snapshot_bytes` are the sizes of the files as loaded.
    static Result<std::unique_ptr<Files>> open(const std::filesystem::path& dir, detail::StoreLock lock,
                                               const Options& options, uint64_t snapshot_bytes);
    ~Files();
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;

    // Appends the changes committed since the last call and fsyncs the log.
    Status append_new_changes(automerge::Document& document);
    Status compact(automerge::Document& document);
    bool compaction_due() const;
    // Forgets changes taken from a document that failed to become the store's.
    void discard_pending() { m_pending.clear(); }
    // After a failed compaction the next attempt waits for the log to grow by the threshold.
    void postpone_compaction();

    const std::filesystem::path& directory() const { return m_dir; }

private:
    Files(const std::filesystem::path& dir, detail::StoreLock lock, const Options& options, int log_fd,
          uint64_t log_bytes, uint64_t snapshot_bytes);

    std::filesystem::path m_dir;
    detail::StoreLock m_lock;
    Options m_options;
    int m_log_fd = -1;
    uint64_t m_log_bytes = 0;
    // Blocks of the log are reserved up to here (beyond its end, without changing its size).
    uint64_t m_log_reserved = 0;
    uint64_t m_snapshot_bytes = 0;
    uint64_t m_compaction_floor = 0;
    // Change chunks taken from the document but not yet durable in the log.
    detail::Bytes m_pending;
    // The log may end in a partial write that could not be cut off: only a compaction may
    // write to it again.
    bool m_log_needs_rewrite = false;
};

}  // namespace orvo_ui::persist
