/*
 * Tests the Bloom filter over change hashes: the bytes it encodes to, that an empty filter is
 * empty both ways, that every added hash survives an encode and decode round trip with few false
 * positives, and that malformed encodings are refused.
 */
#include "bloom_filter.h"

#include <gtest/gtest.h>

namespace {

using automerge::ChangeHash;
using automerge::detail::BloomFilter;

// Gives each seed a fixed pseudo-random hash by filling the bytes from successive xorshift steps.
// The +1 keeps seed 0 from starting at x = 0, which xorshift would keep at zero for every byte.
ChangeHash hash_of(uint32_t seed) {
    ChangeHash hash;
    uint32_t x = seed * 2654435761u + 1;
    for (auto& byte : hash.bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<uint8_t>(x);
    }
    return hash;
}

TEST(BloomFilter, EmptyFilterIsNoBytesAndHoldsNothing) {
    BloomFilter empty(std::span<const ChangeHash>{});
    EXPECT_TRUE(empty.encode().empty());
    EXPECT_FALSE(empty.contains(hash_of(1)));
    auto decoded = BloomFilter::decode({});
    ASSERT_TRUE(decoded.ok());
    EXPECT_FALSE(decoded->contains(hash_of(1)));
}

TEST(BloomFilter, HeaderAndSizeFollowTheEntryCount) {
    std::vector<ChangeHash> hashes{hash_of(1), hash_of(2), hash_of(3)};
    automerge::Bytes bytes = BloomFilter(hashes).encode();
    // 3 entries, 10 bits each, 7 probes, ceil(30 / 8) = 4 bytes of bits.
    ASSERT_EQ(bytes.size(), 3u + 4u);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 10);
    EXPECT_EQ(bytes[2], 7);
}

TEST(BloomFilter, HoldsEveryAddedHashAfterARoundTripAndFewOthers) {
    std::vector<ChangeHash> added;
    for (uint32_t i = 0; i < 500; ++i) added.push_back(hash_of(i));
    auto decoded = BloomFilter::decode(BloomFilter(added).encode());
    ASSERT_TRUE(decoded.ok());
    for (const ChangeHash& hash : added) EXPECT_TRUE(decoded->contains(hash));
    int false_positives = 0;
    // Seeds 1000 to 2999 never overlap the 500 added ones, so every hit here is a false positive;
    // the bound of 100 in 2000 allows 5%.
    for (uint32_t i = 1000; i < 3000; ++i) false_positives += decoded->contains(hash_of(i)) ? 1 : 0;
    EXPECT_LT(false_positives, 100);  // about 1% expected
}

TEST(BloomFilter, RejectsBadEncodings) {
    struct Case {
        const char* what;
        automerge::Bytes bytes;
    };
    // "bits missing" has the same 3, 10, 7 header as the size test above, which needs four bytes
    // of bits, but only two bytes follow it.
    const Case cases[] = {
        {"header cut short", {0x03, 0x0a}},
        {"bits missing", {0x03, 0x0a, 0x07, 0x00, 0x00}},
        {"huge entry count", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 0x0a, 0x07}},
        {"absurd probe count", {0x01, 0x0a, 0xff, 0xff, 0x03, 0x00, 0x00}},
        {"overlong leb", {0x81, 0x00, 0x0a, 0x07, 0x00, 0x00}},
    };
    for (const Case& c : cases) EXPECT_FALSE(BloomFilter::decode(c.bytes).ok()) << c.what;
}

}  // namespace
