// Raw DEFLATE (RFC 1951, no zlib header), as used for compressed columns and change chunks.
#pragma once

#include "columns.h"

#include <automerge/types.h>

#include <span>
#include <vector>

namespace automerge::detail {

// Compression effort: the fast level suits columns of short texts repeated row after row (map
// keys), where a shorter search for matches finds nearly the same ones in half the time.
// RunsOnly looks for nothing but repeats of the byte before (zlib's Z_RLE): for data whose
// strings never repeat (a column of distinct numbers) it writes the same bytes as Normal in
// half the time; deflate_raw_all picks it by itself where a sample shows that.
enum class DeflateLevel { Normal, Fast, RunsOnly };

ByteVec deflate_raw(std::span<const uint8_t> data, DeflateLevel level = DeflateLevel::Normal);

struct DeflateInput {
    DeflateInput(std::span<const uint8_t> bytes, DeflateLevel effort = DeflateLevel::Normal) : data(bytes), level(effort) {}
    std::span<const uint8_t> data;
    DeflateLevel level;
};
// Compresses each input on its own (as deflate_raw). When they add up to a lot, two threads
// share the work: the input the halfway byte falls in is cut there, its second part compressed
// with the first part's end as the dictionary, and the two streams joined (the first ends
// byte-aligned with no final block), so it still reads as one stream.
std::vector<ByteVec> deflate_raw_all(const std::vector<DeflateInput>& inputs);
// Inflates at most `max_output` bytes; more than that is an error, never an allocation.
Result<ByteVec> inflate_raw(std::span<const uint8_t> data, size_t max_output);

}  // namespace automerge::detail
