/*
 * Pins down the sync message wire format: the exact bytes written for one message, how the
 * trailing flags section is read from old and current peers, which malformed inputs decode
 * refuses, and that a persisted sync state keeps only the shared heads.
 */
#include <automerge/sync.h>

#include <gtest/gtest.h>

namespace {

using automerge::Bytes;
using automerge::ChangeHash;
using automerge::SyncMessage;
using automerge::SyncState;

// Returns a hash with every byte set to the given value, so expected encodings can be written out
// byte by byte.
ChangeHash filled(uint8_t byte) {
    ChangeHash hash;
    hash.bytes.fill(byte);
    return hash;
}

// Appends 32 copies of fill, which is the length of one hash as the expected bytes in this file
// lay it out.
Bytes with_hash(Bytes prefix, uint8_t fill) {
    prefix.insert(prefix.end(), 32, fill);
    return prefix;
}

TEST(SyncMessage, EncodesFieldsInOrderWithTheFlagsTrailer) {
    SyncMessage message;
    message.heads = {filled(0xbb), filled(0xaa)};  // written sorted
    message.have = {automerge::SyncHave{{}, {}}};
    message.changes = {{0x01, 0x02}};
    Bytes bytes = message.encode();

    Bytes expected{0x42, 0x02};
    expected.insert(expected.end(), 32, 0xaa);
    expected.insert(expected.end(), 32, 0xbb);
    expected.insert(expected.end(), {0x00, 0x01, 0x00, 0x00, 0x01, 0x02, 0x01, 0x02, 0x02, 0x02, 0x80});
    EXPECT_EQ(bytes, expected);

    auto decoded = SyncMessage::decode(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(decoded->heads, (std::vector<ChangeHash>{filled(0xaa), filled(0xbb)}));
    EXPECT_EQ(decoded->have, message.have);
    EXPECT_EQ(decoded->changes, message.changes);
    EXPECT_TRUE(decoded->has_trailer);
    EXPECT_EQ(decoded->capabilities, Bytes{0x02});
    // Re-encoding the decoded message gives back the input byte for byte, so decoding keeps the
    // trailer and capabilities and does not drop them.
    EXPECT_EQ(decoded->encode(), bytes);
}

TEST(SyncMessage, ReadsFlagsFromEveryHighByteAndAcceptsOldTrailers) {
    struct Case {
        const char* what;
        Bytes tail;
        bool has_trailer;
        automerge::SyncFlags flags;
    };
    const Case cases[] = {
        {"no trailer (old peer)", {}, false, {}},
        {"old capability list", {0x01, 0x02}, true, {}},
        {"current: supports reset", {0x02, 0x02, 0x84}, true, {false, false, true}},
        {"reset and read-only over two bytes", {0x02, 0x81, 0x82}, true, {true, true, false}},
        {"bytes after the trailer are ignored", {0x01, 0x84, 0x99, 0x98}, true, {false, false, true}},
    };
    for (const Case& c : cases) {
        // Every case shares this prefix of an otherwise empty message and differs only in the
        // bytes after it, so has_trailer and flags depend on the tail alone.
        Bytes bytes{0x43, 0x00, 0x00, 0x00, 0x00};
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        auto decoded = SyncMessage::decode(bytes);
        ASSERT_TRUE(decoded.ok()) << c.what << ": " << decoded.error().message;
        EXPECT_EQ(decoded->version, SyncMessage::Version::V2) << c.what;
        EXPECT_EQ(decoded->has_trailer, c.has_trailer) << c.what;
        EXPECT_EQ(decoded->flags, c.flags) << c.what;
    }
}

TEST(SyncMessage, RejectsMalformedMessages) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Several cases declare a count or length larger than the bytes that follow. Each must be
    // refused rather than read past the end of the input.
    const Case cases[] = {
        {"empty", {}},
        {"unknown type byte", {0x44, 0x00, 0x00, 0x00, 0x00}},
        {"sync state is not a message body", {0x43}},
        {"head cut short", {0x42, 0x01, 0xaa, 0xbb}},
        {"hash count beyond the input", {0x42, 0xff, 0xff, 0xff, 0xff, 0x0f}},
        {"have entry without bloom", with_hash({0x42, 0x00, 0x00, 0x01, 0x01}, 0x11)},
        {"change longer than the input", {0x42, 0x00, 0x00, 0x00, 0x01, 0x05, 0x01}},
        {"change count beyond the input", {0x42, 0x00, 0x00, 0x00, 0xff, 0xff, 0x03}},
        {"trailer longer than the input", {0x42, 0x00, 0x00, 0x00, 0x00, 0x03, 0x02}},
        {"overlong leb", {0x42, 0x80, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) EXPECT_FALSE(SyncMessage::decode(c.bytes).ok()) << c.what;
}

TEST(SyncState, PersistsOnlyTheSharedHeads) {
    SyncState state;
    state.shared_heads = {filled(0x01)};
    state.their_heads = std::vector<ChangeHash>{filled(0x02)};
    state.sent_hashes.insert(filled(0x03));
    state.in_flight = true;
    state.have_responded = true;
    state.peer_supports_v2 = true;

    // Only shared_heads reaches the encoding. their_heads, sent_hashes and the three flags are
    // session state, and after decoding they come back empty or false.
    Bytes bytes = state.encode();
    EXPECT_EQ(bytes, with_hash({0x43, 0x01}, 0x01));
    auto decoded = SyncState::decode(bytes);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->shared_heads, state.shared_heads);
    EXPECT_FALSE(decoded->their_heads.has_value());
    EXPECT_TRUE(decoded->sent_hashes.empty());
    EXPECT_FALSE(decoded->in_flight);
    EXPECT_FALSE(decoded->have_responded);
    EXPECT_FALSE(decoded->peer_supports_v2);

    // A default state encodes to its type byte and a head count of zero. Decoding refuses empty
    // input, the byte that starts a message, and a count of two with too few hash bytes after it.
    EXPECT_EQ(SyncState().encode(), (Bytes{0x43, 0x00}));
    EXPECT_FALSE(SyncState::decode(Bytes{}).ok());
    EXPECT_FALSE(SyncState::decode(Bytes{0x42, 0x00}).ok());
    EXPECT_FALSE(SyncState::decode(Bytes{0x43, 0x02, 0x00}).ok());
}

}  // namespace
