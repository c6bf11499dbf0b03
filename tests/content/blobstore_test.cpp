/*
 * Checks that the blobstore free functions send put, get, state and sniff to whichever store was
 * last given to set_store, and that they store or find nothing while no store is installed.
 * InstalledStore ties an installation to one test's scope, so no store outlives that test.
 */
#include "orvo_content/blobstore.h"

#include <gtest/gtest.h>

#include "content_test_support.h"
#include "orvo_content/fs_blob_store.h"

namespace orvo_content {
namespace {

// The process-wide store for one test, taken out again at the end.
struct InstalledStore {
    // Clearing with nullptr in the destructor keeps this test's store out of every later test.
    explicit InstalledStore(std::shared_ptr<BlobStore> store) { blobstore::set_store(std::move(store)); }
    ~InstalledStore() { blobstore::set_store(nullptr); }
};

TEST(Blobstore, WithoutAStoreNothingIsStoredOrFound) {
    blobstore::set_store(nullptr);
    EXPECT_FALSE(blobstore::put(bytes_of("abc")));
    EXPECT_FALSE(blobstore::get("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(blobstore::state("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"),
              BlobState::Unavailable);
}

TEST(Blobstore, CallsReachTheInstalledStore) {
    TemporaryFolder folder;
    // The limits are 100 bytes per blob, 1000 bytes per store, 10 blobs and a largest image side
    // of 64, in the same order the store's own limit tests use.
    auto store = std::make_shared<FsBlobStore>(folder.path(), FsBlobStoreLimits{100, 1000, 10, 64});
    InstalledStore installed(store);

    auto put = blobstore::put(bytes_of("stored through the process-wide store"));
    ASSERT_TRUE(put) << put.error();
    EXPECT_TRUE(store->has(put.value()));
    EXPECT_EQ(blobstore::get(put.value()), bytes_of("stored through the process-wide store"));
    EXPECT_EQ(blobstore::state(put.value()), BlobState::Stored);
    // 101 bytes pass the 100-byte per-blob limit, so the put is refused even through the
    // forwarding call.
    EXPECT_FALSE(blobstore::put(std::vector<std::uint8_t>(101, 1))) << "the store's own limits apply";

    // sniff uses the installed store's largest side (64 here).
    std::vector<std::uint8_t> gif = bytes_of("GIF89a");
    // Appends width 65 as little-endian 65,0 and height 10 as 10,0, then three more bytes. A
    // 65-wide picture is over the 64 side limit, so sniff reports no size.
    for (std::uint8_t b : {65, 0, 10, 0, 0, 0, 0}) gif.push_back(b);
    EXPECT_EQ(blobstore::sniff(gif), (ImageSize{0, 0}));
    gif[6] = 64;
    EXPECT_EQ(blobstore::sniff(gif), (ImageSize{64, 10}));
}

}  // namespace
}  // namespace orvo_content
