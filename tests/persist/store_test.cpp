/*
 * Tests a persistent document store kept as a snapshot file plus an append-only change log in a
 * per-name folder under the data folder, beside a lock file. Each test opens a store through the
 * fixture, edits its document, then flushes, compacts or lets the store go out of scope, and
 * afterwards reopens it to check which item keys were loaded and which files exist. Other cases
 * cover importing a legacy single-file document into a new store, rejecting bad store names and
 * unusable folders, the in-memory store, stored_size, and a write refused by the file size limit.
 */
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>

#include "store_fixture.h"

namespace {

using orvo_ui::persist::Options;
using orvo_ui::persist::Store;

// Builds the keys k(1000+from) up to but not including k(1000+to), so keys_numbered(0, 2) is
// {k1000, k1001}. The offset gives every key four digits while i stays below 9000, so string order
// and numeric order agree.
std::vector<std::string> keys_numbered(int from, int to) {
    std::vector<std::string> keys;
    for (int i = from; i < to; ++i) keys.push_back("k" + std::to_string(1000 + i));
    return keys;
}

}  // namespace

using PersistStore = StoreFixture;

TEST_F(PersistStore, CommittedChangesSurviveReopening) {
    {
        Store store = open_ok();
        EXPECT_TRUE(store.is_persistent());
        EXPECT_EQ(store.directory(), m_store_dir);
        put_item(store.document(), "k1000", 1);
        ASSERT_TRUE(store.flush());
        put_item(store.document(), "k1001", 2);
        ASSERT_TRUE(store.flush());
        ASSERT_TRUE(store.flush());  // nothing new: nothing written
    }
    Store store = open_ok();
    EXPECT_EQ(item_keys(store.document()), keys_numbered(0, 2));
    // The next change follows the loaded ones in the log, not the whole log again.
    auto log_size = std::filesystem::file_size(m_store_dir / "changes.log");
    put_item(store.document(), "k1002", 3);
    ASSERT_TRUE(store.flush());
    // Had opening copied the loaded changes back into the log, the file would at least double; one
    // small new change must keep it below twice the size measured before.
    EXPECT_LT(std::filesystem::file_size(m_store_dir / "changes.log"), 2 * log_size);
}

// No flush is called, so the single put can only reach disk when the Store is destroyed at the end
// of the block.
TEST_F(PersistStore, DroppingTheStoreWritesWhatWasNotFlushed) {
    {
        Store store = open_ok();
        put_item(store.document(), "k1000", 1);
    }
    EXPECT_EQ(item_keys(open_ok().document()), keys_numbered(0, 1));
}

TEST_F(PersistStore, CompactionMovesTheLogIntoTheSnapshotAndWritesOnlyInsideTheDataFolder) {
    Options small;
    // A low threshold makes compaction happen many times during the 200 single-item flushes below.
    small.compact_after_bytes = 2048;
    {
        Store store = open_ok(small);
        for (int i = 0; i < 200; ++i) {
            put_item(store.document(), "k" + std::to_string(1000 + i), i);
            ASSERT_TRUE(store.flush());
        }
        // The log may grow past the threshold, or past the snapshot size when that is larger, by
        // less than 512 bytes before a compaction moves it into the snapshot; a log that was never
        // compacted breaks this bound.
        EXPECT_LT(std::filesystem::file_size(m_store_dir / "changes.log"),
                  std::max<uintmax_t>(2048, std::filesystem::file_size(m_store_dir / "snapshot.automerge")) + 512);
    }
    EXPECT_EQ(item_keys(open_ok(small).document()), keys_numbered(0, 200));
    // The generation before the last compaction is kept beside the newest one.
    EXPECT_EQ(files_in_store(), (std::vector<std::string>{"changes.log", "changes.previous.log", "lock",
                                                          "snapshot.automerge", "snapshot.previous.automerge"}));
    // Only one entry is expected, so the unspecified order of directory_iterator does not matter:
    // nothing but the data folder may appear in the root.
    std::vector<std::string> top;
    for (const auto& entry : std::filesystem::directory_iterator(m_root)) top.push_back(entry.path().filename());
    EXPECT_EQ(top, std::vector<std::string>{"data"});
}

