#pragma once

// Small POSIX file helpers for the store: whole-file reads, complete writes, fsync of files
// and folders, and durable replacement of a file (temporary file, fsync, rename, fsync folder).

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orvo_ui/persist/result.h"

namespace orvo_ui::persist::detail {

using Bytes = std::vector<uint8_t>;

// "<what> <path>: <strerror(errno)>"
std::string errno_text(std::string_view what, const std::filesystem::path& path);

// Opens a store file that must be a regular file, never blocking on anything else (a FIFO, a
// device) and never following a symbolic link in its last component; O_CLOEXEC is added.
// Fails with "not a regular file: <path>" for anything else.
Result<int> open_regular_file(const std::filesystem::path& path, int flags, mode_t mode = 0600);

enum class Links { Refuse, Follow };

// The bytes of a regular file, or nothing when it does not exist. A file of the store's own
// refuses links; one the person named may be a link to a regular file.
Result<std::optional<Bytes>> read_file_if_exists(const std::filesystem::path& path, Links links = Links::Refuse);

// Whether something exists at `path` (a broken link too).
bool entry_exists(const std::filesystem::path& path);

Status write_all(int fd, std::span<const uint8_t> bytes, const std::filesystem::path& path);
Status sync_file(int fd, const std::filesystem::path& path);
// fdatasync: the file's data and what reading it back needs (its size), not its times.
Status sync_data(int fd, const std::filesystem::path& path);
// Reserves disk blocks up to `end` without changing the file's size, so that later appends up
// to there need no block allocation. Only a speed-up: failure (a file system without it, a
// full disk) is left for the writes themselves to report.
void reserve_blocks(int fd, uint64_t end);
Status sync_directory(const std::filesystem::path& dir);

// Writes `bytes` to a new regular file `path` (replacing what is there) and fsyncs it.
Status write_synced_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);
Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces `target` with `bytes` so that a crash leaves either the old or the new file whole.
Status write_file_durably(const std::filesystem::path& target, std::span<const uint8_t> bytes);

// Makes `dir` (and missing parents); the last component gets mode 0700.
Status make_directory(const std::filesystem::path& dir);

}  // namespace orvo_ui::persist::detail
