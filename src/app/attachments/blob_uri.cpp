/*
 * Maps attachment references to image URIs and chooses placeholder text for images not yet shown;
 * demonstration references bypass the blob store in both.
 */
#include "app/attachments/blob_uri.h"

#include "orvo_content/blobstore.h"

namespace chat {

std::string blob_uri(std::string_view reference) {
    if (reference.starts_with(kDemoImageScheme)) return std::string(reference);
    return std::string(kBlobImageScheme) + std::string(reference);
}

std::string pending_image_label(std::string_view reference) {
    if (reference.starts_with(kDemoImageScheme)) return "Loading image…";
    // Unavailable, and any state the switch does not name, falls through to the closing return.
    switch (orvo_content::blobstore::state(reference)) {
        case orvo_content::BlobState::Stored: return "Decoding image…";
        case orvo_content::BlobState::Writing: return "Loading shared image…";
        case orvo_content::BlobState::Unavailable: break;
    }
    return "Shared image unavailable";
}

}
