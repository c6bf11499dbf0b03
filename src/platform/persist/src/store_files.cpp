#include "store_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "log_scan.h"

namespace orvo_ui::persist {

namespace {

// How far ahead of the log's end blocks are reserved.
constexpr uint64_t kLogReserveBytes = uint64_t{1} << 20;

}  // namespace

Result<std::unique_ptr<Store::Files>> Store::Files::open(const std::filesystem::path& dir, detail::StoreLock lock,
                                                         const Options& options, Opened opened) {
    using R = Result<std::unique_ptr<Files>>;
    std::filesystem::path log_path = dir / kLogFileName;
    bool existed = detail::entry_exists(log_path);
    auto fd = detail::open_regular_file(log_path, O_WRONLY | O_CREAT | O_APPEND);
    if (!fd) return R::failure(fd.error());
    struct stat info {};
    if (::fstat(fd.value(), &info) != 0) {
        std::string message = detail::errno_text("cannot inspect", log_path);
        ::close(fd.value());
        return R::failure(std::move(message));
    }
    if (!existed) {
        if (Status st = detail::sync_directory(dir); !st) {
            ::close(fd.value());
            return R::failure(st.error());
        }
    }
    return R(std::unique_ptr<Files>(new Files(dir, std::move(lock), options, fd.value(),
                                              static_cast<uint64_t>(info.st_size), std::move(opened))));
}

Store::Files::Files(const std::filesystem::path& dir, detail::StoreLock lock, const Options& options, int log_fd,
                    uint64_t log_bytes, Opened opened)
    : m_dir(dir),
      m_lock(std::move(lock)),
      m_options(options),
      m_log_fd(log_fd),
      m_log_bytes(log_bytes),
      m_snapshot_bytes(opened.snapshot_bytes),
      m_snapshot_is_newest(opened.snapshot_is_newest),
      m_waiting(std::move(opened.waiting)) {}

Store::Files::~Files() {
    if (m_log_fd >= 0) ::close(m_log_fd);
}

Status Store::Files::append_new_changes(automerge::Document& document) {
    automerge::Bytes fresh = document.save_incremental();
    m_pending.insert(m_pending.end(), fresh.begin(), fresh.end());
    if (m_pending.empty()) return Status::ok();
    if (m_log_needs_rewrite) return compact(document);
    return write_pending();
}

Status Store::Files::write_pending() {
    std::filesystem::path log_path = m_dir / kLogFileName;
    if (m_log_bytes + m_pending.size() > m_log_reserved) {
        // Appends into reserved blocks change only the size, which keeps each sync short.
        m_log_reserved = m_log_bytes + m_pending.size() + kLogReserveBytes;
        detail::reserve_blocks(m_log_fd, m_log_reserved);
    }
    Status st = detail::write_all(m_log_fd, m_pending, log_path);
    // The data and the size that reaches it are durable before the flush returns.
    if (st) st = detail::sync_data(m_log_fd, log_path);
    if (!st) {
        // Leave the log as it was so that later appends follow whole chunks.
        if (::ftruncate(m_log_fd, static_cast<off_t>(m_log_bytes)) != 0) m_log_needs_rewrite = true;
        m_log_reserved = m_log_bytes;
        return st;
    }
    m_log_bytes += m_pending.size();
    m_pending.clear();
    return Status::ok();
}

Status Store::Files::keep_as_previous() {
    if (detail::entry_exists(m_dir / kSnapshotFileName)) {
        if (Status st = detail::rename_file(m_dir / kSnapshotFileName, m_dir / kPreviousSnapshotFileName); !st)
            return st;
        // The previous generation holds the snapshot now; it stays until a new one is durable.
        m_snapshot_is_newest = false;
    }
    return detail::rename_file(m_dir / kLogFileName, m_dir / kPreviousLogFileName);
}

Status Store::Files::compact(automerge::Document& document, bool keep_previous) {
    // Whatever save() takes in stays pending until the snapshot is durable.
    automerge::Bytes fresh = document.save_incremental();
    m_pending.insert(m_pending.end(), fresh.begin(), fresh.end());
    // With them in the log, the generation kept as the previous one holds every change; when
    // the log cannot take them, only the new snapshot does.
    if (keep_previous && !m_log_needs_rewrite && !m_pending.empty()) (void)write_pending();

    if (!keep_previous) m_waiting.clear();
    std::erase_if(m_waiting, [&](const detail::Bytes& chunk) {
        auto hash = detail::change_chunk_hash(chunk);
        return hash && document.has_change(*hash);
    });
    detail::Bytes log_start;
    for (const detail::Bytes& chunk : m_waiting) log_start.insert(log_start.end(), chunk.begin(), chunk.end());
    automerge::Bytes snapshot = document.save();

    std::filesystem::path snapshot_path = m_dir / kSnapshotFileName;
    std::filesystem::path log_path = m_dir / kLogFileName;
    std::filesystem::path snapshot_temporary = m_dir / (std::string(kSnapshotFileName) + ".tmp");
    std::filesystem::path log_temporary = m_dir / (std::string(kLogFileName) + ".tmp");
    if (Status st = detail::write_synced_file(snapshot_temporary, snapshot); !st) return st;
    if (Status st = detail::write_synced_file(log_temporary, log_start); !st) return st;

    // Each step leaves files that load whole: the previous generation, once it was moved aside,
    // holds what the new log does not; a snapshot that is not the newest generation whole is
    // replaced before its log, and the log of a replaced document before the new snapshot.
    auto replace_log = [&]() -> Status {
        if (Status st = detail::rename_file(log_temporary, log_path); !st) return st;
        // Until the new log is open, appends could only reach the file it replaced.
        m_log_needs_rewrite = true;
        auto fd = detail::open_regular_file(log_path, O_WRONLY | O_APPEND);
        if (!fd) return Status::failure(fd.error());
        ::close(m_log_fd);
        m_log_fd = fd.value();
        return Status::ok();
    };
    if (!keep_previous) {
        if (Status st = replace_log(); !st) return st;
        std::error_code ignored;
        std::filesystem::remove(m_dir / kPreviousSnapshotFileName, ignored);
        std::filesystem::remove(m_dir / kPreviousLogFileName, ignored);
        if (Status st = detail::rename_file(snapshot_temporary, snapshot_path); !st) return st;
    } else if (m_snapshot_is_newest) {
        if (Status st = keep_as_previous(); !st) return st;
        m_snapshot_is_newest = false;
        if (Status st = replace_log(); !st) return st;
        if (Status st = detail::rename_file(snapshot_temporary, snapshot_path); !st) return st;
    } else {
        if (Status st = detail::rename_file(snapshot_temporary, snapshot_path); !st) return st;
        if (Status st = replace_log(); !st) return st;
    }
    m_snapshot_is_newest = true;
    if (Status st = detail::sync_directory(m_dir); !st) return st;
    m_pending.clear();
    m_snapshot_bytes = snapshot.size();
    // Waiting changes do not make the next compaction due.
    m_compaction_floor = log_start.empty() ? 0 : log_start.size() + std::max<uint64_t>(m_options.compact_after_bytes, 1);
    m_log_needs_rewrite = false;
    m_log_bytes = log_start.size();
    m_log_reserved = 0;
    return Status::ok();
}

bool Store::Files::compaction_due() const {
    uint64_t threshold = std::max<uint64_t>(m_options.compact_after_bytes, m_snapshot_bytes);
    return m_log_bytes >= threshold && m_log_bytes >= m_compaction_floor;
}

void Store::Files::postpone_compaction() {
    m_compaction_floor = m_log_bytes + std::max<uint64_t>(m_options.compact_after_bytes, 1);
}

}  // namespace orvo_ui::persist
