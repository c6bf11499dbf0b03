#pragma once

// The exclusive hold of one process on a store folder: flock(2) on its "lock" file, which
// also names the holder's process id for the message another process gets.

#include <filesystem>

#include "orvo_ui/persist/result.h"

namespace orvo_ui::persist::detail {

class StoreLock {
public:
    // Fails with "... is in use by another process (pid N)" while another holder lives.
    static Result<StoreLock> acquire(const std::filesystem::path& store_dir);

    StoreLock(StoreLock&& other) noexcept;
    StoreLock& operator=(StoreLock&& other) noexcept;
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    ~StoreLock();

private:
    explicit StoreLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

}  // namespace orvo_ui::persist::detail
