/*
 * Tests ServerSync, the client side of document sync, against a fake repo server made per test.
 * Each test puts an item in the server's document and usually one in the client's, then polls the
 * client until both sides hold the expected items or a status flag turns on. The tests cover
 * reconnecting with offline edits, asking for a document the server lacks and recovering from a
 * misbehaving first connection. They also cover waiting for a slow server and ignoring foreign,
 * unknown or repeated messages. fake.connections() shows whether the client reconnected.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "fake_repo_server.h"
#include "sync/server_sync.h"
#include "sync/sync_link.h"

namespace {

using namespace chat::sync;
using namespace std::chrono_literals;
using sync_test::FakeRepoServer;
using sync_test::FakeSession;
using sync_test::wait_until;
using sync_test::ServerDoc;
using sync_test::serve;

const std::string kDocId = "262uvZPFtnACoRf6EjSiTjnTazW7";

// Each item is its own root key, so items made apart never conflict.
void put_item(automerge::Document& doc, const std::string& key) {
    // An ASSERT in a void helper fails the test but returns only from the helper; the caller
    // carries on.
    ASSERT_TRUE(doc.put(automerge::kRoot, key, automerge::Scalar::str(key)));
    doc.commit();
}

bool has_item(const automerge::Document& doc, const std::string& key) {
    return doc.get(automerge::kRoot, key).has_value();
}

ServerSyncOptions quick_options(const std::string& url) { return sync_test::quick_sync_options(url, kDocId); }

}  // namespace

TEST(ServerSync, ExchangesEditsBothWaysAndSendsOfflineEditsAfterReconnecting) {
    ServerDoc server{kDocId};
    put_item(server.doc, "from-server");
    std::atomic<bool> second_may_start{false};
    // index counts connections. The first one syncs until the server has the client's item and
    // then closes; later ones wait for the flag before serving.
    FakeRepoServer fake([&](FakeSession& session, int index) {
        if (index == 0) {
            // Syncs until the client holds the server's item, then drops the connection.
            std::string peer;
            if (!session.accept_join(&peer)) return;
            SyncLink link;
            while (auto m = session.read()) {
                std::lock_guard lock(server.mutex);
                if (!sync_test::answer_sync(session, peer, link, server, m->data)) return;
                // Returning ends the session, which the client sees as a lost connection.
                if (has_item(server.doc, "before")) return;
            }
            return;
        }
        while (!second_may_start) std::this_thread::sleep_for(2ms);
        serve(session, server);
    });

    automerge::Document doc;
    put_item(doc, "before");
    ServerSync sync(quick_options(fake.url()));
    ASSERT_TRUE(wait_until([&] { return has_item(doc, "from-server") && server.has("before"); }, [&] { sync.poll(doc); }));
    // Waiting until the client reports the drop makes the next edit an offline one.
    ASSERT_TRUE(wait_until([&] { return !sync.status().connected; }, [&] { sync.poll(doc); }));

    put_item(doc, "while-offline");
    second_may_start = true;
    EXPECT_TRUE(wait_until([&] { return server.has("while-offline") && sync.status().in_sync; }, [&] { sync.poll(doc); }));
    EXPECT_GE(fake.connections(), 2);
}

// The client starts with an empty document, so its first message after the join must be a request.
// The fake answers doc-unavailable, then reads so the connection stays open while the status is
// checked.
TEST(ServerSync, AsksForADocumentItLacksAndHearsItIsUnavailable) {
    std::atomic<bool> requested{false};
    FakeRepoServer fake([&](FakeSession& session, int) {
        std::string peer;
        if (!session.accept_join(&peer)) return;
        auto m = session.read();
        if (!m) return;
        // Only the first message after the join is checked.
        requested = m->type == "request" && m->document_id == kDocId;
        session.write({.type = "doc-unavailable", .sender_id = "fake-server", .target_id = peer, .document_id = kDocId});
        session.read();
    });
    automerge::Document doc;
    ServerSync sync(quick_options(fake.url()));
    EXPECT_TRUE(wait_until([&] { return sync.status().unavailable; }, [&] { sync.poll(doc); }));
    EXPECT_TRUE(requested);
}

// The first connection misbehaves; the client must drop or ignore what it got, keep its document
// whole, and sync on a later connection.
TEST(ServerSync, SurvivesHostileServers) {
    struct Case {
        const char* name;
        std::function<void(FakeSession&)> first_connection;
        bool must_reconnect;
    };
    // Wraps a case body so it runs only after the fake has accepted the client's join.
    auto after_join = [](std::function<void(FakeSession&, const std::string&)> then) {
        return [then](FakeSession& s) {
            std::string peer;
            if (s.accept_join(&peer)) then(s, peer);
        };
    };
    const Case cases[] = {
        {"garbage frame", after_join([](FakeSession& s, auto&) { s.write_binary({0xff, 0x00, 0x13}); s.read(); }), true},
        {"CBOR null", after_join([](FakeSession& s, auto&) { s.write_binary({0xf6}); s.read(); }), true},
        {"text frame", after_join([](FakeSession& s, auto&) { s.write_text("{\"type\":\"sync\"}"); s.read(); }), true},
        {"oversized frame", after_join([](FakeSession& s, auto&) { s.write_binary(Bytes(100000, 0x40)); s.read(); }), true},
        {"sync data that is not a sync message",
         after_join([](FakeSession& s, const std::string& peer) {
             // The data cannot be applied as a sync message; the reads that follow keep the
             // session from ending on its own.
             s.write({.type = "sync", .sender_id = "fake-server", .target_id = peer, .document_id = kDocId, .data = {1, 2, 3}});
             s.read();
             s.read();
         }),
         true},
        {"refused join",
         [](FakeSession& s) {
             // Reads the client's join and answers with an error instead of a peer message.
             s.read();
             s.write({.type = "error", .sender_id = "fake-server", .message = "unsupported protocol version"});
             s.read();
         },
         true},
        {"never answers the join", [](FakeSession&) { std::this_thread::sleep_for(2s); }, true},
        {"silent after the join", after_join([](FakeSession&, auto&) { std::this_thread::sleep_for(2500ms); }), true},
        {"silent after the join until the client leaves",
         after_join([](FakeSession& s, auto&) { EXPECT_TRUE(s.stay_silent_until_closed(15s)); }), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerDoc server{kDocId};
        put_item(server.doc, "from-server");
        FakeRepoServer fake([&](FakeSession& session, int index) {
            // Only the first connection misbehaves and every later one is served normally, so
            // reaching in_sync proves the client recovered.
            if (index == 0) c.first_connection(session);
            else serve(session, server);
        });
        automerge::Document doc;
        put_item(doc, "mine");
        auto options = quick_options(fake.url());
        // With this limit the 100000-byte frame counts as oversized.
        options.max_message_bytes = 65536;
        ServerSync sync(options);
        EXPECT_TRUE(wait_until([&] { return sync.status().in_sync && server.has("mine"); }, [&] { sync.poll(doc); }));
        EXPECT_TRUE(has_item(doc, "mine"));
        EXPECT_TRUE(has_item(doc, "from-server"));
        if (c.must_reconnect) EXPECT_GE(fake.connections(), 2);
    }
}

// A server that takes long over what we sent (its host acknowledging our pings while the
// program answers nothing) is waited for, not dropped and sent everything again.
TEST(ServerSync, WaitsForABusyServerOnTheSameConnection) {
    ServerDoc server{kDocId};
    put_item(server.doc, "from-server");
    // The delay passed to serve stays well below the 20 s silence timeout set below, so waiting,
    // not reconnecting, is the expected course.
    FakeRepoServer fake([&](FakeSession& session, int) { serve(session, server, 3 * 1500ms); });
    automerge::Document doc;
    put_item(doc, "mine");
    auto options = quick_options(fake.url());
    options.silence_timeout = 20s;
    ServerSync sync(options);
    EXPECT_TRUE(wait_until([&] { return sync.status().in_sync && server.has("mine"); }, [&] { sync.poll(doc); }));
    EXPECT_TRUE(has_item(doc, "from-server"));
    // A single connection shows the client never dropped the slow server and resent its changes.
    EXPECT_EQ(fake.connections(), 1);
}

TEST(ServerSync, IgnoresMessagesAboutOtherDocumentsAndUnknownTypes) {
    ServerDoc server{kDocId};
    put_item(server.doc, "from-server");
    FakeRepoServer fake([&](FakeSession& session, int) {
        std::string peer;
        if (!session.accept_join(&peer)) return;
        automerge::Document other;
        put_item(other, "foreign");
        automerge::SyncState state;
        // A fresh SyncState yields a valid sync message, so the client must refuse it for its
        // document id, not for bad data.
        auto foreign = automerge::generate_sync_message(other, state);
        session.write({.type = "sync", .sender_id = "fake-server", .target_id = peer,
                       .document_id = "2cQGcnrvN8eGb6d8tY5aVqYgT3BJ", .data = *foreign});
        session.write({.type = "remote-heads-changed", .sender_id = "fake-server", .target_id = peer});
        session.write({.type = "ephemeral", .sender_id = "js", .target_id = peer, .document_id = kDocId, .data = {0xa0},
                       .count = 2, .session_id = "s"});
        session.write({.type = "ephemeral", .sender_id = "js", .target_id = peer, .document_id = kDocId, .data = {0xa0},
                       .count = 2, .session_id = "s"});  // a repeat: dropped
        // Then behave.
        SyncLink link;
        while (auto m = session.read()) {
            std::lock_guard lock(server.mutex);
            if (!sync_test::answer_sync(session, peer, link, server, m->data)) return;
        }
    });
    automerge::Document doc;
    put_item(doc, "mine");
    auto options = quick_options(fake.url());
    // Presence messages are kept only with this option, and are then collected through
    // take_ephemeral.
    options.keep_ephemeral = true;
    ServerSync sync(options);
    std::vector<EphemeralMessage> presence;
    ASSERT_TRUE(wait_until([&] { return sync.status().in_sync && server.has("mine"); }, [&] {
        sync.poll(doc);
        for (auto& m : sync.take_ephemeral()) presence.push_back(std::move(m));
    }));
    EXPECT_FALSE(has_item(doc, "foreign"));
    EXPECT_EQ(fake.connections(), 1);
    // Two ephemeral messages with the same count and session were sent; only one may reach the
    // owner.
    ASSERT_EQ(presence.size(), 1u);
    EXPECT_EQ(presence[0].sender_id, "js");
    EXPECT_EQ(presence[0].count, 2u);
}
