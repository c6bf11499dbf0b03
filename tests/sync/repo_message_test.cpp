/*
 * Tests the repo message codec and the server URL parser. Fixed frames are decoded and checked
 * field by field, and each message type is encoded and decoded back to an equal value. Malformed,
 * oversized or over-nested frames must be refused. URL strings are checked for scheme, host,
 * default port and target. Frames are written as spaced hex and turned into bytes by from_hex.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/repo_message.h"
#include "sync/server_url.h"

namespace {

using namespace chat::sync;

// Spaces are removed so tests can group bytes, then every two hex digits make one byte. A trailing
// odd digit is dropped because the loop needs i + 1 < size, and a pair without a valid leading hex
// digit makes stoi throw, failing the test.
Bytes from_hex(std::string hex) {
    std::erase(hex, ' ');
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace

// Frames as the JS client and the sync server send them (16-bit map headers, `undefined`).
TEST(RepoMessage, DecodesFramesJsSends) {
    // The expectations show that an undefined value in the frame decodes to an empty storage_id,
    // not to an error.
    auto join = decode_repo_message(from_hex(
        "b9 0004 64 74797065 64 6a6f696e 68 73656e6465724964 65 616c696365"
        "6c 706565724d65746164617461 b9 0002 69 73746f726167654964 f7 6b 6973457068656d6572616c f5"
        "78 19 737570706f7274656450726f746f636f6c56657273696f6e73 81 61 31"));
    ASSERT_TRUE(join) << join.error();
    EXPECT_EQ(join->type, "join");
    EXPECT_EQ(join->sender_id, "alice");
    EXPECT_TRUE(join->is_ephemeral);
    EXPECT_EQ(join->storage_id, "");
    EXPECT_EQ(join->supported_protocol_versions, std::vector<std::string>{"1"});

    // Comparing data against from_hex of the same bytes shows the byte string passes through the
    // decoder unchanged.
    auto request = decode_repo_message(from_hex(
        "b9 0005 64 74797065 67 72657175657374 68 7461726765744964 71 73746f726167652d7365727665722d766d"
        "6a 646f63756d656e744964 78 1c 32363275765a5046746e41436f526636456a5369546a6e54617a5737"
        "64 64617461 4a 42000001000000020284 68 73656e6465724964 63 626f62"));
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->type, "request");
    EXPECT_EQ(request->target_id, "storage-server-vm");
    EXPECT_EQ(request->document_id, "262uvZPFtnACoRf6EjSiTjnTazW7");
    EXPECT_EQ(request->data, from_hex("42000001000000020284"));
    EXPECT_EQ(request->sender_id, "bob");
}

// Between them the cases set protocol versions, storage id, is_ephemeral, count, session id and
// message. A field the encoder leaves out or the decoder misreads therefore breaks the equality
// check.
TEST(RepoMessage, EveryTypeSurvivesEncoding) {
    RepoMessage join{.type = "join", .sender_id = "me", .supported_protocol_versions = {"1"}};
    RepoMessage peer{.type = "peer", .sender_id = "srv", .target_id = "me", .is_ephemeral = false,
                     .storage_id = "627db176-a222-4a37-a2e0-f259afdc57b6", .selected_protocol_version = "1"};
    RepoMessage sync{.type = "sync", .sender_id = "me", .target_id = "srv", .document_id = "262uvZPFtnACoRf6EjSiTjnTazW7",
                     .data = {0x42, 0, 1}};
    RepoMessage ephemeral{.type = "ephemeral", .sender_id = "me", .target_id = "srv", .document_id = "d",
                          .data = {0xa0}, .count = 7, .session_id = "s1"};
    RepoMessage unavailable{.type = "doc-unavailable", .sender_id = "srv", .target_id = "me", .document_id = "d"};
    RepoMessage error{.type = "error", .sender_id = "srv", .target_id = "me", .message = "unsupported protocol version"};
    for (const RepoMessage& m : {join, peer, sync, ephemeral, unavailable, error}) {
        SCOPED_TRACE(m.type);
        auto back = decode_repo_message(encode_repo_message(m));
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, m);
    }
}

// Every frame here must make decoding fail. The cases cover wrong structure, wrong field types,
// truncation, declared lengths far beyond the frame, indefinite lengths, trailing bytes, deep
// nesting, an oversized text field and tagged values.
TEST(RepoMessage, RefusesHostileFrames) {
    struct Case {
        const char* name;
        Bytes frame;
    };
    // Two thousand nested array headers around one integer make a frame that is otherwise well
    // formed, so only a depth limit can refuse it.
    Bytes deep(2000, 0x81);  // [[[[...
    deep.push_back(0x01);
    // Padding is appended so the frame is complete, leaving the text length limit as the only
    // reason to refuse it.
    Bytes long_text = from_hex("a2 64 74797065 64 73796e63 68 73656e6465724964 79 2000");
    long_text.resize(long_text.size() + 0x2000, 'a');
    const Case cases[] = {
        {"empty", {}},
        {"garbage", from_hex("ffffff")},
        {"null", from_hex("f6")},
        {"array", from_hex("8101")},
        {"map without type", from_hex("a1 63 666f6f 01")},
        {"type not text", from_hex("a1 64 74797065 01")},
        {"data not bytes", from_hex("a2 64 74797065 64 73796e63 64 64617461 63 616263")},
        {"count negative", from_hex("a2 64 74797065 69 657068656d6572616c 65 636f756e74 20")},
        {"cut short", from_hex("a2 64 74797065 64 7379")},
        {"string longer than the frame", from_hex("a1 64 74797065 7b 7fffffffffffffff")},
        {"map longer than the frame", from_hex("bb 7fffffffffffffff")},
        {"indefinite length", from_hex("bf 64 74797065 64 73796e63 ff")},
        {"trailing bytes", from_hex("a1 64 74797065 64 73796e63 00")},
        {"nested too deep", deep},
        {"text field too long", long_text},
        {"tagged data", from_hex("a2 64 74797065 64 73796e63 64 64617461 c2 41 00")},
    };
    for (const Case& c : cases) EXPECT_FALSE(decode_repo_message(c.frame)) << c.name;
}

// Decoding keeps any type string and leaves dropping unknown types to the caller, so new message
// kinds do not fail at the codec.
TEST(RepoMessage, UnknownFieldsAndTypesAreKeptApart) {
    // An unknown type decodes (the caller drops it); unknown fields are ignored.
    auto m = decode_repo_message(from_hex("a2 64 74797065 63 6e6577 63 666f6f 82 01 02"));
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->type, "new");
}

TEST(RepoMessage, UndefinedIsAbsentOnlyWhereItIsAValue) {
    // {"type": "sync", "documentId": undefined, "data": h'f7'}: the byte inside the byte string stays.
    auto m = decode_repo_message(from_hex("a3 64 74797065 64 73796e63 6a 646f63756d656e744964 f7 64 64617461 41 f7"));
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->document_id, "");
    EXPECT_EQ(m->data, Bytes{0xf7});
}

// The good cases show the rules: port 80 for ws and 443 for wss when none is given, and an empty
// path becomes "/". The query is kept and the fragment dropped. IPv6 brackets are stripped and
// leading zeros in a port are normalized.
TEST(ServerUrl, ParsesTheFormsPeopleType) {
    struct Case {
        const char* text;
        bool tls;
        const char* host;
        const char* port;
        const char* target;
    };
    const Case good[] = {
        {"ws://127.0.0.1:3030", false, "127.0.0.1", "3030", "/"},
        {"ws://localhost", false, "localhost", "80", "/"},
        {"wss://sync.example.org/repo?x=1", true, "sync.example.org", "443", "/repo?x=1"},
        {"ws://[::1]:8080/", false, "::1", "8080", "/"},
        {"wss://h:0443#frag", true, "h", "443", "/"},
    };
    for (const Case& c : good) {
        auto url = parse_server_url(c.text);
        ASSERT_TRUE(url) << c.text << ": " << url.error();
        EXPECT_EQ(url->tls, c.tls) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
        EXPECT_EQ(url->target, c.target) << c.text;
    }
    // Refused: empty text, another scheme, no host, port 0 or above 65535, a non-digit port, an
    // unclosed bracket, user info, and spaces in the host or path.
    const char* bad[] = {"", "http://h", "ws://", "ws://:80", "ws://h:0", "ws://h:65536", "ws://h:8a",
                         "ws://[::1", "ws://u@h", "ws://h h/", "ws://h/a b"};
    for (const char* text : bad) EXPECT_FALSE(parse_server_url(text)) << text;
}
