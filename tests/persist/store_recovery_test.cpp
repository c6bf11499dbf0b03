/*
 * Builds a store of 300 chat messages, then damages its snapshot, its log or both in ten ways.
 * After each reopening it checks how many messages are read, what damage is reported, that every
 * damaged file is kept as found, and what remains after compacting and reopening. A second test
 * empties the snapshot and gets every message back by syncing with a peer loaded from the
 * undamaged files. build_store records m_log_ends, and middle_of_log_message uses it so that a
 * case can damage one chosen change in the log.
 */
#include <automerge/sync.h>

#include <algorithm>
#include <optional>

#include "doc/apply_chat_action.h"
#include "doc/read_model.h"
#include "doc/seeds.h"
#include "store_fixture.h"

namespace {

namespace fs = std::filesystem;
using orvo_ui::persist::Options;
using orvo_ui::persist::Store;

// Messages in the snapshot written by the last compaction, and messages in the log after it.
constexpr int kSnapshotMessages = 280;
constexpr int kLogMessages = 20;
// 280 + 20 = 300 messages in all.
constexpr int kMessages = kSnapshotMessages + kLogMessages;

constexpr const char* kSnapshot = "snapshot.automerge";
constexpr const char* kLog = "changes.log";

void send_message(automerge::Document& doc, int number) {
    chat::ChatAction action{chat::ChatAction::SendMessage{.channel = "c_general",
                                                          .id = "m_" + std::to_string(number),
                                                          .author = "u_me",
                                                          .ts = 1'700'000'000 + number,
                                                          .text = "message number " + std::to_string(number)}};
    // Each message is one chat action; if it cannot be applied, the test fails.
    ASSERT_TRUE(chat::apply_chat_action(doc, action).has_value());
}

size_t message_count(const automerge::Document& doc) { return chat::read_messages(doc, "c_general").size(); }

void flip_byte(const fs::path& file, size_t at) {
    auto bytes = read_bytes(file);
    ASSERT_LT(at, bytes.size());
    // XOR with a nonzero value always changes the byte.
    bytes[at] ^= 0x5a;
    write_bytes(file, bytes);
}

void remove_previous_generation(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find(".previous") != std::string::npos) fs::remove(entry.path());
}

// The kept copies of `name` in `dir` ("<name>.damaged-...").
std::vector<fs::path> kept_copies(const fs::path& dir, const std::string& name) {
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind(name + ".damaged-", 0) == 0) copies.push_back(entry.path());
    return copies;
}

// A store of kMessages chat messages, compacted several times; the log holds the last
// kLogMessages, one change each, ending at `log_ends`.
class PersistRecovery : public StoreFixture {
public:
    // The middle of the log's message `index` (0 = the first after the last compaction).
    size_t middle_of_log_message(size_t index) const {
        // Message 0 starts at the log's beginning, and message i starts where message i-1 ended;
        // with ends {100, 210}, the middle of message 1 is (100 + 210) / 2 = 155.
        size_t begin = index == 0 ? 0 : m_log_ends[index - 1];
        return (begin + m_log_ends[index]) / 2;
    }

protected:
    void build_store() {
        Options often;
        // The small threshold makes several compactions run while the first 280 messages go in.
        often.compact_after_bytes = 4096;
        {
            Store store = open_ok(often);
            chat::seed_starter(store.document(), "u_me", "Me", "ME");
            for (int i = 0; i < kSnapshotMessages; ++i) {
                send_message(store.document(), i);
                ASSERT_TRUE(store.flush());
            }
            // A last compaction puts all 280 messages into the snapshot, so the log's first
            // message starts at byte 0, as middle_of_log_message assumes.
            ASSERT_TRUE(store.compact());
        }
        // Reopened with default options so that, as the class comment states, the next 20 messages
        // stay in the log.
        Store store = open_ok();
        for (int i = kSnapshotMessages; i < kMessages; ++i) {
            send_message(store.document(), i);
            ASSERT_TRUE(store.flush());
            // Records where each log message ends, for middle_of_log_message.
            m_log_ends.push_back(fs::file_size(m_store_dir / kLog));
        }
        // All 300 messages must be present before any damage is done.
        ASSERT_EQ(message_count(store.document()), static_cast<size_t>(kMessages));
    }

    std::vector<size_t> m_log_ends;
};

struct RecoveryCase {
    const char* name;
    void (*damage)(PersistRecovery& test, const fs::path& dir);
    // The number of messages in c_general that the reopened store must read.
    size_t messages_read;
    size_t unread_changes;  // 0: nothing is reported
    // Reported again once the log was rewritten: a lost change that nothing depends on leaves
    // no trace there.
    size_t unread_after_reopening;
    // The file whose kept copy the report names.
    const char* reported_copy_of;
};

