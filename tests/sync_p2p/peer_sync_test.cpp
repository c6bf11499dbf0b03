/*
 * Tests peer-to-peer sync between parties, each a persisted store in its own temporary folder with
 * a PeerSync started on one shared runtime and bound to loopback. One party creates an invite,
 * another parses and joins it, and the tests then stop and reopen parties to check that they
 * reconnect from what they remembered. Other tests check that peers with a guessed secret or
 * another document are refused, and that the endpoint key seed stays out of the log. Nothing runs
 * by itself: each wait_until step polls every party, and a party flushes its store only when its
 * poll reports a change.
 */
#include <gtest/gtest.h>
#include <p2p/runtime.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "orvo_ui/persist.h"
#include "sync/invite.h"
#include "sync/peer_book.h"
#include "sync/peer_sync.h"

namespace {

using namespace chat::sync;
using orvo_ui::persist::Store;

// Each item is its own root key, so items made apart never conflict.
void put_item(automerge::Document& doc, const std::string& key) {
    // A fatal assertion here returns only from put_item, not from the calling test; commit makes
    // the change part of the document's heads.
    ASSERT_TRUE(doc.put(automerge::kRoot, key, automerge::Scalar::str(key)));
    doc.commit();
}

bool has_item(const automerge::Document& doc, const std::string& key) {
    return doc.get(automerge::kRoot, key).has_value();
}

// The step runs before each check, so even a condition that is already true costs one step; with
// the 5 ms pause, the 30 s default allows at most about 6000 rounds before it returns false.
bool wait_until(const std::function<bool()>& done, const std::function<void()>& step,
                std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// One party: a store in its own data folder and, while running, its peer sync.
struct Party {
    std::filesystem::path data;
    // Optional so that a party can close its store and reopen the same folder, which models a
    // restart.
    std::optional<Store> store;
    std::unique_ptr<PeerSync> sync;

    void open() {
        // The store file lives at data/workspace.automerge, so each party's folder is separate and
        // survives stop().
        auto opened = orvo_ui::persist::open_migrating("workspace", data / "workspace.automerge");
        ASSERT_TRUE(opened) << opened.error();
        store.emplace(std::move(opened.value()));
    }
    void start(p2p::Runtime& runtime, const std::string& document_id) {
        PeerSyncOptions options;
        options.document_id = document_id;
        options.endpoint.bind_addrs = {"127.0.0.1"};
        // Short redial bounds let a restarted party be dialed again within the test's waits.
        options.redial_min = std::chrono::milliseconds(50);
        options.redial_max = std::chrono::milliseconds(500);
        auto started = PeerSync::start(*store, runtime, options);
        ASSERT_TRUE(started) << started.error();
        sync = std::move(started.value());
    }
    void stop() {
        // The sync is released before the store it was started on.
        sync.reset();
        store.reset();
    }
    automerge::Document& doc() { return store->document(); }
    void poll() {
        // The flush result is discarded; a later poll that reports a change flushes again.
        if (sync && sync->poll(doc())) (void)store->flush();
    }
};

class PeerSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ORVO_P2P_BIND", "127.0.0.1", 1);
        std::string pattern = (std::filesystem::temp_directory_path() / "orvo-peer-sync-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_a.data = m_root / "a";
        m_b.data = m_root / "b";
        m_c.data = m_root / "c";
    }
    void TearDown() override {
        // Stopping a party that was never opened only resets empty members, so all three can be
        // stopped unconditionally.
        m_a.stop();
        m_b.stop();
        m_c.stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    void poll_all() {
        m_a.poll();
        m_b.poll();
        m_c.poll();
    }

    std::filesystem::path m_root;
    // Declared before the parties, so it is destroyed after them.
    p2p::Runtime m_runtime;
    Party m_a, m_b, m_c;
};

}  // namespace

TEST_F(PeerSyncTest, InviteSyncsTwoStoresAndTheyFindEachOtherAfterEitherRestarts) {
    m_a.open();
    put_item(m_a.doc(), "a1");
    std::string id = *m_a.store->document_id();
    m_a.start(m_runtime, id);
    auto invite_text = m_a.sync->create_invite();
    ASSERT_TRUE(invite_text) << invite_text.error();
    auto invite = parse_invite(*invite_text);
    ASSERT_TRUE(invite) << invite.error();
    EXPECT_EQ(invite->document_id, id);
    // The secret is in the text, never in what the peers remember about each other.
    EXPECT_EQ(invite_text->find(to_hex(invite->secret)), std::string::npos);

    m_b.open();
    // B must carry A's document id before start, because start is given that id as well.
    ASSERT_TRUE(m_b.store->set_document_id(id));
    m_b.start(m_runtime, id);
    ASSERT_TRUE(m_b.sync->join(*invite));
    // Both sides reporting in sync, not just B holding a1, is required before B edits.
    ASSERT_TRUE(wait_until([&] { return has_item(m_b.doc(), "a1") && m_a.sync->in_sync() && m_b.sync->in_sync(); },
                           [&] { poll_all(); }));
    put_item(m_b.doc(), "b1");
    ASSERT_TRUE(wait_until([&] { return has_item(m_a.doc(), "b1"); }, [&] { poll_all(); }));

    // B restarts on a new port; A edits meanwhile. B dials A at its remembered address.
    m_b.stop();
    put_item(m_a.doc(), "a2");
    m_b.open();
    // After a completed join, B's reopened peer book is no longer marked as joining, so the
    // restart relies on the remembered peer rather than the invite.
    EXPECT_FALSE(load_peer_book(*m_b.store)->joining);
    m_b.start(m_runtime, id);
    ASSERT_TRUE(wait_until([&] { return has_item(m_b.doc(), "a2"); }, [&] { poll_all(); }));

    // Now A restarts; B edits meanwhile. A dials B.
    m_a.stop();
    put_item(m_b.doc(), "b2");
    m_a.open();
    m_a.start(m_runtime, id);
    ASSERT_TRUE(wait_until([&] { return has_item(m_a.doc(), "b2") && m_a.sync->in_sync(); }, [&] { poll_all(); }));
    // Equal heads mean both documents now hold exactly the same set of changes.
    EXPECT_EQ(m_a.doc().heads(), m_b.doc().heads());
}

TEST_F(PeerSyncTest, APeerWithoutTheSecretGetsNothing) {
    m_a.open();
    put_item(m_a.doc(), "secret-plans");
    std::string id = *m_a.store->document_id();
    m_a.start(m_runtime, id);
    auto invite = parse_invite(*m_a.sync->create_invite());
    ASSERT_TRUE(invite);

    // C knows where A is and which document, but guesses the secret.
    Invite forged = *invite;
    // Only the secret is replaced with a random 32-byte key; the address and document id stay
    // those of the real invite.
    forged.secret = random_key32();
    m_c.open();
    ASSERT_TRUE(m_c.store->set_document_id(id));
    m_c.start(m_runtime, id);
    ASSERT_TRUE(m_c.sync->join(forged));
    // Two refusals on A and two failed dials on C show that C redialed and was refused each time,
    // not just once.
    ASSERT_TRUE(wait_until([&] { return m_a.sync->refused_peers() >= 2 && m_c.sync->failed_dials() >= 2; }, [&] { poll_all(); }));
    EXPECT_FALSE(has_item(m_c.doc(), "secret-plans"));
    // No heads at all: C received no change, not even A's first one.
    EXPECT_TRUE(m_c.doc().heads().empty());
    EXPECT_TRUE(m_a.sync->links().empty());
    EXPECT_TRUE(load_peer_book(*m_a.store)->peers.empty());

    // An invite for another document is refused too, even with the right secret.
    m_b.open();
    std::string other = *m_b.store->document_id();
    Invite elsewhere = *invite;
    elsewhere.document_id = other;
    m_b.start(m_runtime, other);
    ASSERT_TRUE(m_b.sync->join(elsewhere));
    // Taken after B joins but before any polling, so only B's attempts can raise the count.
    size_t refused_before = m_a.sync->refused_peers();
    ASSERT_TRUE(wait_until([&] { return m_a.sync->refused_peers() > refused_before; }, [&] { poll_all(); }));
    EXPECT_FALSE(has_item(m_b.doc(), "secret-plans"));
}

TEST_F(PeerSyncTest, BothRestartAndFindEachOtherAtTheirRememberedTickets) {
    ::testing::internal::CaptureStderr();
    m_a.open();
    put_item(m_a.doc(), "a1");
    std::string id = *m_a.store->document_id();
    m_a.start(m_runtime, id);
    // Recorded before the restart and compared afterwards to show that each endpoint keeps its
    // identity.
    std::string ticket_a = m_a.sync->ticket();
    auto invite = parse_invite(*m_a.sync->create_invite());
    ASSERT_TRUE(invite);
    m_b.open();
    ASSERT_TRUE(m_b.store->set_document_id(id));
    m_b.start(m_runtime, id);
    std::string ticket_b = m_b.sync->ticket();
    ASSERT_TRUE(m_b.sync->join(*invite));
    ASSERT_TRUE(wait_until([&] { return has_item(m_b.doc(), "a1") && m_a.sync->in_sync() && m_b.sync->in_sync(); },
                           [&] { poll_all(); }));

    // Both go away; each edits while the other is gone; both come back.
    m_a.stop();
    m_b.stop();
    m_a.open();
    // Each edit is made while the other party is stopped, so both sides hold a change the other
    // lacks.
    put_item(m_a.doc(), "a-offline");
    m_b.open();
    put_item(m_b.doc(), "b-offline");
    m_a.start(m_runtime, id);
    m_b.start(m_runtime, id);
    EXPECT_EQ(m_a.sync->ticket(), ticket_a);
    EXPECT_EQ(m_b.sync->ticket(), ticket_b);
    ASSERT_TRUE(wait_until([&] { return has_item(m_a.doc(), "b-offline") && has_item(m_b.doc(), "a-offline"); },
                           [&] { poll_all(); }));
    EXPECT_EQ(m_a.doc().heads(), m_b.doc().heads());

    // The endpoint's key seed stays in the owner-only metadata file and out of the log.
    auto book = load_peer_book(*m_a.store);
    ASSERT_TRUE(book);
    std::string seed = to_hex(book->endpoint_key);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find(seed), std::string::npos);
    auto metadata = m_a.store->directory() / "metadata.json";
    ASSERT_TRUE(std::filesystem::exists(metadata));
    // Masking with perms::all keeps only the permission bits, which must be exactly owner read and
    // write.
    EXPECT_EQ(std::filesystem::status(metadata).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}
