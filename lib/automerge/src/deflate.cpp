#include "deflate.h"

#include <zlib.h>

#include <algorithm>

namespace automerge::detail {

namespace {

// One compressor per thread, reset between uses: setting one up costs a quarter megabyte of
// tables, and a save compresses a dozen columns. A fast level: the columns are run-length
// encoded already, so slower levels gain a few percent of size at twice the time; at this one
// files come out within a few percent of the size the JS package writes.
class Deflater {
public:
    Deflater() { deflateInit2(&m_stream, 3, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); }
    ~Deflater() { deflateEnd(&m_stream); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    ByteVec compress(std::span<const uint8_t> data) {
        deflateReset(&m_stream);
        // Room for the worst case stays between uses; the result is usually far smaller.
        m_scratch.resize(std::max<size_t>(m_scratch.size(), deflateBound(&m_stream, data.size())));
        m_stream.next_in = const_cast<Bytef*>(data.data());
        m_stream.avail_in = static_cast<uInt>(data.size());
        m_stream.next_out = m_scratch.data();
        m_stream.avail_out = static_cast<uInt>(m_scratch.size());
        deflate(&m_stream, Z_FINISH);
        return ByteVec(m_scratch.begin(), m_scratch.begin() + static_cast<ptrdiff_t>(m_stream.total_out));
    }

private:
    z_stream m_stream{};
    ByteVec m_scratch;
};

}  // namespace

ByteVec deflate_raw(std::span<const uint8_t> data) {
    thread_local Deflater deflater;
    return deflater.compress(data);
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
