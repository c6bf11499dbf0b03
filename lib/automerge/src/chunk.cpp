#include "chunk.h"

#include "leb128.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <cstring>

namespace automerge::detail {

std::array<uint8_t, 32> sha256(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, a.size(), a.data());
    if (!b.empty()) sha256_update(&ctx, b.size(), b.data());
    std::array<uint8_t, 32> digest{};
    sha256_digest(&ctx, digest.size(), digest.data());
    return digest;
}

static ByteVec header_for_hash(uint8_t type, size_t length) {
    ByteVec header;
    header.push_back(type);
    write_uleb(header, length);
    return header;
}

ChangeHash chunk_hash(uint8_t type, std::span<const uint8_t> contents) {
    ByteVec header = header_for_hash(type, contents.size());
    ChangeHash h;
    h.bytes = sha256(header, contents);
    return h;
}

ByteVec make_chunk(uint8_t type, std::span<const uint8_t> contents, ChangeHash* hash) {
    ChangeHash h = chunk_hash(type, contents);
    if (hash) *hash = h;
    ByteVec out(kMagic.begin(), kMagic.end());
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
