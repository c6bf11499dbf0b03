// The chunk container: magic, checksum, type, length, contents.
#pragma once

#include "columns.h"

#include <automerge/types.h>

#include <array>
#include <span>

namespace automerge::detail {

enum ChunkType : uint8_t { kDocumentChunk = 0, kChangeChunk = 1, kCompressedChangeChunk = 2 };

inline constexpr std::array<uint8_t, 4> kMagic{0x85, 0x6f, 0x4a, 0x83};

std::array<uint8_t, 32> sha256(std::span<const uint8_t> a, std::span<const uint8_t> b = {});

// Wraps contents in a chunk. The hash (of type, length and contents) is returned through `hash`.
ByteVec make_chunk(uint8_t type, std::span<const uint8_t> contents, ChangeHash* hash = nullptr);

struct ChunkView {
    uint8_t type = 0;
    std::array<uint8_t, 4> checksum{};
    std::span<const uint8_t> contents;
};

// Reads the chunk at the front of `in` and advances past it. Checks the magic and the bounds,
// not the checksum (compressed changes carry the checksum of their uncompressed form).
Result<ChunkView> read_chunk(std::span<const uint8_t>& in);

// The hash of a chunk with this type and contents.
ChangeHash chunk_hash(uint8_t type, std::span<const uint8_t> contents);
bool checksum_matches(const ChunkView& chunk);

}  // namespace automerge::detail
