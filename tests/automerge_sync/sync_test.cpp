/*
 * Runs two in-memory peers through complete sync exchanges and checks that they converge. It
 * starts from several splits of shared and divergent history, and it covers reconnects that keep
 * only the persisted state, single lost messages, a peer whose document was replaced, a read-only
 * peer, and malformed input. The sync helper alternates generating and receiving until a round
 * produces no message. reconnect rebuilds each state from its own encoding.
 */
#include <automerge/sync.h>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace {

using automerge::Bytes;
using automerge::Document;
using automerge::kRoot;
using automerge::Scalar;
using automerge::SyncState;

// Each actor byte gives a distinct 16-byte actor ID, so the two peers' changes never share an
// actor.
Document new_doc(uint8_t actor_byte) { return Document(automerge::ActorId{Bytes(16, actor_byte)}); }

// Makes one commit per key, so count edits make count changes. Keys are the prefix followed by 0,
// 1, …, so different prefixes never collide.
void edit(Document& doc, const std::string& key, int count) {
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(doc.put(kRoot, key + std::to_string(i), Scalar::int64(i)).ok());
        doc.commit(std::nullopt, 0);
    }
}

struct Peer {
    Document doc;
    SyncState state;
};

// Runs the exchange until neither side has anything to say. `drop` decides, per message in
// order, whether it is lost on the way. Returns the number of messages sent.
int sync(Peer& a, Peer& b, const std::function<bool(int)>& drop = {}) {
    int sent = 0;
    // The 100-round cap turns an exchange that never goes quiet into a test failure instead of a
    // hang.
    for (int round = 0; round < 100; ++round) {
        bool quiet = true;
        // a speaks first in each round, and b generates its message only after receiving a's, so b
        // can answer within the same round.
        for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
            auto message = automerge::generate_sync_message(from->doc, from->state);
            if (!message) continue;
            quiet = false;
            // With a drop function, the index advances for every generated message, lost or not,
            // so drop(n) decides the n-th message in send order. Without one, every message is
            // delivered and counted.
            if (drop && drop(sent++)) continue;
            if (!drop) ++sent;
            automerge::Status status = automerge::receive_sync_message(to->doc, to->state, *message);
            EXPECT_TRUE(status.ok()) << status.error().message;
        }
        if (quiet) return sent;
    }
    ADD_FAILURE() << "sync did not settle";
    return sent;
}

// What a connection drop leaves: the persisted state only.
void reconnect(Peer& peer) { peer.state = *SyncState::decode(peer.state.encode()); }

// Besides equal heads and keys, neither side may hold a change whose dependencies it lacks.
void expect_same(Document& a, Document& b) {
    EXPECT_EQ(a.heads(), b.heads());
    EXPECT_EQ(a.keys(kRoot), b.keys(kRoot));
    EXPECT_TRUE(a.get_missing_deps().empty());
    EXPECT_TRUE(b.get_missing_deps().empty());
}

struct Start {
    const char* what;
    int shared, only_a, only_b;
};

class SyncConverges : public testing::TestWithParam<Start> {};

// b forks after the shared edits, so those edits are common history and the a and b edits diverge.
// For example, "diverged" ends with 10 + 7 + 9 = 26 keys on both sides.
TEST_P(SyncConverges, BothSidesEndWithTheSameHeadsAndContent) {
    const Start& start = GetParam();
    Peer a{new_doc(0xa1), {}};
    edit(a.doc, "shared", start.shared);
    Peer b{a.doc.fork(automerge::ActorId{Bytes(16, 0xb2)}), {}};
    edit(a.doc, "a", start.only_a);
    edit(b.doc, "b", start.only_b);

    sync(a, b);
    expect_same(a.doc, b.doc);
    EXPECT_EQ(a.doc.keys(kRoot).size(), size_t(start.shared + start.only_a + start.only_b));
    // Once in sync, nobody has anything to say, also after new edits are exchanged.
    EXPECT_FALSE(automerge::generate_sync_message(a.doc, a.state));
    EXPECT_FALSE(automerge::generate_sync_message(b.doc, b.state));
    // These edits come after both states have seen convergence, so the second sync starts from
    // states that already hold the old shared heads.
    edit(b.doc, "later", 2);
    sync(a, b);
    expect_same(a.doc, b.doc);
}

