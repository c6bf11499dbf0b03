// A sync server that floods, sends what we refuse or repeats itself: the client's memory, its
// log and its reconnection rate stay bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "fake_repo_server.h"
#include "sync/fault_log.h"
#include "sync/repo_connection.h"
#include "sync/server_sync.h"
#include "sync/sync_link.h"

namespace {

using namespace chat::sync;
using namespace std::chrono_literals;
using sync_test::FakeRepoServer;
using sync_test::FakeSession;
using sync_test::ServerDoc;
using sync_test::serve;
using sync_test::wait_until;

const std::string kDocId = "262uvZPFtnACoRf6EjSiTjnTazW7";

// Lines logged from any thread.
class CapturedLog {
public:
    LogSink sink() {
        return [this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        };
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    size_t count(const std::string& part) const {
        size_t n = 0;
        for (const auto& line : lines()) n += line.find(part) != std::string::npos;
        return n;
    }
    // The waits the client announced before reconnecting, in order.
    std::vector<int> backoffs() const {
        const std::string wait = "trying again in ";
        std::vector<int> waits;
        for (const auto& line : lines())
            if (auto at = line.find(wait); at != std::string::npos) waits.push_back(std::stoi(line.substr(at + wait.size())));
        return waits;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

ServerSyncOptions quick_options(const std::string& url, CapturedLog& log) {
    auto options = sync_test::quick_sync_options(url, kDocId);
    options.backoff_max = 5000ms;
    options.log = log.sink();
    return options;
}

void put_item(automerge::Document& doc, const std::string& key) {
    ASSERT_TRUE(doc.put(automerge::kRoot, key, automerge::Scalar::str(key)));
    doc.commit();
}

// Answers the client's sync messages until it leaves or, when `until` is given, until the server
// holds that item and the client had a moment to take the answer in.
void answer(FakeSession& session, const std::string& peer, ServerDoc& server, const std::string& until = "") {
    SyncLink link;
    while (auto m = session.read()) {
        {
            std::lock_guard lock(server.mutex);
            if (!sync_test::answer_sync(session, peer, link, server, m->data)) return;
        }
        if (!until.empty() && server.has(until)) {
            std::this_thread::sleep_for(300ms);
            return;
        }
    }
}

RepoMessage ephemeral(const std::string& peer, uint64_t count, size_t size) {
    return {.type = "ephemeral", .sender_id = "js", .target_id = peer, .document_id = kDocId,
            .data = Bytes(size, 0x40), .count = count, .session_id = "s"};
}

}  // namespace

// 500 presence messages of 64 KiB (32 MB), then a proper sync: the client keeps none of them
// unless asked to, and then no more than its limits, the newest last.
TEST(HostileServer, EphemeralFloodKeepsMemoryBounded) {
    constexpr uint64_t kFlood = 500;
    constexpr size_t kSize = 64 << 10;
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        ServerDoc server{kDocId};
        put_item(server.doc, "from-server");
        FakeRepoServer fake([&](FakeSession& session, int) {
            std::string peer;
            if (!session.accept_join(&peer)) return;
            for (uint64_t i = 1; i <= kFlood; ++i)
                if (!session.write(ephemeral(peer, i, kSize))) return;
            answer(session, peer, server);
        });
        automerge::Document doc;
        CapturedLog log;
        auto options = quick_options(fake.url(), log);
        options.keep_ephemeral = keep;
        ServerSync sync(options);
        size_t most_bytes = 0;
        ASSERT_TRUE(wait_until([&] { return sync.status().in_sync && !doc.heads().empty(); }, [&] {
            sync.poll(doc);
            most_bytes = std::max(most_bytes, sync.ephemeral_bytes());
        }));
        auto kept = sync.take_ephemeral();
        EXPECT_LE(most_bytes, kMaxEphemeralBytes);
        if (!keep) {
            EXPECT_EQ(most_bytes, 0u);
            EXPECT_TRUE(kept.empty());
            continue;
        }
        size_t bytes = 0;
        for (const auto& m : kept) bytes += m.data.size();
        EXPECT_LE(kept.size(), kMaxEphemeralKept);
        EXPECT_LE(bytes, kMaxEphemeralBytes);
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(kept.back().count, kFlood);
        EXPECT_EQ(sync.ephemeral_bytes(), 0u);
    }
}

// The wait before each reconnection doubles while connections end badly, and stays at the
// minimum while they prove healthy before they end.
TEST(HostileServer, BackoffGrowsUntilAConnectionProvesHealthy) {
    struct Case {
        const char* name;
        std::function<void(FakeSession&, const std::string& peer, ServerDoc&)> after_join;
        std::chrono::milliseconds healthy_after;
        bool grows;
    };
    const Case cases[] = {
        {"garbage frame", [](FakeSession& s, auto&, auto&) { s.write_binary({0xff, 0x00}); s.read(); }, 30s, true},
        {"frame over the limit", [](FakeSession& s, auto&, auto&) { s.write_binary(Bytes(100000, 0x40)); s.read(); },
         30s, true},
        {"sync data that does not apply",
         [](FakeSession& s, const std::string& peer, auto&) {
             s.write({.type = "sync", .sender_id = "fake-server", .target_id = peer, .document_id = kDocId, .data = {1, 2}});
             s.read();
             s.read();
         },
         30s, true},
        {"leaves right after the join", [](FakeSession&, auto&, auto&) {}, 30s, true},
        {"leaves after a sync exchange",
         [](FakeSession& s, const std::string& peer, ServerDoc& server) { answer(s, peer, server, "mine"); }, 30s, false},
        {"leaves after a while without faults",
         [](FakeSession&, auto&, auto&) { std::this_thread::sleep_for(300ms); }, 100ms, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerDoc server{kDocId};
        put_item(server.doc, "from-server");
        FakeRepoServer fake([&](FakeSession& session, int) {
            std::string peer;
            if (session.accept_join(&peer)) c.after_join(session, peer, server);
        });
        automerge::Document doc;
        put_item(doc, "mine");
        CapturedLog log;
        auto options = quick_options(fake.url(), log);
        options.max_message_bytes = 65536;
        options.healthy_after = c.healthy_after;
        ServerSync sync(options);
        ASSERT_TRUE(wait_until([&] { return log.backoffs().size() >= 4; }, [&] { sync.poll(doc); }, 30s));
        auto waits = log.backoffs();
        waits.resize(4);
        if (c.grows) EXPECT_EQ(waits, (std::vector<int>{20, 40, 80, 160}));
        else EXPECT_EQ(waits, (std::vector<int>{20, 20, 20, 20}));
    }
}

// Thousands of messages the client drops, before and after the join, make a few lines and a
// count, not a line each.
TEST(HostileServer, RepeatedFaultsAreLoggedRateLimited) {
    constexpr int kFlood = 2000;
    struct Case {
        const char* name;
        bool before_join;
        RepoMessage message;
        const char* line;
    };
    const Case cases[] = {
        {"unknown type", false, {.type = "remote-heads-changed", .sender_id = "fake-server"}, "unknown type"},
        {"other document", false, {.type = "sync", .sender_id = "fake-server", .document_id = "2cQGcnrvN8eGb6d8tY5aVqYgT3BJ"},
         "a document we do not sync"},
        {"server errors", false, {.type = "error", .sender_id = "fake-server", .message = "no"}, "the server reports"},
        {"before the join", true, {.type = "remote-heads-changed", .sender_id = "fake-server"}, "before the join"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerDoc server{kDocId};
        put_item(server.doc, "from-server");
        FakeRepoServer fake([&](FakeSession& session, int) {
            if (c.before_join) {
                for (int i = 0; i < kFlood; ++i) session.write(c.message);
                return serve(session, server);
            }
            std::string peer;
            if (!session.accept_join(&peer)) return;
            for (int i = 0; i < kFlood; ++i) session.write(c.message);
            answer(session, peer, server);
        });
        CapturedLog log;
        {
            automerge::Document doc;
            ServerSync sync(quick_options(fake.url(), log));
            ASSERT_TRUE(wait_until([&] { return sync.status().in_sync && !doc.heads().empty(); }, [&] { sync.poll(doc); }));
        }
        EXPECT_GE(log.count(c.line), 1u);
        EXPECT_LE(log.count(c.line), FaultLog::kDefaultBurst + 2);
        EXPECT_EQ(log.count("more)"), 1u) << "the left-out lines are summed up once the client goes";
    }
}

// While the owner does not take what arrived, the connection reads no further than its budget
// of pending bytes (plus the one message that crossed it).
TEST(HostileServer, ReadingWaitsWhileTheOwnerIsBehind) {
    constexpr int kFlood = 80;
    constexpr size_t kSize = 256 << 10;
    constexpr size_t kBudget = 1 << 20;
    std::atomic<int> written{0};
    FakeRepoServer fake([&](FakeSession& session, int) {
        std::string peer;
        if (!session.accept_join(&peer)) return;
        for (int i = 0; i < kFlood; ++i) {
            if (!session.write({.type = "sync", .sender_id = "fake-server", .target_id = peer, .document_id = kDocId,
                                .data = Bytes(kSize, 0x42)}))
                return;
            ++written;
        }
        session.read();
    });
    CapturedLog log;
    RepoConnectionOptions options;
    options.url = fake.url();
    options.peer_id = "me";
    options.max_pending_bytes = kBudget;
    options.log = log.sink();
    RepoConnection connection(options);
    // Everything the server could write is in the kernel's buffers or ours by now.
    wait_until([&] { return written == kFlood || connection.pending_bytes() > kBudget + kSize; }, {}, 3s);
    EXPECT_LE(connection.pending_bytes(), kBudget + kSize);
    // Taking the messages lets reading go on, to the end of the flood.
    size_t taken = 0;
    EXPECT_TRUE(wait_until([&] { return taken == kFlood; }, [&] {
        while (auto event = connection.poll_event()) taken += event->kind == ConnectionEvent::Kind::message;
    }));
    EXPECT_EQ(connection.pending_bytes(), 0u);
}

TEST(FaultLog, WritesABurstThenOneLinePerIntervalWithTheCountLeftOut) {
    std::vector<std::string> lines;
    auto t0 = FaultLog::Clock::time_point{} + std::chrono::hours(1);
    {
        FaultLog log([&](const std::string& line) { lines.push_back(line); }, 2, 10s);
        for (int i = 0; i < 6; ++i) log.report("a", "a" + std::to_string(i), t0 + std::chrono::seconds(i));
        log.report("b", "b0", t0);  // another kind has a burst of its own
        log.report("a", "a-late", t0 + 12s);
        log.report("a", "a-after", t0 + 13s);
        log.report("a", "a-last", t0 + 14s);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"a0", "a1", "b0", "a-late (4 more before it)",
                                               "a-last (the last of 2 more)"}));
}
