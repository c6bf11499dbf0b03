#include "store_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace orvo_ui::persist {

namespace {

// How far ahead of the log's end blocks are reserved.
constexpr uint64_t kLogReserveBytes = uint64_t{1} << 20;

}  // namespace

Result<std::unique_ptr<Store::Files>> Store::Files::open(const std::filesystem::path& dir, detail::StoreLock lock,
                                                         const Options& options, uint64_t snapshot_bytes) {
    using R = Result<std::unique_ptr<Files>>;
    std::filesystem::path log_path = dir / kLogFileName;
    bool existed = ::access(log_path.c_str(), F_OK) == 0;
    int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return R::failure(detail::errno_text("cannot open", log_path));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        std::string message = detail::errno_text("cannot inspect", log_path);
        ::close(fd);
        return R::failure(std::move(message));
    }
    if (!existed) {
        if (Status st = detail::sync_directory(dir); !st) {
            ::close(fd);
            return R::failure(st.error());
        }
    }
    return R(std::unique_ptr<Files>(
        new Files(dir, std::move(lock), options, fd, static_cast<uint64_t>(info.st_size), snapshot_bytes)));
}

Store::Files::Files(const std::filesystem::path& dir, detail::StoreLock lock, const Options& options, int log_fd,
                    uint64_t log_bytes, uint64_t snapshot_bytes)
    : m_dir(dir),
      m_lock(std::move(lock)),
      m_options(options),
      m_log_fd(log_fd),
      m_log_bytes(log_bytes),
      m_snapshot_bytes(snapshot_bytes) {}

Store::Files::~Files() {
    if (m_log_fd >= 0) ::close(m_log_fd);
}

Status Store::Files::append_new_changes(automerge::Document& document) {
    automerge::Bytes fresh = document.save_incremental();
    m_pending.insert(m_pending.end(), fresh.begin(), fresh.end());
    if (m_pending.empty()) return Status::ok();
    if (m_log_needs_rewrite) return compact(document);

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

Status Store::Files::compact(automerge::Document& document) {
    // Whatever save() takes in stays pending until the snapshot is durable.
    automerge::Bytes fresh = document.save_incremental();
    m_pending.insert(m_pending.end(), fresh.begin(), fresh.end());
    automerge::Bytes snapshot = document.save();
    if (Status st = detail::write_file_durably(m_dir / kSnapshotFileName, snapshot); !st) return st;
    m_pending.clear();
    m_snapshot_bytes = snapshot.size();
    m_compaction_floor = 0;
    // The snapshot holds every change of the log, so a crash before the log is emptied only
    // leaves duplicates that loading skips.
    std::filesystem::path log_path = m_dir / kLogFileName;
    if (::ftruncate(m_log_fd, 0) != 0) return Status::failure(detail::errno_text("cannot empty", log_path));
    m_log_needs_rewrite = false;
    m_log_bytes = 0;
    m_log_reserved = 0;
    return detail::sync_file(m_log_fd, log_path);
}

bool Store::Files::compaction_due() const {
    uint64_t threshold = std::max<uint64_t>(m_options.compact_after_bytes, m_snapshot_bytes);
    return m_log_bytes >= threshold && m_log_bytes >= m_compaction_floor;
}

void Store::Files::postpone_compaction() {
    m_compaction_floor = m_log_bytes + std::max<uint64_t>(m_options.compact_after_bytes, 1);
}

}  // namespace orvo_ui::persist
