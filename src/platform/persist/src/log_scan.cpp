/*
 * Loads a change log onto an automerge document chunk by chunk and keeps going past damage.
 * load_log_chunks measures each chunk with whole_chunk_length and loads it. When a chunk fails, it
 * searches later chunk-magic positions for the next chunk that loads, counts the skipped stretch
 * as lost changes and dropped bytes, and resumes after that chunk. change_chunk_hash computes the
 * SHA-256 hash of a change chunk, from byte 8 on.
 */
#include "log_scan.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <array>

#include "chunk_prefix.h"

namespace orvo_ui::persist::detail {

namespace {

constexpr std::array<uint8_t, 4> kChunkMagic{0x85, 0x6f, 0x4a, 0x83};
constexpr size_t kHashedFrom = 8;  // magic and checksum are not hashed
constexpr uint8_t kChangeChunkType = 1;

// Where the next chunk magic at or after `from` begins, or data.size().
size_t find_magic(std::span<const uint8_t> data, size_t from) {
    // Starting std::search past the end would be undefined; returning data.size() ends the
    // callers' loops.
    if (from >= data.size()) return data.size();
    auto at = std::search(data.begin() + static_cast<ptrdiff_t>(from), data.end(), kChunkMagic.begin(), kChunkMagic.end());
    return static_cast<size_t>(at - data.begin());
}

bool loads(automerge::Document& document, std::span<const uint8_t> data, size_t at, size_t& length,
           std::string* problem) {
    // Zero means the chunk is incomplete or unrecognised. `length` is written even when loading
    // then fails.
    length = whole_chunk_length(data.subspan(at));
    if (length == 0) {
        if (problem) *problem = "incomplete or unrecognised chunk at byte " + std::to_string(at);
        return false;
    }
    // A chunk whose length checks out can still be rejected by the document.
    if (automerge::Status st = document.load_incremental(data.subspan(at, length)); !st) {
        if (problem) *problem = "chunk at byte " + std::to_string(at) + " does not load (" + st.error().message + ")";
        return false;
    }
    return true;
}

}  // namespace

LogScan load_log_chunks(automerge::Document& document, std::span<const uint8_t> log) {
    LogScan scan;
    size_t pos = 0;
    while (pos < log.size()) {
        size_t length = 0;
        // The problem pointer is passed only while no problem is recorded, so the first one met
        // stays.
        if (loads(document, log, pos, length, scan.problem.empty() ? &scan.problem : nullptr)) {
            scan.chunks.push_back(log.subspan(pos, length));
            pos += length;
            continue;
        }
        // A damaged stretch: it ends where the next chunk that loads begins.
        size_t stretch_end = log.size();
        size_t next_length = 0;
        // The search starts at pos + 1 so the failing chunk is not tried again. A hit has already
        // been applied to the document by loads, so below it is only recorded, not loaded a second
        // time.
        for (size_t at = find_magic(log, pos + 1); at < log.size(); at = find_magic(log, at + 1)) {
            if (loads(document, log, at, next_length, nullptr)) {
                stretch_end = at;
                break;
            }
        }
        size_t whole_chunks = 0;
        // Counting starts at pos itself, so the failed chunk counts when its length was whole.
        for (size_t at = find_magic(log, pos); at < stretch_end; at = find_magic(log, at + 1))
            whole_chunks += whole_chunk_length(log.subspan(at)) != 0;
        bool followed = stretch_end < log.size();
        // For example, garbage bytes between two good chunks hold no whole chunk yet count 1,
        // while a torn tail with no good chunk after it counts 0.
        scan.lost_changes += followed ? std::max<size_t>(whole_chunks, 1) : whole_chunks;
        scan.dropped_bytes += stretch_end - pos;
        // Nothing after pos loads, so all remaining bytes are dropped and the scan ends.
        if (!followed) break;
        scan.chunks.push_back(log.subspan(stretch_end, next_length));
        pos = stretch_end + next_length;
    }
    return scan;
}

std::optional<automerge::ChangeHash> change_chunk_hash(std::span<const uint8_t> chunk) {
    // A chunk needs at least 9 bytes, with the type byte at index 8.
    if (chunk.size() <= kHashedFrom || chunk[kHashedFrom] != kChangeChunkType) return std::nullopt;
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, chunk.size() - kHashedFrom, chunk.data() + kHashedFrom);
    automerge::ChangeHash hash;
    sha256_digest(&ctx, hash.bytes.size(), hash.bytes.data());
    return hash;
}

}  // namespace orvo_ui::persist::detail