// Simulates a stop after the snapshot was written but before the log was emptied: the
// pre-compaction log is saved, compaction runs, and the saved bytes are written back. Reopening
// then applies changes already in the snapshot a second time and must still yield exactly five
// keys.
TEST_F(PersistStore, CompactionStoppedBeforeTheLogWasEmptiedLeavesDuplicatesThatLoad) {
    std::vector<uint8_t> old_log;
    {
        Store store = open_ok();
        for (int i = 0; i < 5; ++i) put_item(store.document(), "k" + std::to_string(1000 + i), i);
        ASSERT_TRUE(store.flush());
        old_log = read_bytes(m_store_dir / "changes.log");
        // An explicit compact with the default options moves everything into the snapshot and
        // leaves a zero-byte log.
        ASSERT_TRUE(store.compact());
        EXPECT_EQ(std::filesystem::file_size(m_store_dir / "changes.log"), 0u);
    }
    write_bytes(m_store_dir / "changes.log", old_log);
    Store store = open_ok();
    EXPECT_EQ(item_keys(store.document()), keys_numbered(0, 5));
    // After this single compaction the previous log is kept, but no previous snapshot appears.
    EXPECT_EQ(files_in_store(), (std::vector<std::string>{"changes.log", "changes.previous.log", "lock",
                                                          "snapshot.automerge"}));
}

