/*
 * Checks the store's metadata. Values persist across reopening and never enter the Automerge
 * document, and a document id, made once, stays the same. Only valid ids are accepted, and a
 * damaged metadata file is set aside without stopping the open. Replacing the document keeps a
 * backup of the old one, and an in-memory store answers the same calls without files.
 */
#include <sys/stat.h>

#include "orvo_ui/persist/document_id.h"
#include "store_fixture.h"

namespace {

using orvo_ui::persist::Store;

}  // namespace

using PersistMetadata = StoreFixture;

TEST_F(PersistMetadata, ValuesSurviveReopeningAndStayOutOfTheDocument) {
    std::string id;
    {
        Store store = open_ok();
        put_item(store.document(), "k1", 1);
        // The first call makes an id and stores it, and later calls return that same id.
        auto made = store.document_id();
        ASSERT_TRUE(made) << made.error();
        id = *made;
        EXPECT_TRUE(orvo_ui::persist::is_document_id(id));
        EXPECT_EQ(*store.document_id(), id);  // asked again: the same
        ASSERT_TRUE(store.set_metadata("sync-server", "ws://127.0.0.1:3030"));
        ASSERT_TRUE(store.set_metadata("gone", "soon"));
        // Setting nullopt removes a key; removing a key that was never set also succeeds.
        ASSERT_TRUE(store.set_metadata("gone", std::nullopt));
        ASSERT_TRUE(store.set_metadata("never-set", std::nullopt));
    }
    Store store = open_ok();
    EXPECT_EQ(*store.document_id(), id);
    EXPECT_EQ(store.metadata("sync-server"), "ws://127.0.0.1:3030");
    EXPECT_FALSE(store.metadata("gone"));
    // The document holds only what put_item wrote, so metadata stays out of it.
    EXPECT_EQ(item_keys(store.document()), std::vector<std::string>{"k1"});
    EXPECT_EQ(store.document().keys(automerge::kRoot), std::vector<std::string>{"items"});

    struct stat info {};
    ASSERT_EQ(::stat((m_store_dir / "metadata.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);  // it may hold secrets: owner only
    // No metadata.json.tmp is left behind after the writes.
    EXPECT_FALSE(std::filesystem::exists(m_store_dir / "metadata.json.tmp"));
}

TEST_F(PersistMetadata, SetDocumentIdTakesOnlyValidIds) {
    Store store = open_ok();
    EXPECT_FALSE(store.set_document_id("not-an-id"));
    ASSERT_TRUE(store.set_document_id("262uvZPFtnACoRf6EjSiTjnTazW7"));
    EXPECT_EQ(*store.document_id(), "262uvZPFtnACoRf6EjSiTjnTazW7");
}

TEST_F(PersistMetadata, DamagedFileIsKeptAsideAndTheStoreStillOpens) {
    // A cut-off text, a JSON array and an object whose value is a number, none of which the store
    // reads as metadata.
    const char* damaged[] = {"{\"document-id\": ", "[1,2]", "{\"a\": 5}"};
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        {
            Store store = open_ok();
            put_item(store.document(), "k1", 1);
        }
        std::string bytes(text);
        write_bytes(m_store_dir / "metadata.json", std::vector<uint8_t>(bytes.begin(), bytes.end()));
        Store store = open_ok();
        // The values in the damaged file are lost, but the document's contents are untouched.
        EXPECT_FALSE(store.metadata("document-id"));
        EXPECT_EQ(item_keys(store.document()), std::vector<std::string>{"k1"});
        bool kept = false;
        for (const auto& entry : std::filesystem::directory_iterator(m_store_dir))
            kept |= entry.path().filename().string().starts_with("metadata.json.damaged-") &&
                    read_bytes(entry.path()) == std::vector<uint8_t>(bytes.begin(), bytes.end());
        EXPECT_TRUE(kept);
    }
}

TEST_F(PersistMetadata, ReplacingTheDocumentKeepsABackupAndSurvivesReopening) {
    std::filesystem::path backup;
    {
        Store store = open_ok();
        put_item(store.document(), "mine", 1);
        ASSERT_TRUE(store.flush());
        // This change is never flushed, yet the backup holds it, so the backup comes from the
        // document in memory rather than from disk.
        put_item(store.document(), "mine-unflushed", 2);
        automerge::Document remote;
        put_item(remote, "theirs", 3);
        auto replaced = store.replace_document(std::move(remote));
        ASSERT_TRUE(replaced) << replaced.error();
        backup = *replaced;
        // The backup is written in the data folder, beside the store's folder and not inside it.
        EXPECT_EQ(backup.parent_path(), m_data);
        EXPECT_EQ(item_keys(store.document()), std::vector<std::string>{"theirs"});
        // Changes made after the replacement go to the new document and survive reopening.
        put_item(store.document(), "theirs-2", 4);
    }
    Store store = open_ok();
    EXPECT_EQ(item_keys(store.document()), (std::vector<std::string>{"theirs", "theirs-2"}));
    auto old = automerge::Document::load(read_bytes(backup));
    ASSERT_TRUE(old);
    EXPECT_EQ(item_keys(*old), (std::vector<std::string>{"mine", "mine-unflushed"}));
}

TEST(PersistMetadataInMemory, ReplacingTheDocumentGivesAnotherObject) {
    Store store = orvo_ui::persist::open("memory");
    put_item(store.document(), "mine", 1);
    const automerge::Document* before = &store.document();
    automerge::Document remote;
    put_item(remote, "theirs", 2);
    auto replaced = store.replace_document(std::move(remote));
    ASSERT_TRUE(replaced) << replaced.error();
    // An in-memory store returns an empty path because it writes no backup file.
    EXPECT_TRUE(replaced->empty());
    // The document is a new object after replacing, so a reference taken earlier no longer points
    // at the store's document.
    EXPECT_NE(&store.document(), before);
    EXPECT_EQ(item_keys(store.document()), std::vector<std::string>{"theirs"});
}

TEST(PersistMetadataInMemory, ValuesLiveInMemory) {
    Store store = orvo_ui::persist::open("memory");
    ASSERT_TRUE(store.set_metadata("k", "v"));
    EXPECT_EQ(store.metadata("k"), "v");
    auto id = store.document_id();
    ASSERT_TRUE(id);
    EXPECT_EQ(*store.document_id(), *id);
}
