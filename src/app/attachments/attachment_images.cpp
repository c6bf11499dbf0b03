/*
 * Resolves attachment image URIs to bytes, from the generated demonstration pictures or the blob
 * store, and registers that resolver with the image store.
 */
#include "app/attachments/attachment_images.h"

#include "app/attachments/blob_uri.h"
#include "app/attachments/demo_pictures.h"
#include "orvo_content/blobstore.h"
#include "orvo_ui/image_store.h"

namespace chat {

std::optional<std::vector<std::uint8_t>> attachment_image_bytes(const std::string& uri) {
    std::string_view text = uri;
    if (text.starts_with(kDemoImageScheme)) return demo_picture_png(text.substr(kDemoImageScheme.size()));
    if (text.starts_with(kBlobImageScheme)) {
        auto bytes = orvo_content::blobstore::get(text.substr(kBlobImageScheme.size()));
        // An empty stored blob counts as missing, so the image store gets nothing rather than zero
        // bytes.
        if (!bytes || bytes->empty()) return std::nullopt;
        return bytes;
    }
    return std::nullopt;
}

void register_attachment_images(orvo_ui::ImageStore& images) {
    images.register_provider("orvo-demo", attachment_image_bytes);
    images.register_provider("orvo-blob", attachment_image_bytes);
}

}
