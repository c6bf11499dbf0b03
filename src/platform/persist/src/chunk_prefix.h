#pragma once

// Loading the readable front of a concatenation of Automerge chunks: chunk after chunk until
// the data ends, a chunk is cut short, or a chunk does not load.

#include <automerge/document.h>

#include <cstddef>
#include <span>
#include <string>

namespace orvo_ui::persist::detail {

struct PrefixLoad {
    // Bytes of whole chunks that loaded; everything after them is damaged or torn.
    size_t loaded_bytes = 0;
    // Why loading stopped before the end (empty when everything loaded).
    std::string problem;
};

// Length of the first chunk in `data` by its header (magic, checksum, type, LEB128 length),
// or 0 when no whole chunk starts there.
size_t whole_chunk_length(std::span<const uint8_t> data);

// Loads the chunks of `data` one by one into `document`.
PrefixLoad load_whole_chunks(automerge::Document& document, std::span<const uint8_t> data);

}  // namespace orvo_ui::persist::detail
