/*
 * Finds where each Automerge chunk ends from its header alone, and loads whole chunks in order
 * until one is cut short or refused; loaded_bytes then marks where the readable front ends.
 */
#include "chunk_prefix.h"

#include <array>

namespace orvo_ui::persist::detail {

namespace {

constexpr std::array<uint8_t, 4> kChunkMagic{0x85, 0x6f, 0x4a, 0x83};
constexpr size_t kFixedHeaderBytes = 9;  // magic, 4 checksum bytes, chunk type

}  // namespace

size_t whole_chunk_length(std::span<const uint8_t> data) {
    if (data.size() < kFixedHeaderBytes) return 0;
    for (size_t i = 0; i < kChunkMagic.size(); ++i)
        if (data[i] != kChunkMagic[i]) return 0;
    uint64_t length = 0;
    size_t pos = kFixedHeaderBytes;
    // LEB128, seven bits per byte, low bits first. For example, 0x85 0x01 gives 5 + (1 << 7) =
    // 133, pos ends at 11 and the chunk is 144 bytes. Data ending mid-length, or more than ten
    // length bytes, gives 0.
    for (unsigned shift = 0;; shift += 7) {
        if (pos >= data.size() || shift > 63) return 0;
        uint8_t byte = data[pos++];
        length |= uint64_t{byte & 0x7fu} << shift;
        if ((byte & 0x80) == 0) break;
    }
    // The declared length is checked against the bytes that remain, not added to pos, so a huge
    // length cannot overflow.
    if (length > data.size() - pos) return 0;
    return pos + static_cast<size_t>(length);
}

PrefixLoad load_whole_chunks(automerge::Document& document, std::span<const uint8_t> data) {
    PrefixLoad result;
    while (result.loaded_bytes < data.size()) {
        std::span<const uint8_t> rest = data.subspan(result.loaded_bytes);
        size_t length = whole_chunk_length(rest);
        if (length == 0) {
            result.problem = "incomplete or unrecognised chunk at byte " + std::to_string(result.loaded_bytes);
            return result;
        }
        // Chunks that loaded before a failing one stay in the document.
        if (automerge::Status st = document.load_incremental(rest.first(length)); !st) {
            result.problem = "chunk at byte " + std::to_string(result.loaded_bytes) + " does not load (" +
                             st.error().message + ")";
            return result;
        }
        result.loaded_bytes += length;
    }
    return result;
}

}  // namespace orvo_ui::persist::detail
