// The Bloom filter of sync messages: which changes a peer has since the shared heads, in about
// 10 bits per change (7 probes, so roughly 1% false positives).
#pragma once

#include <automerge/types.h>

#include <span>

namespace automerge::detail {

class BloomFilter {
public:
    static constexpr uint32_t kBitsPerEntry = 10;
    static constexpr uint32_t kProbes = 7;

    BloomFilter() = default;
    explicit BloomFilter(std::span<const ChangeHash> hashes);

    // Empty bytes are the empty filter. Other input: entry count, bits per entry, probe count
    // (uLEB each), then the bit bytes.
    static Result<BloomFilter> decode(std::span<const uint8_t> bytes);
    Bytes encode() const;

    bool contains(const ChangeHash& hash) const;
    size_t entries() const { return m_entries; }

private:
    void add(const ChangeHash& hash);
    template <class Visit>
    void for_each_probe(const ChangeHash& hash, Visit visit) const;

    uint64_t m_entries = 0;
    uint32_t m_bits_per_entry = kBitsPerEntry;
    uint32_t m_probes = kProbes;
    Bytes m_bits;
};

}  // namespace automerge::detail
