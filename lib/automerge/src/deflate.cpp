#include "deflate.h"

#include <zlib.h>

namespace automerge::detail {

ByteVec deflate_raw(std::span<const uint8_t> data) {
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    ByteVec out(deflateBound(&stream, data.size()));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

Result<ByteVec> inflate_raw(std::span<const uint8_t> data, size_t max_output) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return Error{"inflate failed"};
    ByteVec out;
    uint8_t buffer[16384];
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        stream.next_out = buffer;
        stream.avail_out = sizeof(buffer);
        rc = inflate(&stream, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&stream);
            return Error{"invalid compressed data"};
        }
        size_t produced = sizeof(buffer) - stream.avail_out;
        if (out.size() + produced > max_output) {
            inflateEnd(&stream);
            return Error{"compressed data expands beyond the limit"};
        }
        out.insert(out.end(), buffer, buffer + produced);
        if (rc == Z_OK && produced == 0 && stream.avail_in == 0) {
            inflateEnd(&stream);
            return Error{"truncated compressed data"};
        }
    }
    inflateEnd(&stream);
    return out;
}

}  // namespace automerge::detail
