#pragma once

// Loading a change log that may be damaged anywhere: every whole chunk that loads is kept,
// whether it lies before or after a damaged stretch, by resynchronising on the next chunk
// that loads.

#include <automerge/document.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvo_ui::persist::detail {

struct LogScan {
    // The chunks that loaded (applied, or waiting for changes they depend on), in log order.
    std::vector<std::span<const uint8_t>> chunks;
    // Bytes of the log outside those chunks.
    size_t dropped_bytes = 0;
    // Changes lost in damaged stretches: whole chunks that do not load, and at least one for a
    // stretch between two chunks that do. A torn write at the end (an incomplete last chunk, or
    // bytes that begin no chunk) counts none: it was never reported as written.
    size_t lost_changes = 0;
    // The first problem met (empty when every byte loaded).
    std::string problem;
};

LogScan load_log_chunks(automerge::Document& document, std::span<const uint8_t> log);

// The hash of a change chunk (type 1); nothing for other chunks.
std::optional<automerge::ChangeHash> change_chunk_hash(std::span<const uint8_t> chunk);

}  // namespace orvo_ui::persist::detail
