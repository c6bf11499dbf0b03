#pragma once

#include <string_view>

namespace chat {

// By the text after the last "." of a file name, ignoring ASCII case; a name without "."
// is neither.
bool is_image_name(std::string_view name);  // png jpg jpeg webp gif bmp
bool is_video_name(std::string_view name);  // mp4 webm mov mkv m4v avi ogv

}
