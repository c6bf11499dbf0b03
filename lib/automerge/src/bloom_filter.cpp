/*
 * Builds, queries and serialises a Bloom filter over change hashes. The constructor sizes the bit
 * array from the hash count and sets every probe of each hash, and contains tests the same probes.
 * for_each_probe derives the probes from the first twelve hash bytes by repeated addition modulo
 * the bit count. encode and decode carry the entry count, bits per entry and probe count as uLEBs
 * ahead of the raw bits.
 */
#include "bloom_filter.h"

#include "leb128.h"

namespace automerge::detail {

namespace {

// Reads four hash bytes as a little-endian 32-bit number; offsets 0, 4 and 8 seed the probe
// sequence.
uint32_t le_u32(const ChangeHash& hash, size_t offset) {
    return uint32_t{hash.bytes[offset]} | uint32_t{hash.bytes[offset + 1]} << 8 |
           uint32_t{hash.bytes[offset + 2]} << 16 | uint32_t{hash.bytes[offset + 3]} << 24;
}

// Bytes needed for `entries` × `bits_per_entry` bits, or nothing when that is absurdly large.
std::optional<uint64_t> bit_bytes(uint64_t entries, uint64_t bits_per_entry) {
    if (entries == 0 || bits_per_entry == 0) return 0;
    // Caps the bit count at 2^40 before multiplying, so a decoded header cannot overflow the
    // product; e.g. 3 entries at 10 bits need (30 + 7) / 8 = 4 bytes.
    if (entries > (uint64_t{1} << 40) / bits_per_entry) return std::nullopt;
    return (entries * bits_per_entry + 7) / 8;
}

}  // namespace

BloomFilter::BloomFilter(std::span<const ChangeHash> hashes) : m_entries(hashes.size()) {
    m_bits.assign(*bit_bytes(m_entries, m_bits_per_entry), 0);
    for (const ChangeHash& hash : hashes) add(hash);
}

template <class Visit>
void BloomFilter::for_each_probe(const ChangeHash& hash, Visit visit) const {
    // 32-bit arithmetic as the reference implementation does it, wrapping included.
    const uint32_t modulo = static_cast<uint32_t>(m_bits.size() * 8);
    // No bits means no probes, and it keeps the modulo from dividing by zero.
    if (modulo == 0) return;
    uint32_t x = le_u32(hash, 0) % modulo;
    uint32_t y = le_u32(hash, 4) % modulo;
    const uint32_t z = le_u32(hash, 8) % modulo;
    visit(x);
    for (uint32_t i = 1; i < m_probes; ++i) {
        x = static_cast<uint32_t>(x + y) % modulo;
        y = static_cast<uint32_t>(y + z) % modulo;
        visit(x);
    }
}

void BloomFilter::add(const ChangeHash& hash) {
    for_each_probe(hash, [&](uint32_t bit) { m_bits[bit >> 3] |= static_cast<uint8_t>(1u << (bit & 7)); });
}

bool BloomFilter::contains(const ChangeHash& hash) const {
    // Without this, an empty filter would visit no bit and report every hash as present.
    if (m_entries == 0 || m_bits.empty()) return false;
    bool all_set = true;
    for_each_probe(hash, [&](uint32_t bit) {
        if (!(m_bits[bit >> 3] & (1u << (bit & 7)))) all_set = false;
    });
    return all_set;
}

Bytes BloomFilter::encode() const {
    Bytes out;
    if (m_entries == 0) return out;
    write_uleb(out, m_entries);
    write_uleb(out, m_bits_per_entry);
    write_uleb(out, m_probes);
    out.insert(out.end(), m_bits.begin(), m_bits.end());
    return out;
}

Result<BloomFilter> BloomFilter::decode(std::span<const uint8_t> bytes) {
    BloomFilter filter;
    if (bytes.empty()) return filter;
    auto entries = read_uleb(bytes);
    auto bits_per_entry = read_uleb(bytes);
    auto probes = read_uleb(bytes);
    if (!entries || !bits_per_entry || !probes) return Error{"bad bloom filter header"};
    if (*bits_per_entry > UINT32_MAX || *probes > UINT32_MAX) return Error{"bad bloom filter header"};
    // Probes beyond what 32 hash bytes could ever mean only cost time: cap them.
    if (*probes > 64) return Error{"too many bloom filter probes"};
    auto size = bit_bytes(*entries, *bits_per_entry);
    // The header may not claim more bit bytes than follow; only `size` bytes are copied, so any
    // bytes after them are ignored.
    if (!size || *size > bytes.size()) return Error{"bloom filter is shorter than its header says"};
    filter.m_entries = *entries;
    filter.m_bits_per_entry = static_cast<uint32_t>(*bits_per_entry);
    filter.m_probes = static_cast<uint32_t>(*probes);
    filter.m_bits.assign(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(*size));
    return filter;
}

}  // namespace automerge::detail