// Where nothing older can stand in for the snapshot, the log's changes wait on the one change
// the snapshot ended with.
constexpr size_t kUnreadWithoutSnapshot = kLogMessages + 1;

}  // namespace

TEST_F(PersistRecovery, DamagedFilesLoseNoChangeThatCanBeRead) {
    build_store();
    const fs::path pristine = m_root / "pristine";
    // An undamaged copy, restored before each case and compared with afterwards to tell which
    // files a case changed.
    fs::copy(m_store_dir, pristine);

    const RecoveryCase cases[] = {
        {"a flipped byte in the middle of the newest snapshot",
         [](PersistRecovery&, const fs::path& dir) { flip_byte(dir / kSnapshot, fs::file_size(dir / kSnapshot) / 2); },
         kMessages, 0, 0, nullptr},
        {"an empty snapshot beside the log",
         [](PersistRecovery&, const fs::path& dir) { write_bytes(dir / kSnapshot, {}); }, kMessages, 0, 0,
         nullptr},
        {"a missing snapshot beside the log", [](PersistRecovery&, const fs::path& dir) { fs::remove(dir / kSnapshot); },
         kMessages, 0, 0, nullptr},
        {"a compaction stopped after moving the generation aside",
         [](PersistRecovery&, const fs::path& dir) {
             remove_previous_generation(dir);
             // Leaves the files as a compaction would if it stopped after moving the snapshot and
             // log to their ".previous" names; all 300 messages must still be read from there.
             fs::rename(dir / kSnapshot, dir / "snapshot.previous.automerge");
             fs::rename(dir / kLog, dir / "changes.previous.log");
         },
         kMessages, 0, 0, nullptr},
        {"a flipped byte in the middle of the log",
         [](PersistRecovery& test, const fs::path& dir) { flip_byte(dir / kLog, test.middle_of_log_message(7)); },
         kSnapshotMessages + 7, kLogMessages - 7, kLogMessages - 7, kLog},
        {"a flipped byte in the log's last change",
         [](PersistRecovery& test, const fs::path& dir) {
             // Only the last change is lost, and nothing depends on it, so after compacting and
             // reopening no unread change is reported.
             flip_byte(dir / kLog, test.middle_of_log_message(kLogMessages - 1));
         },
         kMessages - 1, 1, 0, kLog},
        {"flipped bytes in the newest snapshot and in the log",
         [](PersistRecovery& test, const fs::path& dir) {
             flip_byte(dir / kSnapshot, fs::file_size(dir / kSnapshot) / 2);
             // The snapshot damage is made up from the older generation, so only the log counts:
             // log messages 0 to 2 are read and 17 are reported unread.
             flip_byte(dir / kLog, test.middle_of_log_message(3));
         },
         kSnapshotMessages + 3, kLogMessages - 3, kLogMessages - 3, kLog},
        {"an empty snapshot and no older generation",
         [](PersistRecovery&, const fs::path& dir) {
             remove_previous_generation(dir);
             // With no older generation, every log change waits on the snapshot's last change, so
             // no message is read and kLogMessages + 1 = 21 changes are reported.
             write_bytes(dir / kSnapshot, {});
         },
         0, kUnreadWithoutSnapshot, kUnreadWithoutSnapshot, kSnapshot},
        {"a damaged snapshot and no older generation",
         [](PersistRecovery&, const fs::path& dir) {
             remove_previous_generation(dir);
             flip_byte(dir / kSnapshot, fs::file_size(dir / kSnapshot) / 2);
         },
         0, kUnreadWithoutSnapshot, kUnreadWithoutSnapshot, kSnapshot},
        {"a missing snapshot and no older generation",
         [](PersistRecovery&, const fs::path& dir) {
             remove_previous_generation(dir);
             // With no snapshot file to keep, the report names the kept copy of the log instead.
             fs::remove(dir / kSnapshot);
         },
         0, kUnreadWithoutSnapshot, kUnreadWithoutSnapshot, kLog},
    };

    for (const RecoveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_store_dir);
        // Each case starts from the undamaged store.
        fs::copy(pristine, m_store_dir);
        c.damage(*this, m_store_dir);
        std::map<std::string, std::vector<uint8_t>> damaged;
        // Records each damaged file that still exists, to compare with its kept copy and with the
        // report.
        for (const char* name : {kSnapshot, kLog})
            if (fs::exists(m_store_dir / name)) damaged[name] = read_bytes(m_store_dir / name);

        // Captured so that the store's damage messages stay out of the test output.
        testing::internal::CaptureStderr();
        {
            Store store = open_ok();
            EXPECT_EQ(message_count(store.document()), c.messages_read);
            const auto& report = store.damage();
            if (c.unread_changes == 0) {
                EXPECT_FALSE(report) << orvo_ui::persist::damage_text(*report);
            } else {
                ASSERT_TRUE(report);
                EXPECT_EQ(report->unread_changes, c.unread_changes);
                EXPECT_EQ(report->kept_copy.parent_path(), m_store_dir);
                EXPECT_EQ(report->kept_copy.filename().string().rfind(std::string(c.reported_copy_of) + ".damaged-", 0),
                          0u)
                    << report->kept_copy;
                // The kept copy must hold the file's bytes exactly as the case left them.
                EXPECT_EQ(read_bytes(report->kept_copy), damaged[c.reported_copy_of]);
                EXPECT_EQ(orvo_ui::persist::damage_text(*report),
                          "Part of this workspace could not be read (" + std::to_string(c.unread_changes) +
                              " changes); the damaged file is kept at " + report->kept_copy.string());
            }
            // Compacting what was read drops nothing that waits on what could not be read.
            ASSERT_TRUE(store.compact());
        }
        testing::internal::GetCapturedStderr();

        // Every damaged file is kept as it was found.
        for (const auto& [name, bytes] : damaged) {
            // A file that the case left unchanged needs no kept copy.
            if (bytes == read_bytes(pristine / name)) continue;
            auto copies = kept_copies(m_store_dir, name);
            // Each damaged file has exactly one copy, even after the compaction above.
            ASSERT_EQ(copies.size(), 1u) << name;
            EXPECT_EQ(read_bytes(copies[0]), bytes) << name;
        }

        testing::internal::CaptureStderr();
        Store reopened = open_ok();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(message_count(reopened.document()), c.messages_read);
        // After compacting what was read, the unread count may change; a lost last change, for
        // example, leaves none.
        EXPECT_EQ(reopened.damage() ? reopened.damage()->unread_changes : 0, c.unread_after_reopening);
    }
}