// Four cases: the legacy file may be absent, present or damaged, and the store may already exist.
// Each case opens once and checks the keys, then removes the legacy file and opens again to show
// the result lives in the store itself.
TEST_F(PersistStore, ImportsTheLegacyFileOnlyIntoANewStore) {
    struct Case {
        const char* name;
        bool legacy_exists;
        bool legacy_damaged;
        bool store_exists;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"no legacy file", false, false, false, {}},
        {"legacy file imported", true, false, false, {"legacy"}},
        {"damaged legacy file", true, true, false, {}},
        {"store already there", true, false, true, {"stored"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh data folder so nothing from an earlier row leaks in.
        std::filesystem::remove_all(m_data);
        std::filesystem::create_directories(m_data);
        std::vector<uint8_t> legacy_bytes;
        if (c.legacy_exists) {
            automerge::Document legacy;
            put_item(legacy, "legacy", 1);
            legacy_bytes = legacy.save();
            // Corrupts one byte in the middle of the saved document; opening must still succeed,
            // with an empty document.
            if (c.legacy_damaged) legacy_bytes[legacy_bytes.size() / 2] ^= 0x5a;
            write_bytes(m_legacy, legacy_bytes);
        }
        // The legacy file is removed before this first open so the store is created holding only
        // "stored"; the legacy bytes are written back afterwards, and the next open must ignore
        // them because the store now exists.
        if (c.store_exists) {
            std::filesystem::remove(m_legacy);
            {
                Store store = open_ok();
                put_item(store.document(), "stored", 1);
            }
            write_bytes(m_legacy, legacy_bytes);
        }
        {
            Store store = open_ok();
            EXPECT_EQ(item_keys(store.document()), c.expected);
        }
        // The legacy file is only read; what was imported stays in the store without it.
        if (c.legacy_exists) {
            EXPECT_EQ(read_bytes(m_legacy), legacy_bytes);
        }
        // With the legacy file gone this reopen reads only the store, so matching keys show the
        // import was written into it.
        std::filesystem::remove(m_legacy);
        EXPECT_EQ(item_keys(open_ok().document()), c.expected);
    }
}

// Each name is empty, a dot entry, or contains a slash; all must fail with an "invalid store name"
// error before anything touches the disk, as the final check that the data folder was never
// created shows.
TEST_F(PersistStore, RefusesStoreNamesThatLeaveTheDataFolder) {
    for (const char* name : {"", ".", "..", "a/b", "../x"}) {
        auto store = orvo_ui::persist::open_migrating(name, m_legacy);
        ASSERT_FALSE(store) << name;
        EXPECT_NE(store.error().find("invalid store name"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(m_data));
}

TEST_F(PersistStore, FailsClearlyWhenTheFolderCannotBeMade) {
    // The folder cannot be made, and the error must contain its path so the cause can be found.
    write_bytes(m_data, {1, 2, 3});  // a file where the data folder should be
    auto store = orvo_ui::persist::open_migrating("workspace", m_legacy);
    ASSERT_FALSE(store);
    EXPECT_NE(store.error().find(m_data.string()), std::string::npos) << store.error();
}

// Uses the non-migrating open, with no fixture, which gives a store with no directory. Flush and
// compact still report success, edits stay visible in the document, and two opens write the
// in-memory notice to stderr only once.
TEST(PersistMemoryStore, KeepsTheDocumentInMemoryAndSaysSoOnce) {
    testing::internal::CaptureStderr();
    Store first = orvo_ui::persist::open("workspace");
    Store second = orvo_ui::persist::open("workspace");
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(first.is_persistent());
    EXPECT_TRUE(first.directory().empty());
    put_item(first.document(), "k", 1);
    EXPECT_TRUE(first.flush());
    EXPECT_TRUE(first.compact());
    EXPECT_EQ(item_keys(first.document()), std::vector<std::string>{"k"});
    EXPECT_NE(said.find("in memory only"), std::string::npos) << said;
    // find and rfind return the same offset only when the phrase occurs exactly once.
    EXPECT_EQ(said.find("in memory only"), said.rfind("in memory only")) << said;
}

// What opening would read, told from file sizes alone: the legacy file until the store
// exists, then the store's snapshot and log.
TEST_F(PersistStore, StoredSizeCountsWhatOpeningWouldRead) {
    using orvo_ui::persist::stored_size;
    // Neither a store nor a legacy file exists yet, so nothing would be read.
    EXPECT_EQ(stored_size("workspace", m_legacy), 0u);
    std::filesystem::create_directories(m_data);
    write_bytes(m_legacy, std::vector<uint8_t>(1000, 7));
    EXPECT_EQ(stored_size("workspace", m_legacy), 1000u);
    // A name that leaves the data folder counts as 0 even though the legacy file is there.
    EXPECT_EQ(stored_size("../workspace", m_legacy), 0u);
    std::filesystem::remove(m_legacy);
    {
        Store store = open_ok();
        put_item(store.document(), "a", 1);
        ASSERT_TRUE(store.flush());
    }
    uint64_t in_store = 0;
    // The snapshot may not exist after one flush, so each file is counted only if present; their
    // sum is what stored_size must report.
    for (const char* name : {"snapshot.automerge", "changes.log"})
        if (std::filesystem::exists(m_store_dir / name)) in_store += std::filesystem::file_size(m_store_dir / name);
    ASSERT_GT(in_store, 0u);
    write_bytes(m_legacy, std::vector<uint8_t>(1000, 7));  // no longer read: the store exists
    EXPECT_EQ(stored_size("workspace", m_legacy), in_store);
}

// A write the file system refuses (here: past the file size limit) leaves the log whole and
// the changes pending; the next flush writes them.
class PersistStoreLimits : public StoreFixture {
protected:
    // Runs in a child process (the file size limit is process-wide): 0 when all went right.
    int append_past_the_file_size_limit() {
        ::signal(SIGXFSZ, SIG_IGN);
        // Each check is ANDed into good rather than asserted, so every step runs and the child
        // reports one pass or fail through its exit code.
        bool good = true;
        {
            Store store = open_ok();
            put_item(store.document(), "small", 1);
            good &= bool(store.flush());
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            rlimit tight = limit;
            // Leaves room for only 40 more bytes, too few for the change with a 200-character key
            // below; SIGXFSZ is ignored above so writing past this limit fails instead of ending
            // the process.
            tight.rlim_cur = std::filesystem::file_size(m_store_dir / "changes.log") + 40;
            ::setrlimit(RLIMIT_FSIZE, &tight);
            put_item(store.document(), std::string(200, 'x'), 2);
            good &= !store.flush();
            // The log must be exactly its earlier size: nothing of the refused change may remain,
            // whole or partial.
            good &= std::filesystem::file_size(m_store_dir / "changes.log") + 40 == tight.rlim_cur;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // With the old limit restored, the same store writes the still-pending change without
            // another put.
            good &= bool(store.flush());
        }
        Store store = open_ok();
        good &= item_keys(store.document()).size() == 2;
        // Only the log and lock exist, so neither flush led to a compaction.
        good &= files_in_store() == std::vector<std::string>{"changes.log", "lock"};
        return good ? 0 : 1;
    }
};

// A write the file system refuses (here: past the file size limit) leaves the log whole and
// the changes pending; the next flush writes them.
TEST_F(PersistStoreLimits, AFailedAppendKeepsTheChangesForTheNextFlush) {
    // EXPECT_EXIT runs the body in a separate process, so the lowered limit never reaches other
    // tests; exit code 0 means every check passed, and the empty pattern accepts any stderr.
    EXPECT_EXIT(std::exit(append_past_the_file_size_limit()), ::testing::ExitedWithCode(0), "");
}
