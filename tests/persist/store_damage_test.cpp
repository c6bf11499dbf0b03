/*
 * Writes ten changes to a store's log, flushing each one, then damages the log in six ways and
 * checks what reopening does. The changes before the damage must be kept and the unread ones
 * counted. The damaged bytes must be kept in one "changes.log.damaged-" copy, and new changes must
 * go into a log that holds only the readable ones. The ends vector, taken after each flush, gives
 * the byte where each change ends, so each damage can be aimed at a chosen change.
 */
#include <random>

#include "store_fixture.h"

namespace {

using orvo_ui::persist::Store;

constexpr int kChanges = 10;

struct DamageCase {
    const char* name;
    // Makes the damaged log from the whole one; `ends[i]` is where change i ends.
    std::vector<uint8_t> (*damage)(std::vector<uint8_t> log, const std::vector<size_t>& ends);
    // The number of "items" keys that the reopened document must hold.
    int changes_kept;
    // Changes reported unread: a torn write at the end was never acknowledged and counts none.
    size_t unread;
};

std::vector<uint8_t> random_bytes(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

const DamageCase kDamageCases[] = {
    {"random bytes appended",
     [](std::vector<uint8_t> log, const std::vector<size_t>&) {
         // A fixed seed makes the appended bytes the same on every run.
         auto tail = random_bytes(61, 7);
         log.insert(log.end(), tail.begin(), tail.end());
         return log;
     },
     kChanges, 0},
    {"bytes appended that begin like a chunk",
     [](std::vector<uint8_t> log, const std::vector<size_t>&) {
         std::vector<uint8_t> tail = {0x85, 0x6f, 0x4a, 0x83, 1, 2, 3, 4, 1, 0x40};
         auto rest = random_bytes(20, 9);
         log.insert(log.end(), tail.begin(), tail.end());
         log.insert(log.end(), rest.begin(), rest.end());
         return log;
     },
     kChanges, 0},
    {"truncated in the middle of the last change",
     [](std::vector<uint8_t> log, const std::vector<size_t>& ends) {
         // Cuts halfway between the ends of changes 8 and 9, so the last change is torn; it is
         // dropped, and no unread change is reported.
         log.resize((ends[kChanges - 2] + ends[kChanges - 1]) / 2);
         return log;
     },
     kChanges - 1, 0},
    {"truncated inside a chunk header",
     [](std::vector<uint8_t> log, const std::vector<size_t>& ends) {
         // Six bytes past the end of change 6 falls inside the header of change 7, so changes 0 to
         // 6 (seven of them) remain.
         log.resize(ends[kChanges - 4] + 6);
         return log;
     },
     kChanges - 3, 0},
    {"a flipped byte in the last change",
     [](std::vector<uint8_t> log, const std::vector<size_t>& ends) {
         // Three bytes before the end lies inside the last change; unlike a torn tail, this keeps
         // the full length and counts as one unread change.
         log[ends[kChanges - 1] - 3] ^= 0x10;
         return log;
     },
     kChanges - 1, 1},
    {"a flipped byte in the seventh change",
     [](std::vector<uint8_t> log, const std::vector<size_t>& ends) {
         // Damages change 6: changes 0 to 5 are read, and changes 6 to 9 are reported unread,
         // kChanges - 6 = 4 of them.
         log[ends[6] - 3] ^= 0x10;
         return log;
     },
     6, kChanges - 6},
};

}  // namespace

using PersistDamage = StoreFixture;

TEST_F(PersistDamage, ADamagedLogTailIsCutOffAndKeptAside) {
    for (const DamageCase& c : kDamageCases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty data folder.
        std::filesystem::remove_all(m_data);
        std::vector<size_t> ends;
        {
            Store store = open_ok();
            for (int i = 0; i < kChanges; ++i) {
                put_item(store.document(), "k" + std::to_string(i), i);
                ASSERT_TRUE(store.flush());
                // The log's size after each flush is where that change ends.
                ends.push_back(std::filesystem::file_size(m_store_dir / "changes.log"));
            }
        }
        std::vector<uint8_t> whole = read_bytes(m_store_dir / "changes.log");
        std::vector<uint8_t> damaged = c.damage(whole, ends);
        write_bytes(m_store_dir / "changes.log", damaged);

        // Stderr is captured so the test can look for the message that names the kept copy.
        testing::internal::CaptureStderr();
        {
            Store store = open_ok();
            EXPECT_EQ(item_keys(store.document()).size(), static_cast<size_t>(c.changes_kept));
            EXPECT_EQ(store.damage() ? store.damage()->unread_changes : 0, c.unread);
            put_item(store.document(), "after", 1);
            ASSERT_TRUE(store.flush());
        }
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("damaged file is kept as"), std::string::npos) << said;

        std::vector<std::string> kept;
        for (const std::string& name : files_in_store())
            if (name.rfind("changes.log.damaged-", 0) == 0) kept.push_back(name);
        // Only one kept copy is made of the damaged log.
        ASSERT_EQ(kept.size(), 1u);
        // The copy holds the log exactly as it was damaged, not as it was cut back.
        EXPECT_EQ(read_bytes(m_store_dir / kept[0]), damaged);

        // The log now holds the whole changes and the one made after reopening.
        Store store = open_ok();
        auto keys = item_keys(store.document());
        EXPECT_EQ(keys.size(), static_cast<size_t>(c.changes_kept) + 1);
        EXPECT_NE(std::find(keys.begin(), keys.end(), "after"), keys.end());
        // changes.log, lock and the one kept copy (and the metadata naming it while changes are missing)
        auto files = files_in_store();
        // Dropping the optional metadata file lets the count of three hold in every case.
        std::erase(files, "metadata.json");
        EXPECT_EQ(files.size(), 3u);
    }
}