// What a damaged store could not read comes back from a peer that still has it, and the store
// holds it from then on.
TEST_F(PersistRecovery, SyncWithAPeerBringsBackWhatCouldNotBeRead) {
    build_store();
    // The peer is built from the undamaged snapshot plus the log applied on top, so it holds all
    // 300 messages.
    auto peer = automerge::Document::load(read_bytes(m_store_dir / kSnapshot));
    ASSERT_TRUE(peer) << peer.error().message;
    ASSERT_TRUE(peer->load_incremental(read_bytes(m_store_dir / kLog)));
    ASSERT_EQ(message_count(*peer), static_cast<size_t>(kMessages));

    remove_previous_generation(m_store_dir);
    // An empty snapshot with no older generation, so the store reads no message.
    write_bytes(m_store_dir / kSnapshot, {});
    testing::internal::CaptureStderr();
    {
        Store store = open_ok();
        ASSERT_TRUE(store.damage());
        EXPECT_EQ(message_count(store.document()), 0u);
        // The damage is compacted before the peer is reached.
        ASSERT_TRUE(store.compact());
    }
    {
        Store store = open_ok();
        // The damage is still reported after compacting, since the missing changes are still
        // missing.
        ASSERT_TRUE(store.damage());
        automerge::SyncState ours;
        automerge::SyncState theirs;
        // While changes wait, each message asks for just the missing ones: a round per change.
        for (int round = 0; round < 4 * kMessages; ++round) {
            auto to_peer = automerge::generate_sync_message(store.document(), ours);
            if (to_peer) ASSERT_TRUE(automerge::receive_sync_message(*peer, theirs, *to_peer));
            auto to_us = automerge::generate_sync_message(*peer, theirs);
            if (to_us) ASSERT_TRUE(automerge::receive_sync_message(store.document(), ours, *to_us));
            // Stops once neither side has anything to send; 4 * kMessages = 1200 rounds caps the
            // loop.
            if (!to_peer && !to_us) break;
        }
        EXPECT_EQ(message_count(store.document()), static_cast<size_t>(kMessages));
        // The flush writes what the sync brought in, so the next open reads all of it.
        ASSERT_TRUE(store.flush());
    }
    Store store = open_ok();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(message_count(store.document()), static_cast<size_t>(kMessages));
    // No damage is reported once the missing changes are stored.
    EXPECT_FALSE(store.damage());
}
