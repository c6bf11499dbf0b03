/*
 * Exercises FsBlobStore, a folder of files each named by the lowercase address of its bytes,
 * through put, put_checked, get, has, state, eviction and the counters. The tests inspect the
 * folder directly with stat, inode numbers and directory listings. They show that puts write whole
 * files under their final name, skip bytes already stored, and repair or set aside damaged copies.
 * They also show that puts respect their limits, and that opening a store sweeps only stale
 * temporary put files. Each test works in its own TemporaryFolder, so stores never share state.
 */
#include "orvo_content/fs_blob_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "content_test_support.h"
#include "orvo_content/blob_address.h"

namespace orvo_content {
namespace {

// The address that put returns for the three bytes "abc". Several tests use it to reach a stored
// blob without calling blob_address.
constexpr const char* kAbcAddress = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// A changed inode number shows that the path now names a different file, not the one written
// earlier.
ino_t inode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_ino;
}

TEST(FsBlobStore, PutGetHasRoundTripUnderTheSha256Address) {
    TemporaryFolder folder;
    // The blobs subfolder does not exist yet, so the first put has to create it.
    FsBlobStore store(folder.path() / "blobs");
    auto put = store.put(bytes_of("abc"));
    ASSERT_TRUE(put) << put.error();
    EXPECT_EQ(put.value(), kAbcAddress);
    EXPECT_EQ(read_bytes(folder.path() / "blobs" / kAbcAddress), bytes_of("abc"));

    EXPECT_TRUE(store.has(kAbcAddress));
    EXPECT_EQ(store.get(kAbcAddress), bytes_of("abc"));
    // Addresses match without regard to case: the uppercase form finds the blob that the lowercase
    // one names.
    std::string upper = kAbcAddress;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(store.get(upper), bytes_of("abc"));
    EXPECT_EQ(store.state(upper), BlobState::Stored);
    // Three bytes are stored in total, only the blob's own content.
    EXPECT_EQ(store.stored_bytes(), 3u);
}

TEST(FsBlobStore, ReferencesThatAreNotAddressesFindNothing) {
    TemporaryFolder folder;
    FsBlobStore store(folder.path());
    ASSERT_TRUE(store.put(bytes_of("abc")));
    write_bytes(folder.path() / "notes.txt", bytes_of("abc"));
    // Each case is refused as unavailable. The cases are the wrong length (63 or 65 characters), a
    // path that climbs out of the root while keeping 64 characters, a real file that is not a
    // blob, an address with a non-hex letter, and a reference that is not a path at all.
    const std::string cases[] = {
        "",
        std::string(kAbcAddress).substr(1),
        std::string(kAbcAddress) + "0",
        "../" + std::string(kAbcAddress).substr(3),
        "notes.txt",
        std::string(kAbcAddress).replace(10, 1, "g"),
        "orvo-demo://call-grid",
    };
    for (const std::string& blob : cases) {
        SCOPED_TRACE(blob);
        EXPECT_FALSE(store.get(blob));
        EXPECT_FALSE(store.has(blob));
        EXPECT_EQ(store.state(blob), BlobState::Unavailable);
    }
    // A well-formed address with no file behind it reports the same way as a malformed one.
    auto missing = blob_address(bytes_of("never stored"));
    EXPECT_FALSE(store.get(missing));
    EXPECT_FALSE(store.has(missing));
    EXPECT_EQ(store.state(missing), BlobState::Unavailable);
}

TEST(FsBlobStore, IdenticalBytesAreStoredOnce) {
    TemporaryFolder folder;
    FsBlobStore store(folder.path());
    auto first = store.put(bytes_of("same bytes"));
    ASSERT_TRUE(first);
    // The inode is read before the second put, so any replacement of the stored file would show as
    // a new inode.
    ino_t inode = inode_of(folder.path() / first.value());

    auto second = store.put(bytes_of("same bytes"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second.value(), first.value());
    EXPECT_EQ(inode_of(folder.path() / first.value()), inode) << "the stored copy was written again";
    // A single entry in the folder means the second put also left no temporary file behind.
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{first.value()});
    EXPECT_EQ(store.stored_blobs(), 1u);
    // "same bytes" is 10 characters, counted once although it was put twice.
    EXPECT_EQ(store.stored_bytes(), 10u);
}

TEST(FsBlobStore, AReaderNeverSeesAPartlyWrittenBlob) {
    TemporaryFolder folder;
    FsBlobStore store(folder.path());
    // A blob of 8 << 20 = 8,388,608 bytes, filled with a pattern that varies with the index.
    std::vector<std::uint8_t> big(8u << 20);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));
    std::filesystem::path final_path = folder.path() / blob_address(big);

    std::atomic<bool> done = false;
    std::atomic<std::uint64_t> partial_sightings = 0;
    // The watcher stats the final name in a tight loop. Any size other than the full blob counts
    // as a partial view.
    std::thread watcher([&] {
        while (!done) {
            struct stat info {};
            if (::stat(final_path.c_str(), &info) == 0 && static_cast<std::size_t>(info.st_size) != big.size())
                ++partial_sightings;
        }
    });
    auto put = store.put(big);
    // Stopping only after put returns lets the watcher poll for the whole write.
    done = true;
    watcher.join();

    ASSERT_TRUE(put) << put.error();
    EXPECT_EQ(partial_sightings, 0u);
    // The folder must hold only the finished blob, so anything the put wrote along the way was
    // removed or renamed.
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{put.value()}) << "a temporary file was left behind";
    EXPECT_EQ(store.get(put.value()), big);
}

