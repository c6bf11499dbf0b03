#include "doc/send_message_checks.h"

#include <algorithm>

namespace chat {

bool is_valid_message_id(std::string_view id) {
    if (id.empty() || id.size() > kMaxMessageIdBytes) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

bool is_valid_attachment_name(std::string_view name) {
    if (name.empty() || name.size() > kMaxAttachmentNameBytes) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x20 || byte == 0x7F) return false;
        // U+0080 to U+009F are encoded as C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < name.size()) {
            const auto next = static_cast<unsigned char>(name[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

bool is_valid_blob_reference(std::string_view blob) {
    return blob.size() == 64 && std::all_of(blob.begin(), blob.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

namespace {

bool side_in_range(std::uint32_t side, bool zero_allowed) {
    return side <= kMaxAttachmentSide && (zero_allowed || side >= 1);
}

bool size_in_range(std::uint64_t size) { return size >= 1 && size <= kMaxAttachmentBytes; }

template <class Kind>
bool name_and_blob_valid(const Kind& kind) {
    return is_valid_attachment_name(kind.name) && is_valid_blob_reference(kind.blob);
}

}

bool is_valid_attachment(const Attachment& attachment) {
    if (const auto* image = std::get_if<Attachment::Image>(&attachment.value))
        return name_and_blob_valid(*image) && side_in_range(image->w, false) && side_in_range(image->h, false);
    if (const auto* video = std::get_if<Attachment::Video>(&attachment.value))
        return name_and_blob_valid(*video) && size_in_range(video->size) && side_in_range(video->w, true) &&
               side_in_range(video->h, true);
    const auto& file = std::get<Attachment::File>(attachment.value);
    return name_and_blob_valid(file) && size_in_range(file.size);
}

}
