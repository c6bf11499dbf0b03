#include "deflate.h"

#include "spare_thread.h"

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
    Deflater() { deflateInit2(&m_stream, kNormalLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); }
    ~Deflater() { deflateEnd(&m_stream); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // `dictionary`: the data just before `data` in the stream this part continues. A part that
    // is not `last` ends byte-aligned without a final block, so another part can follow it.
    ByteVec compress(std::span<const uint8_t> data, DeflateLevel level, std::span<const uint8_t> dictionary = {},
                     bool last = true) {
        deflateReset(&m_stream);
        if (level != m_level) {
            deflateParams(&m_stream, level == DeflateLevel::Fast ? kFastLevel : kNormalLevel,
                          level == DeflateLevel::RunsOnly ? Z_RLE : Z_DEFAULT_STRATEGY);
            m_level = level;
        }
        if (!dictionary.empty()) {
            dictionary = dictionary.last(std::min<size_t>(dictionary.size(), kWindow));
            deflateSetDictionary(&m_stream, dictionary.data(), static_cast<uInt>(dictionary.size()));
        }
        // Room for the worst case (and a flush marker) stays between uses; the result is
        // usually far smaller.
        m_scratch.resize(std::max<size_t>(m_scratch.size(), deflateBound(&m_stream, data.size()) + 16));
        m_stream.next_in = const_cast<Bytef*>(data.data());
        m_stream.avail_in = static_cast<uInt>(data.size());
        m_stream.next_out = m_scratch.data();
        m_stream.avail_out = static_cast<uInt>(m_scratch.size());
        deflate(&m_stream, last ? Z_FINISH : Z_SYNC_FLUSH);
        return ByteVec(m_scratch.begin(), m_scratch.begin() + static_cast<ptrdiff_t>(m_stream.total_out));
    }

private:
    static constexpr size_t kWindow = 32768;
    static constexpr int kNormalLevel = 3, kFastLevel = 2;
    z_stream m_stream{};
    DeflateLevel m_level = DeflateLevel::Normal;
    ByteVec m_scratch;
};


Deflater& this_threads_deflater() {
    thread_local Deflater deflater;
    return deflater;
}

// Below this much in all, handing half to another thread costs more than it saves.
constexpr size_t kShareAbove = 128 * 1024;

// For a large input at the normal level: RunsOnly when a sample of its start comes out
// (nearly) as small that way, so searching for repeated strings would gain nothing.
DeflateLevel level_for(const DeflateInput& input) {
    constexpr size_t kSample = 16 * 1024;
    // Only where the time it can save is well above what the sample costs.
    if (input.level != DeflateLevel::Normal || input.data.size() < 8 * kSample) return input.level;
    std::span<const uint8_t> sample = input.data.first(kSample);
    const size_t searching = this_threads_deflater().compress(sample, DeflateLevel::Normal).size();
    const size_t runs_only = this_threads_deflater().compress(sample, DeflateLevel::RunsOnly).size();
    return runs_only <= searching + searching / 64 ? DeflateLevel::RunsOnly : DeflateLevel::Normal;
}

}  // namespace

ByteVec deflate_raw(std::span<const uint8_t> data, DeflateLevel level) {
    return this_threads_deflater().compress(data, level);
}

std::vector<ByteVec> deflate_raw_all(const std::vector<DeflateInput>& inputs) {
    std::vector<ByteVec> out(inputs.size());
    std::vector<DeflateLevel> levels;
    size_t total = 0;
    for (const DeflateInput& input : inputs) {
        total += input.data.size();
        levels.push_back(level_for(input));
    }
    auto compress_range = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) out[i] = deflate_raw(inputs[i].data, levels[i]);
    };
    if (total < kShareAbove) {
        compress_range(0, inputs.size());
        return out;
    }
    // The input holding the halfway byte, and how much of it falls before that byte.
    size_t cut_input = 0, before = 0;
    while (before + inputs[cut_input].data.size() <= total / 2) before += inputs[cut_input++].data.size();
    const std::span<const uint8_t> whole = inputs[cut_input].data;
    const DeflateLevel level = levels[cut_input];
    const size_t cut = total / 2 - before;
    ByteVec second_part;
    SpareThread::Job second_half([&] {
        second_part = this_threads_deflater().compress(whole.subspan(cut), level, whole.first(cut), true);
        compress_range(cut_input + 1, inputs.size());
    });
    SpareThread* spare = SpareThread::get();
    const bool offered = spare && spare->offer(second_half);
    compress_range(0, cut_input);
    ByteVec first_part = cut > 0 ? this_threads_deflater().compress(whole.first(cut), level, {}, false) : ByteVec();
    if (offered)
        spare->finish(second_half);
    else
        second_half.run_here();
    out[cut_input] = std::move(first_part);
    out[cut_input].insert(out[cut_input].end(), second_part.begin(), second_part.end());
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
        // Grown by doubling as usual, but never past the limit: a bomb stops at the limit's size.
        if (out.size() + produced > out.capacity())
            out.reserve(std::min(max_output, std::max(2 * out.capacity(), out.size() + produced)));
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