TEST(FsBlobStore, ADamagedStoredCopyIsNotReturnedAndIsSetAside) {
    TemporaryFolder folder;
    FsBlobStore store(folder.path());
    auto put = store.put(bytes_of("original bytes"));
    ASSERT_TRUE(put);
    std::filesystem::path stored = folder.path() / put.value();
    // The new content has the same length as the stored copy, so only a content check against the
    // address, not a size check, can catch the change.
    write_bytes(stored, bytes_of("0riginal bytes"));  // same length, one byte flipped

    EXPECT_FALSE(store.get(put.value()));
    EXPECT_FALSE(store.has(put.value()));
    EXPECT_EQ(store.state(put.value()), BlobState::Unavailable);
    // The damaged bytes are moved under damaged/ inside the root and kept under their address.
    // They no longer count in stored_bytes.
    EXPECT_EQ(read_bytes(folder.path() / "damaged" / put.value()), bytes_of("0riginal bytes"));
    EXPECT_EQ(store.stored_bytes(), 0u);

    // Once the damaged copy is set aside, putting the original bytes stores them again under the
    // same address.
    ASSERT_TRUE(store.put(bytes_of("original bytes")));
    EXPECT_EQ(store.get(put.value()), bytes_of("original bytes"));
}

TEST(FsBlobStore, PutRepairsADamagedCopyItFindsInPlace) {
    TemporaryFolder folder;
    FsBlobStore store(folder.path());
    auto put = store.put(bytes_of("original bytes"));
    ASSERT_TRUE(put);
    // This writes a 5-byte file under a 14-byte blob's address. Put must not take the existing
    // name as proof that the bytes are already stored.
    write_bytes(folder.path() / put.value(), bytes_of("short"));

    ASSERT_TRUE(store.put(bytes_of("original bytes")));
    EXPECT_EQ(store.get(put.value()), bytes_of("original bytes"));
    // "original bytes" is 14 characters, so the counter holds the repaired copy, not the 5-byte
    // one.
    EXPECT_EQ(store.stored_bytes(), 14u);
}

// One limit scenario: puts that must pass, then one put that must be refused.
struct LimitCase {
    const char* name;
    FsBlobStoreLimits limits;
    std::vector<std::string> accepted;  // put in this order, each must succeed
    std::string refused;                // then this must be refused
};

TEST(FsBlobStore, RefusesPutsOverItsLimits) {
    // The limit fields are per-blob bytes, store bytes, blob count and largest side. 8 bytes pass
    // an 8-byte blob limit and 9 fail. 6 + 4 bytes fill a 10-byte store exactly, so one more byte
    // fails. A repeated "one" adds no blob, which leaves "three" as the third blob over a count of
    // two.
    const LimitCase cases[] = {
        {"blob over the per-blob limit", {8, 1000, 100, 16384}, {"12345678"}, "123456789"},
        {"store would pass its byte limit", {100, 10, 100, 16384}, {"aaaaaa", "bbbb"}, "c"},
        {"store holds the most blobs", {100, 1000, 2, 16384}, {"one", "two", "one"}, "three"},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        FsBlobStore store(folder.path(), c.limits);
        for (const std::string& text : c.accepted) {
            auto put = store.put(bytes_of(text));
            EXPECT_TRUE(put) << text << ": " << put.error();
        }
        auto refused = store.put(bytes_of(c.refused));
        EXPECT_FALSE(refused);
        // A refused put must leave no file behind under the blob's address.
        EXPECT_FALSE(store.has(blob_address(bytes_of(c.refused))));
    }
}

