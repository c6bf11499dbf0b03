#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "content_test_support.h"
#include "orvo_content/blobstore.h"
#include "app/attachments/shareable_files.h"
#include "orvo_content/fs_blob_store.h"

// A process-wide blob store in a temporary folder for one test, with the files to attach in
// another; ORVO_CHAT_ATTACH_DIR and ORVO_CHAT_DATA point into them.
struct AttachmentFixture {
    explicit AttachmentFixture(orvo_content::FsBlobStoreLimits limits = {}) {
        environment.set("ORVO_CHAT_DATA", data.path().string());
        environment.set("ORVO_CHAT_ATTACH_DIR", files.path().string());
        store = std::make_shared<orvo_content::FsBlobStore>(orvo_content::FsBlobStore::default_root(), limits);
        orvo_content::blobstore::set_store(store);
    }
    ~AttachmentFixture() { orvo_content::blobstore::set_store(nullptr); }

    TemporaryFolder data;
    TemporaryFolder files;
    ScopedEnvironment environment;
    std::shared_ptr<orvo_content::FsBlobStore> store;
};

// A small real PNG picture of the given size.
std::vector<std::uint8_t> png_picture(int width, int height);

// The identity the picker lists the file `path` leads to with.
chat::FileIdentity file_identity_of(const std::filesystem::path& path);
