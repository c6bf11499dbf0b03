#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvo_ui {
class ImageStore;
}

namespace chat {

// The bytes behind an attachment image URI: "orvo-demo://call-grid" and
// "orvo-demo://shared-shot" are the generated demonstration pictures; "orvo-blob://" followed
// by a blob is that blob from the process-wide blob store. Nothing for any other URI, for an
// unknown demonstration name, or for a blob the store does not hold (or holds empty).
std::optional<std::vector<std::uint8_t>> attachment_image_bytes(const std::string& uri);

// Registers attachment_image_bytes with the image store for the "orvo-demo" and "orvo-blob"
// schemes.
void register_attachment_images(orvo_ui::ImageStore& images);

}