TEST(FsBlobStore, LimitsCountWhatAnEarlierRunStored) {
    TemporaryFolder folder;
    {
        // This store uses the default limits; the second store opens the same folder with a
        // 10-byte store limit.
        FsBlobStore first(folder.path());
        ASSERT_TRUE(first.put(bytes_of("aaaaaa")));
    }
    FsBlobStore second(folder.path(), {100, 10, 100, 16384});
    // The six bytes from the earlier store are counted when the folder is opened, not only the
    // bytes this instance put.
    EXPECT_EQ(second.stored_bytes(), 6u);
    // 6 + 5 = 11 is over the limit of 10, while 6 + 4 = 10 is allowed, so the byte limit is
    // inclusive.
    EXPECT_FALSE(second.put(bytes_of("bbbbb")));
    EXPECT_TRUE(second.put(bytes_of("bbbb")));
}

TEST(FsBlobStore, EvictingUnreferencedBlobsFreesTheirSpace) {
    TemporaryFolder folder;
    FsBlobStore store(folder.path(), {100, 10, 100, 16384});
    auto kept = store.put(bytes_of("keep"));
    auto dropped = store.put(bytes_of("drop!"));
    ASSERT_TRUE(kept && dropped);
    // 4 + 5 = 9 bytes are stored, so 5 more would reach 14 of the 10 allowed.
    ASSERT_FALSE(store.put(bytes_of("newer")));

    std::string kept_upper = kept.value();
    for (char& c : kept_upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // References may be uppercase and may include entries that are not addresses. The uppercase
    // one still keeps its blob.
    std::vector<std::string> referenced = {kept_upper, "orvo-demo://call-grid"};
    EvictReport report = store.evict_unreferenced(referenced);
    // Only "drop!" was unreferenced: one blob of 5 bytes. After it goes, 4 + 5 fits under the
    // limit again.
    EXPECT_EQ(report.blobs, 1u);
    EXPECT_EQ(report.bytes, 5u);
    EXPECT_TRUE(store.has(kept.value()));
    EXPECT_FALSE(store.has(dropped.value()));
    EXPECT_TRUE(store.put(bytes_of("newer")));
}

TEST(FsBlobStore, PutCheckedStoresOnlyBytesMatchingTheirAddress) {
    TemporaryFolder folder;
    FsBlobStore store(folder.path());
    // Bytes that do not hash to the given address, and an address that is not an address at all,
    // are both refused without storing anything.
    EXPECT_FALSE(store.put_checked(bytes_of("abd"), kAbcAddress));
    EXPECT_FALSE(store.put_checked(bytes_of("abc"), "abc"));
    EXPECT_FALSE(store.has(kAbcAddress));
    // An uppercase prefix is accepted, and the returned address comes back in lowercase.
    auto put = store.put_checked(bytes_of("abc"), std::string(kAbcAddress).replace(0, 2, "BA"));
    ASSERT_TRUE(put) << put.error();
    EXPECT_EQ(put.value(), kAbcAddress);
    EXPECT_EQ(store.get(kAbcAddress), bytes_of("abc"));
}

TEST(FsBlobStore, MakesItsDirectoryOwnerOnlyOnFirstPut) {
    TemporaryFolder folder;
    FsBlobStore store(folder.path() / "data" / "blobs");
    // Constructing a store creates nothing; the two missing folders appear only when something is
    // put.
    EXPECT_FALSE(std::filesystem::exists(store.root()));
    ASSERT_TRUE(store.put(bytes_of("abc")));
    struct stat info {};
    ASSERT_EQ(::stat(store.root().c_str(), &info), 0);
    // Masking with 0777 drops the file type bits, so only the permissions are compared: read,
    // write and search for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(FsBlobStore, WithoutADirectoryItRefusesEveryPut) {
    TemporaryFolder folder;
    write_bytes(folder.path() / "file", bytes_of("x"));
    // The braces keep this a variable definition; with parentheses, the line would declare a
    // function. A store on an empty path fails both put and get.
    FsBlobStore empty_root{std::filesystem::path()};
    EXPECT_FALSE(empty_root.put(bytes_of("abc")));
    EXPECT_FALSE(empty_root.get(kAbcAddress));
    // The path runs through a regular file, so the root can never be created.
    FsBlobStore under_a_file(folder.path() / "file" / "blobs");
    EXPECT_FALSE(under_a_file.put(bytes_of("abc")));
}

// The environment for one case. A std::nullopt field is passed to ScopedEnvironment::set for that
// variable.
struct RootCase {
    const char* name;
    std::optional<std::string> chat_data;
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    std::string expected;
};

TEST(FsBlobStore, DefaultRoot) {
    // The cases follow the order of precedence. ORVO_CHAT_DATA gains a blobs folder, and an
    // absolute XDG_DATA_HOME gains orvo/blobs. A relative XDG_DATA_HOME is passed over, so HOME
    // plus .local/share/orvo/blobs is used.
    const RootCase cases[] = {
        {"chat data directory", "/d/chat", "/x", "/h", "/d/chat/blobs"},
        {"XDG data home", std::nullopt, "/x/share", "/h", "/x/share/orvo/blobs"},
        {"relative XDG data home is ignored", std::nullopt, "x/share", "/h", "/h/.local/share/orvo/blobs"},
        {"home only", std::nullopt, std::nullopt, "/h", "/h/.local/share/orvo/blobs"},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment environment;
        environment.set("ORVO_CHAT_DATA", c.chat_data);
        environment.set("XDG_DATA_HOME", c.xdg_data_home);
        environment.set("HOME", c.home);
        EXPECT_EQ(FsBlobStore::default_root(), std::filesystem::path(c.expected));
    }
}

// Temporary files of puts that never finished (the process was killed) are removed when a store
// opens, once they are old enough that no live put can still be writing them; nothing else is.
struct LeftoverCase {
    const char* name;
    // Kind decides whether the entry is made as a regular file, a folder or a symlink. Only
    // regular files are among the removed entries.
    enum Kind { File, Folder, Link } kind;
    int age_minutes;
    bool removed;
};

// The two removed entries are regular files named .put- plus exactly six characters, at least 61
// minutes old. Everything else stays: a 10-minute-old file, suffixes of five or seven characters,
// a name without the dot, a blob, another name, and a folder and a link whose names fit the
// pattern.
const LeftoverCase kLeftovers[] = {
    {".put-Ab3xYz", LeftoverCase::File, 120, true},
    {".put-Qq0000", LeftoverCase::File, 61, true},
    {".put-young1", LeftoverCase::File, 10, false},  // a put may still be writing it
    {".put-short", LeftoverCase::File, 120, false},  // not a name a put makes
    {".put-Ab3xYzz", LeftoverCase::File, 120, false},
    {"put-Ab3xYz", LeftoverCase::File, 120, false},
    {kAbcAddress, LeftoverCase::File, 120, false},  // a stored blob
    {"notes.txt", LeftoverCase::File, 120, false},
    {".put-folder", LeftoverCase::Folder, 120, false},
    {".put-link00", LeftoverCase::Link, 120, false},
};

void set_age(const std::filesystem::path& path, int minutes) {
    // Both the access time and the modification time go back by the age; for example, 120 minutes
    // is 7200 seconds before now.
    const ::timespec when{::time(nullptr) - minutes * 60, 0};
    const ::timespec times[2] = {when, when};
    // AT_SYMLINK_NOFOLLOW ages the link itself rather than its target outside the root.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(FsBlobStore, OpeningRemovesOnlyAbandonedPutFiles) {
    TemporaryFolder folder;
    const std::filesystem::path root = folder.path() / "blobs";
    std::filesystem::create_directories(root);
    // This file sits outside the root and is the symlink's target. It is checked afterwards to
    // show the sweep did not follow the link.
    write_bytes(folder.path() / "outside", bytes_of("kept"));
    for (const LeftoverCase& c : kLeftovers) {
        const std::filesystem::path path = root / c.name;
        switch (c.kind) {
        // The entry named by the real address holds "abc", so it is a valid blob that get can
        // still return after the sweep.
        case LeftoverCase::File: write_bytes(path, bytes_of(c.name == std::string(kAbcAddress) ? "abc" : "partial")); break;
        case LeftoverCase::Folder: std::filesystem::create_directory(path); break;
        case LeftoverCase::Link: std::filesystem::create_symlink(folder.path() / "outside", path); break;
        }
        set_age(path, c.age_minutes);
    }

    FsBlobStore store(root);
    for (const LeftoverCase& c : kLeftovers)
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(root / c.name)), !c.removed) << c.name;
    EXPECT_EQ(read_bytes(folder.path() / "outside"), bytes_of("kept"));
    EXPECT_EQ(store.get(kAbcAddress), bytes_of("abc"));
    EXPECT_TRUE(store.put(bytes_of("after the sweep")));

    // A store on a folder that does not exist yet, or on no folder, opens without complaint.
    FsBlobStore missing(folder.path() / "not-yet");
    EXPECT_EQ(missing.stored_blobs(), 0u);
    FsBlobStore none{std::filesystem::path()};
    EXPECT_EQ(none.stored_blobs(), 0u);
}

}  // namespace
}  // namespace orvo_content
