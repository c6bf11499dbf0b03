// The frame codec against the byte layout and its validity rules.
#include <gtest/gtest.h>

#include "call/media_frame.h"

namespace {

using chat::MediaFrame;
using chat::MediaKind;
using Bytes = std::vector<std::uint8_t>;

// Appends the low width bytes of value, least significant first, matching the codec's
// little-endian fields.
void put(Bytes& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A record built field by field, so each field can be made wrong on its own.
struct RecordFields {
    std::uint8_t kind = 1;
    std::size_t sender_size = 3;
    // declared_sender and declared_payload let a length field disagree with the bytes actually
    // written.
    std::optional<std::uint16_t> declared_sender;  // defaults to sender_size
    std::size_t payload_size = 5;
    std::optional<std::uint32_t> declared_payload;
    std::size_t trailing = 0;
    Bytes sender_bytes;  // overrides the sender content
};

// Writes the kind, sequence 7, a 1234 ms timestamp, the sender length and sender, the payload
// length and payload, then trailing zeros. The plain record is 23 fixed bytes plus 3 sender and 5
// payload bytes, 31 in all.
Bytes make_record(const RecordFields& fields) {
    Bytes out;
    out.push_back(fields.kind);
    put(out, 7, 8);
    put(out, 1234, 8);
    put(out, fields.declared_sender.value_or(static_cast<std::uint16_t>(fields.sender_size)), 2);
    // Explicit sender bytes replace the default run of 'u' characters, while the declared length
    // still comes from sender_size unless declared_sender is set.
    if (!fields.sender_bytes.empty()) out.insert(out.end(), fields.sender_bytes.begin(), fields.sender_bytes.end());
    else out.insert(out.end(), fields.sender_size, 'u');
    put(out, fields.declared_payload.value_or(static_cast<std::uint32_t>(fields.payload_size)), 4);
    out.insert(out.end(), fields.payload_size, 0xAB);
    out.insert(out.end(), fields.trailing, 0);
    return out;
}

struct DecodeCase {
    const char* name;
    RecordFields fields;
    bool decodes;
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, AcceptsOnlyWellFormedRecords) {
    auto record = make_record(GetParam().fields);
    EXPECT_EQ(chat::decode_media_frame(record).has_value(), GetParam().decodes);
}

// Starts from the plain record and applies one change, so each case differs from it in a single
// field.
RecordFields with(auto change) {
    RecordFields fields;
    change(fields);
    return fields;
}

// Together the cases set the sender length at 1 to 256 bytes and the payload at most 2097152
// bytes, refuse kind 3 and invalid UTF-8, and require the record to end exactly where its lengths
// say.
INSTANTIATE_TEST_SUITE_P(
    Records, DecodeTable,
    ::testing::Values(
        DecodeCase{"plain", RecordFields{}, true},
        DecodeCase{"sender_0", with([](auto& s) { s.sender_size = 0; }), false},
        DecodeCase{"sender_1", with([](auto& s) { s.sender_size = 1; }), true},
        DecodeCase{"sender_256", with([](auto& s) { s.sender_size = 256; }), true},
        DecodeCase{"sender_257", with([](auto& s) { s.sender_size = 257; }), false},
        DecodeCase{"trailing_byte", with([](auto& s) { s.trailing = 1; }), false},
        DecodeCase{"payload_missing_byte", with([](auto& s) { s.declared_payload = 6; }), false},
        DecodeCase{"payload_at_limit", with([](auto& s) { s.payload_size = 2097152; }), true},
        DecodeCase{"payload_over_limit", with([](auto& s) { s.payload_size = 2097153; }), false},
        DecodeCase{"payload_declared_over_limit",
                   with([](auto& s) {
                       s.payload_size = 0;
                       // A claimed length over the limit is refused even though no payload bytes
                       // follow.
                       s.declared_payload = 2097153;
                   }),
                   false},
        DecodeCase{"sender_longer_than_record",
                   with([](auto& s) {
                       s.sender_size = 2;
                       // The claimed sender runs past the end of a 25-byte record.
                       s.declared_sender = 200;
                       s.payload_size = 0;
                   }),
                   false},
        DecodeCase{"kind_screen", with([](auto& s) { s.kind = 2; }), true},
        DecodeCase{"kind_3", with([](auto& s) { s.kind = 3; }), false},
        DecodeCase{"sender_invalid_utf8", with([](auto& s) { s.sender_bytes = {'a', 0xC3, 0x28}; }), false},
        DecodeCase{"sender_overlong_utf8", with([](auto& s) { s.sender_bytes = {0xC0, 0xAF, 'a'}; }), false},
        DecodeCase{"sender_surrogate", with([](auto& s) { s.sender_bytes = {0xED, 0xA0, 0x80}; }), false},
        DecodeCase{"sender_multibyte_utf8", with([](auto& s) { s.sender_bytes = {0xC3, 0xA9, 'x'}; }), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaFrameCodec, ShortRecordsNeverDecode) {
    // Every strict prefix of the 31-byte plain record, from empty up to one byte short, must fail
    // to decode.
    auto record = make_record(RecordFields{});
    for (std::size_t size = 0; size < record.size(); ++size)
        EXPECT_FALSE(chat::decode_media_frame(std::span(record.data(), size))) << size;
}

TEST(MediaFrameCodec, EncodesTheDocumentedLayout) {
    MediaFrame frame{"ab", {9, 8}, chat::MediaTime{1, 500'000'000}, 0x0102030405060708ull, MediaKind::screen};
    // The bytes are kind 2, then the eight sequence bytes low first, then 1500 ms as 0xDC 0x05 in
    // eight bytes. Next come the sender length 2 in two bytes and the sender, then the payload
    // length 2 in four bytes and the payload.
    Bytes expected = {2, 8, 7, 6, 5, 4, 3, 2, 1, 0xDC, 0x05, 0, 0, 0, 0, 0, 0, 2, 0, 'a', 'b', 2, 0, 0, 0, 9, 8};
    EXPECT_EQ(chat::encode_media_frame(frame), expected);
    EXPECT_EQ(chat::decode_media_frame(expected), frame);
}

TEST(MediaFrameCodec, TimestampKeepsWholeMilliseconds) {
    MediaFrame frame{"u", {}, chat::MediaTime{12, 345'678'901}, 3, MediaKind::audio};
    auto decoded = chat::decode_media_frame(*chat::encode_media_frame(frame));
    ASSERT_TRUE(decoded);
    // Nanoseconds are cut, not rounded, to whole milliseconds: 345'678'901 ns becomes 345 ms.
    EXPECT_EQ(decoded->timestamp, (chat::MediaTime{12, 345'000'000}));
}

TEST(MediaFrameCodec, InvalidFramesDoNotEncode) {
    MediaFrame good{"u", {1}, {}, 0, MediaKind::audio};
    auto bad_kind = good;
    bad_kind.kind = static_cast<MediaKind>(3);
    auto no_sender = good;
    no_sender.sender.clear();
    auto long_sender = good;
    long_sender.sender.assign(257, 'x');
    auto big_payload = good;
    big_payload.payload.assign(chat::kMaxMediaPayload + 1, 0);
    auto late = good;
    // One second past the largest whole-second value no longer fits in 64 bits of milliseconds.
    late.timestamp = chat::MediaTime{UINT64_MAX / 1000 + 1, 0};
    auto largest = good;
    largest.timestamp = chat::MediaTime{UINT64_MAX / 1000, 615'000'000};  // exactly 2^64 - 1 ms

    EXPECT_TRUE(chat::encode_media_frame(good));
    EXPECT_TRUE(chat::encode_media_frame(largest));
    // Each invalid frame breaks one rule the decoder also checks, and encoding it gives no bytes.
    for (const auto& frame : {bad_kind, no_sender, long_sender, big_payload, late})
        EXPECT_FALSE(chat::encode_media_frame(frame));
}

TEST(MediaFrameCodec, LargestFrameIsTheRecordLimit) {
    MediaFrame frame{std::string(256, 's'), Bytes(chat::kMaxMediaPayload, 1), {}, 0, MediaKind::camera};
    auto encoded = chat::encode_media_frame(frame);
    ASSERT_TRUE(encoded);
    // 23 fixed bytes plus a 256-byte sender and the full payload: 23 + 256 + 2097152 = 2097431.
    EXPECT_EQ(encoded->size(), 2097431u);
    EXPECT_EQ(encoded->size(), chat::kMaxEncodedMediaFrame);
}

TEST(MediaFrameCodec, StreamRecordPrefixIsLittleEndian) {
    auto prefix = chat::stream_record_prefix(2097432);
    // 2097432 is 0x00200118, written low byte first; it is one more than the largest encoded
    // frame.
    EXPECT_EQ(prefix, (Bytes{0x18, 0x01, 0x20, 0x00}));
    EXPECT_EQ(chat::read_stream_record_prefix(std::span<const std::uint8_t, 4>(prefix.data(), 4)), 2097432u);
}

}  // namespace
