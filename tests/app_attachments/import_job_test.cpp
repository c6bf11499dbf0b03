/*
 * Tests importing a picked attachment file into the shared blob store. One table walks files that
 * must be refused (directories, missing or dangling links, pipes, oversize or empty files). It
 * also walks files that must be stored with their size, picture dimensions and video flag, and
 * checks that the stored bytes come back. Other tests cover an entry swapped between listing and
 * picking, an unreadable file, and a picture whose header reports too wide a side. Store failures
 * are driven through a substitute store, and the label shown while a picture is pending is checked
 * too.
 */
#include "app/attachments/import_job.h"

#include "app/attachments/blob_uri.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "attachment_test_support.h"
#include "orvo_content/blob_address.h"

namespace chat {
namespace {

// One import scenario: make builds the entry at file inside the attachment folder, then the import
// must fail with error, or succeed with expected when error is empty.
struct ImportCase {
    const char* name;
    std::string file;  // in the attachment folder
    std::function<void(const std::filesystem::path&)> make;
    std::string error;         // empty when the import succeeds
    // Field order is name, blob, size, width, height, then a flag set only in the video case; blob
    // stays empty here because it depends on the bytes.
    ImportedFile expected{};   // blob filled in from the bytes
};

// 14 bytes: "meeting notes" is 13 characters plus the newline.
std::vector<std::uint8_t> text_bytes() { return bytes_of("meeting notes\n"); }

TEST(ImportJob, ChecksReadsSizesAndStoresTheFile) {
    const auto png = png_picture(48, 32);
    const ImportCase cases[] = {
        {"a directory", "folder", [](auto& p) { std::filesystem::create_directory(p); },
         "file is not shareable or exceeds 32 MiB"},
        {"a missing file", "missing.txt", [](auto&) {}, "file is unavailable"},
        {"a dangling link", "dangling", [](auto& p) { std::filesystem::create_symlink(p.string() + ".gone", p); },
         "file is unavailable"},
        {"a link to a directory", "folder-link",
         [](auto& p) {
             std::filesystem::create_directory(p.string() + ".dir");
             std::filesystem::create_symlink(p.string() + ".dir", p);
         },
         "file is not shareable or exceeds 32 MiB"},
        {"a pipe", "pipe", [](auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "file is not shareable or exceeds 32 MiB"},
        {"one byte over 32 MiB", "big.bin", [](auto& p) { make_sparse_file(p, 33554433); },
         "file is not shareable or exceeds 32 MiB"},
        {"an empty file", "empty.txt", [](auto& p) { write_bytes(p, {}); }, "file is empty"},
        {"exactly 32 MiB", "exact.bin", [](auto& p) { make_sparse_file(p, 33554432); }, "",
         {"exact.bin", "", 33554432, 0, 0, false}},
        {"a text file", "notes.txt", [](auto& p) { write_bytes(p, text_bytes()); }, "",
         {"notes.txt", "", 14, 0, 0, false}},
        {"a picture", "shot.png", [&](auto& p) { write_bytes(p, png); }, "",
         {"shot.png", "", png.size(), 48, 32, false}},
        {"a video named in capitals", "CLIP.MP4", [](auto& p) { write_bytes(p, bytes_of("not really a video")); }, "",
         {"CLIP.MP4", "", 18, 0, 0, true}},
        {"a link to a file takes the link's name", "link.txt",
         [](auto& p) {
             write_bytes(p.string() + ".target", text_bytes());
             std::filesystem::create_symlink(p.string() + ".target", p);
         },
         "", {"link.txt", "", 14, 0, 0, false}},
    };
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case starts the blob count at zero, so a refused import can be shown
        // to have stored nothing.
        AttachmentFixture fixture;
        std::filesystem::path path = fixture.files.path() / c.file;
        c.make(path);
        auto imported = import_attachment_file(path);
        if (!c.error.empty()) {
            ASSERT_FALSE(imported);
            EXPECT_EQ(imported.error(), c.error);
            EXPECT_EQ(fixture.store->stored_blobs(), 0u);
            continue;
        }
        ASSERT_TRUE(imported) << imported.error();
        ImportedFile expected = c.expected;
        // The expected address is computed from the bytes the path reads, which for a link are its
        // target's.
        expected.blob = orvo_content::blob_address(read_bytes(path));
        EXPECT_EQ(imported.value(), expected);
        EXPECT_EQ(fixture.store->get(expected.blob), read_bytes(path));
    }
}

// Between listing and picking, the entry may be swapped: only the file that was listed is read.
TEST(ImportJob, APickedFileMustStillBeTheOneListed) {
    AttachmentFixture fixture;
    TemporaryFolder elsewhere;
    const auto& folder = fixture.files.path();
    write_bytes(folder / "notes.txt", text_bytes());
    write_bytes(elsewhere.path() / "secret.key", bytes_of("private"));
    std::filesystem::create_symlink(folder / "notes.txt", folder / "link.txt");
    // The listing is sorted by lower-cased name, so link.txt comes before notes.txt; each entry
    // records the identity of the file it led to.
    auto listing = list_shareable_files(folder);
    ASSERT_TRUE(listing) << listing.error();
    ASSERT_EQ(listing.value().size(), 2u);
    const CandidateFile link = listing.value()[0];
    const CandidateFile notes = listing.value()[1];
    // Nothing has changed yet, so this import succeeds and stores the one blob counted at the end.
    ASSERT_TRUE(import_attachment_file(link.path, link.identity)) << "the file as listed";

    // After this the link leads out of the folder and notes.txt is a new file with another inode,
    // so neither recorded identity matches what its path now reaches.
    std::filesystem::remove(folder / "link.txt");
    std::filesystem::create_symlink(elsewhere.path() / "secret.key", folder / "link.txt");
    std::filesystem::rename(folder / "notes.txt", folder / "old-notes.txt");
    write_bytes(folder / "notes.txt", bytes_of("swapped in"));
    for (const CandidateFile& picked : {link, notes}) {
        SCOPED_TRACE(picked.name);
        auto imported = import_attachment_file(picked.path, picked.identity);
        ASSERT_FALSE(imported);
        EXPECT_EQ(imported.error(), "file is unavailable");
    }
    // Only the import made before the swap stored anything.
    EXPECT_EQ(fixture.store->stored_blobs(), 1u);
}

TEST(ImportJob, AnUnreadableFileCannotBeRead) {
    // Root is not stopped by permission bits, so the refusal could not be seen.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    AttachmentFixture fixture;
    std::filesystem::path path = fixture.files.path() / "secret.txt";
    write_bytes(path, text_bytes());
    ::chmod(path.c_str(), 0);
    auto imported = import_attachment_file(path);
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error(), "could not read file");
}

TEST(ImportJob, APictureOverTheLargestSideIsSharedAsAFile) {
    AttachmentFixture fixture;
    // Only the header matters to the size: a PNG whose header claims 16385 x 16.
    auto png = png_picture(16, 16);
    // In PNG the IHDR width is a big-endian 32-bit value at bytes 16 to 19, after the 8-byte
    // signature and the chunk's length and type; only those bytes change.
    png[16] = 0, png[17] = 0, png[18] = 0x40, png[19] = 0x01;
    std::filesystem::path path = fixture.files.path() / "wide.png";
    write_bytes(path, png);
    auto imported = import_attachment_file(path);
    ASSERT_TRUE(imported) << imported.error();
    // Zero width and height mean the file is imported as a plain file rather than refused.
    EXPECT_EQ(imported->width, 0u);
    EXPECT_EQ(imported->height, 0u);
}

// A store that refuses, or hands back other bytes than it was given.
class UnreliableStore : public orvo_content::BlobStore {
public:
    explicit UnreliableStore(bool refuse) : m_refuse(refuse) {}
    // Ignores the address and always returns other bytes, so any comparison with what was put
    // fails.
    std::optional<orvo_content::Bytes> get(std::string_view) override { return bytes_of("something else"); }
    orvo_content::Result<std::string> put(std::span<const std::uint8_t> bytes) override {
        // With refuse set, every put fails; otherwise put returns the real address of the bytes
        // without keeping them.
        if (m_refuse) return orvo_content::Result<std::string>::failure("full");
        return orvo_content::blob_address(bytes);
    }
    // Ignores its second argument and behaves exactly as put.
    orvo_content::Result<std::string> put_checked(std::span<const std::uint8_t> bytes, std::string_view) override {
        return put(bytes);
    }
    orvo_content::EvictReport evict_unreferenced(std::span<const std::string>) override { return {}; }
    bool has(std::string_view) override { return false; }
    // Reports every address as still being written, which the pending-label test relies on.
    orvo_content::BlobState state(std::string_view) override { return orvo_content::BlobState::Writing; }

private:
    bool m_refuse;
};

TEST(ImportJob, StoreFailuresAreReported) {
    struct Case {
        const char* name;
        std::shared_ptr<orvo_content::BlobStore> store;
        std::string error;
    };
    // With these limits the fixture's own store refuses even the 14-byte note, which gives the
    // first case below.
    AttachmentFixture fixture({8, 268435456, 8192, 16384});
    std::filesystem::path path = fixture.files.path() / "notes.txt";
    write_bytes(path, text_bytes());
    // A store over its limit, a missing store and a refusing store all give one message; only a
    // store that accepts but hands back other bytes gets a separate one.
    const Case cases[] = {
        {"the store's own limit", fixture.store, "shared content store refused the attachment"},
        {"no store installed", nullptr, "shared content store refused the attachment"},
        {"a store that refuses", std::make_shared<UnreliableStore>(true), "shared content store refused the attachment"},
        {"a store that returns other bytes", std::make_shared<UnreliableStore>(false), "shared byte verification failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the process-wide store for each case; the fixture's destructor clears it at the
        // end.
        orvo_content::blobstore::set_store(c.store);
        auto imported = import_attachment_file(path);
        ASSERT_FALSE(imported);
        EXPECT_EQ(imported.error(), c.error);
    }
}

TEST(PendingImageLabel, ByReferenceAndStoreState) {
    AttachmentFixture fixture;
    auto stored = fixture.store->put(png_picture(4, 4));
    ASSERT_TRUE(stored);
    struct Case {
        std::string reference;
        const char* label;
    };
    // Demonstration references get the loading label whether or not the picture exists. A stored
    // address gets the decoding label. References the store does not report as stored get the
    // unavailable label.
    const Case cases[] = {
        {"orvo-demo://call-grid", "Loading image…"},
        {"orvo-demo://no-such-picture", "Loading image…"},
        {stored.value(), "Decoding image…"},
        {std::string(64, '0'), "Shared image unavailable"},
        {"demo:transport-notes", "Shared image unavailable"},
    };
    for (const Case& c : cases) EXPECT_EQ(pending_image_label(c.reference), c.label) << c.reference;

    // While the store is still writing a blob; a demonstration reference never asks the store.
    orvo_content::blobstore::set_store(std::make_shared<UnreliableStore>(false));
    // UnreliableStore reports Writing for every address, so the reference that was unavailable
    // above now gets the loading label.
    EXPECT_EQ(pending_image_label(std::string(64, '0')), "Loading shared image…");
    EXPECT_EQ(pending_image_label("orvo-demo://call-grid"), "Loading image…");
}

}  // namespace
}  // namespace chat
