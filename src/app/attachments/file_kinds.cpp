/*
 * Classifies file names as image or video by extension, comparing the text after the last dot
 * case-insensitively with fixed lower-case lists.
 */
#include "app/attachments/file_kinds.h"

#include <algorithm>
#include <initializer_list>

namespace chat {

namespace {

bool has_extension(std::string_view name, std::initializer_list<std::string_view> extensions) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string_view extension = name.substr(dot + 1);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::any_of(extensions.begin(), extensions.end(), [&](std::string_view candidate) {
        // Only the name's characters are lowered, so the lists must be lower case; "Clip.MP4"
        // gives "MP4", which matches "mp4". A trailing dot leaves an empty extension, which
        // matches nothing.
        return candidate.size() == extension.size() &&
               std::equal(candidate.begin(), candidate.end(), extension.begin(),
                          [&](char a, char b) { return a == lower(b); });
    });
}

}

bool is_image_name(std::string_view name) { return has_extension(name, {"png", "jpg", "jpeg", "webp", "gif", "bmp"}); }

bool is_video_name(std::string_view name) {
    return has_extension(name, {"mp4", "webm", "mov", "mkv", "m4v", "avi", "ogv"});
}

}