INSTANTIATE_TEST_SUITE_P(Starts, SyncConverges,
                         testing::Values(Start{"both empty", 0, 0, 0}, Start{"one side empty", 0, 30, 0},
                                         Start{"identical", 20, 0, 0}, Start{"diverged", 10, 7, 9},
                                         Start{"one far behind", 3, 400, 1}, Start{"disjoint", 0, 12, 15}),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

TEST(Sync, SecondSessionSendsOnlyWhatChangedSinceTheSharedHeads) {
    Peer a{new_doc(0xa1), {}};
    Peer b{new_doc(0xb2), {}};
    edit(a.doc, "x", 50);
    sync(a, b);
    // reconnect keeps only the shared heads, so the new session has to find from the Bloom filter
    // alone which of a's changes b lacks.
    reconnect(a);
    reconnect(b);
    edit(a.doc, "y", 1);

    auto first = automerge::next_sync_message(a.doc, a.state);
    ASSERT_TRUE(first);
    auto bloom = first->have.at(0);
    EXPECT_EQ(bloom.last_sync, b.doc.heads());
    // The filter's first byte is its entry count, as in the Bloom filter header.
    EXPECT_EQ(bloom.bloom.at(0), 1);  // one change after the shared heads
    ASSERT_TRUE(automerge::receive_sync_message(b.doc, b.state, *first).ok());
    auto reply = automerge::next_sync_message(b.doc, b.state);
    ASSERT_TRUE(reply);
    // b has no change that a lacks, so its reply carries no changes.
    EXPECT_TRUE(reply->changes.empty());
    ASSERT_TRUE(automerge::receive_sync_message(a.doc, a.state, *reply).ok());
    auto changes = automerge::next_sync_message(a.doc, a.state);
    ASSERT_TRUE(changes);
    // b talked V2 (trailer), so the one change comes as one load_incremental blob.
    EXPECT_EQ(changes->version, automerge::SyncMessage::Version::V2);
    ASSERT_EQ(changes->changes.size(), 1u);
    EXPECT_EQ(changes->changes[0], *a.doc.get_change_by_hash(a.doc.heads()[0]));
    ASSERT_TRUE(automerge::receive_sync_message(b.doc, b.state, *changes).ok());
    sync(a, b);
    expect_same(a.doc, b.doc);
}

TEST(Sync, LostMessagesRecoverAfterReconnecting) {
    // Each run loses a different one of the first six messages, from message 0 to message 5.
    for (int lost = 0; lost < 6; ++lost) {
        Peer a{new_doc(0xa1), {}};
        edit(a.doc, "shared", 5);
        Peer b{a.doc.fork(automerge::ActorId{Bytes(16, 0xb2)}), {}};
        edit(a.doc, "a", 20);
        edit(b.doc, "b", 20);
        sync(a, b, [&](int index) { return index == lost; });
        reconnect(a);
        reconnect(b);
        sync(a, b);
        expect_same(a.doc, b.doc);
    }
}

TEST(Sync, PeerThatLostItsDataIsAskedToStartOver) {
    Peer a{new_doc(0xa1), {}};
    Peer b{new_doc(0xb2), {}};
    edit(a.doc, "x", 10);
    sync(a, b);
    Bytes kept = b.state.encode();  // b restarts from an old backup but keeps a's sync state
    Peer fresh_a{new_doc(0xa3), {}};
    edit(fresh_a.doc, "z", 2);
    reconnect(a);
    // The document a had is gone; the state still names heads that no longer exist locally.
    fresh_a.state = *SyncState::decode(a.state.encode());
    b.state = *SyncState::decode(kept);

    auto opening = automerge::next_sync_message(b.doc, b.state);
    ASSERT_TRUE(opening);
    ASSERT_TRUE(automerge::receive_sync_message(fresh_a.doc, fresh_a.state, *opening).ok());
    auto reset = automerge::next_sync_message(fresh_a.doc, fresh_a.state);
    ASSERT_TRUE(reset);
    ASSERT_EQ(reset->have.size(), 1u);
    // An empty last_sync and an empty bloom claim nothing in common. The following sync must
    // therefore carry all ten of b's x edits, which with the two z edits makes the 12 keys checked
    // below.
    EXPECT_TRUE(reset->have[0].last_sync.empty());
    EXPECT_TRUE(reset->have[0].bloom.empty());
    ASSERT_TRUE(automerge::receive_sync_message(b.doc, b.state, *reset).ok());
    sync(fresh_a, b);
    expect_same(fresh_a.doc, b.doc);
    EXPECT_EQ(fresh_a.doc.keys(kRoot).size(), 12u);
}

TEST(Sync, ReadOnlyPeerIsSentNoChanges) {
    Peer a{new_doc(0xa1), {}};
    Peer b{new_doc(0xb2), {}};
    edit(a.doc, "x", 3);
    auto opening = automerge::next_sync_message(b.doc, b.state);
    // The flag is set on the message before a receives it, so a treats b as read-only.
    opening->flags.read_only = true;
    ASSERT_TRUE(automerge::receive_sync_message(a.doc, a.state, *opening).ok());
    auto reply = automerge::next_sync_message(a.doc, a.state);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->changes.empty());
}

TEST(Sync, BadMessagesAreErrorsAndLeaveDocumentAndStateAlone) {
    Peer a{new_doc(0xa1), {}};
    edit(a.doc, "x", 2);
    auto heads = a.doc.heads();
    Bytes shared_before = a.state.encode();
    // A message cut short is refused before the state changes, so their_heads stays unset.
    EXPECT_FALSE(automerge::receive_sync_message(a.doc, a.state, Bytes{0x42, 0x05}).ok());
    EXPECT_FALSE(a.state.their_heads.has_value());

    automerge::SyncMessage garbage_changes;
    // These bytes do not form a valid change. The message is refused whether it is V1 or V2, and
    // afterwards the heads and the persisted state equal what they were before either call.
    garbage_changes.changes = {Bytes{0x85, 0x6f, 0x4a, 0x83, 0, 0, 0, 0, 1, 1, 0}};
    EXPECT_FALSE(automerge::receive_sync_message(a.doc, a.state, garbage_changes).ok());
    garbage_changes.version = automerge::SyncMessage::Version::V2;
    EXPECT_FALSE(automerge::receive_sync_message(a.doc, a.state, garbage_changes).ok());
    EXPECT_EQ(a.doc.heads(), heads);
    EXPECT_EQ(a.state.encode(), shared_before);
}

}  // namespace
