// Raw DEFLATE (RFC 1951, no zlib header), as used for compressed columns and change chunks.
#pragma once

#include "columns.h"

#include <automerge/types.h>

#include <span>

namespace automerge::detail {

ByteVec deflate_raw(std::span<const uint8_t> data);
// Inflates at most `max_output` bytes; more than that is an error, never an allocation.
Result<ByteVec> inflate_raw(std::span<const uint8_t> data, size_t max_output);

}  // namespace automerge::detail
