/*
 * Builds and reads the chunk container. make_chunk hashes the type, the uLEB length and the
 * contents with SHA-256, then writes the magic bytes, the first four hash bytes as the checksum,
 * the type, the length and the contents. read_chunk parses that layout back and advances its
 * input. checksum_matches recomputes the hash of a parsed chunk and compares it with the stored
 * four bytes. Both sides use the same chunk_hash, so a sealed change's hash and its chunk checksum
 * come from one computation.
 */
#include "chunk.h"

#include "leb128.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <cstring>

namespace automerge::detail {

// Hashes a and then b as one stream, so a header and its contents need not be copied together
// first; an empty b is skipped.
std::array<uint8_t, 32> sha256(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, a.size(), a.data());
    if (!b.empty()) sha256_update(&ctx, b.size(), b.data());
    std::array<uint8_t, 32> digest{};
    sha256_digest(&ctx, digest.size(), digest.data());
    return digest;
}

ChangeHash chunk_hash(uint8_t type, std::span<const uint8_t> contents) {
    // Eleven bytes hold the type and at most ten uLEB bytes, enough for any 64-bit length.
    // Example: a length of 300 gives 0xac then 0x02, so header_length ends at 3.
    uint8_t header[11] = {type};
    size_t header_length = 1;
    for (uint64_t length = contents.size();; length >>= 7) {
        header[header_length++] = static_cast<uint8_t>((length & 0x7f) | (length >= 0x80 ? 0x80 : 0));
        if (length < 0x80) break;
    }
    ChangeHash h;
    h.bytes = sha256(std::span<const uint8_t>(header, header_length), contents);
    return h;
}

ByteVec make_chunk(uint8_t type, std::span<const uint8_t> contents, ChangeHash* hash) {
    ChangeHash h = chunk_hash(type, contents);
    if (hash) *hash = h;
    ByteVec out;
    // Nine bytes for the magic, the four checksum bytes and the type byte.
    out.reserve(9 + uleb_size(contents.size()) + contents.size());
    out.insert(out.end(), kMagic.begin(), kMagic.end());
    out.insert(out.end(), h.bytes.begin(), h.bytes.begin() + 4);
    out.push_back(type);
    write_uleb(out, contents.size());
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

Result<ChunkView> read_chunk(std::span<const uint8_t>& in) {
    if (in.size() < 9) return Error{"truncated chunk header"};
    if (!std::equal(kMagic.begin(), kMagic.end(), in.begin())) return Error{"invalid magic bytes"};
    ChunkView chunk;
    std::memcpy(chunk.checksum.data(), in.data() + 4, 4);
    chunk.type = in[8];
    std::span<const uint8_t> rest = in.subspan(9);
    auto length = read_uleb(rest);
    if (!length) return Error{"invalid chunk length"};
    // Checked against what remains after the length field, so contents never run past the input;
    // on every error path `in` is left unchanged.
    if (*length > rest.size()) return Error{"chunk length exceeds the data"};
    chunk.contents = rest.first(*length);
    in = rest.subspan(*length);
    return chunk;
}

bool checksum_matches(const ChunkView& chunk) {
    ChangeHash h = chunk_hash(chunk.type, chunk.contents);
    return std::equal(chunk.checksum.begin(), chunk.checksum.end(), h.bytes.begin());
}

}  // namespace automerge::detail
