#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvo_ui/image.h"
#include "orvo_ui/result.h"

namespace orvo_ui {

// Largest width or height accepted when decoding; larger pictures are refused before their
// pixels are allocated.
inline constexpr int kMaxDecodedSide = 16384;

// Decodes PNG, JPEG, GIF (first frame), WebP or BMP bytes with GdkPixbuf. Safe to call from
// worker threads.
Result<std::shared_ptr<Image>> decode_image_bytes(const std::vector<uint8_t>& bytes);
Result<std::shared_ptr<Image>> decode_image_file(const std::string& path);

}  // namespace orvo_ui
