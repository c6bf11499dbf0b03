/*
 * Implements the input checks declared in the header: message ids, attachment names, blob
 * references and the size limits for each attachment kind. attachment_problem picks the variant
 * alternative, runs the shared name and blob checks first, then that kind's limits, and returns
 * the text of the first failing check.
 */
#include "doc/send_message_checks.h"

#include <algorithm>

namespace chat {

bool is_valid_message_id(std::string_view id) {
    if (id.empty() || id.size() > kMaxMessageIdBytes) return false;
    // Only ASCII ranges are compared, so any byte of 0x80 or above fails, whether char is signed
    // or not.
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

bool is_valid_attachment_name(std::string_view name) {
    if (name.empty() || name.size() > kMaxAttachmentNameBytes) return false;
    // Works on bytes and does not check that the name is valid UTF-8; it refuses only the listed
    // control characters.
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
    // The size test runs first, so the character scan only ever runs on 64-character input.
    return blob.size() == 64 && std::all_of(blob.begin(), blob.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

namespace {

// Images pass false and need 1 to 16384 on each side; videos pass true, so a side of 0 is accepted
// for them.
bool side_in_range(std::uint32_t side, bool zero_allowed) {
    return side <= kMaxAttachmentSide && (zero_allowed || side >= 1);
}

// The range is inclusive, 1 to 33554432 bytes, so an empty video or file is refused.
bool size_in_range(std::uint64_t size) { return size >= 1 && size <= kMaxAttachmentBytes; }

template <class Kind>
std::optional<std::string> name_or_blob_problem(const Kind& kind) {
    if (!is_valid_attachment_name(kind.name)) return "invalid attachment name";
    if (!is_valid_blob_reference(kind.blob)) return "invalid attachment blob";
    return std::nullopt;
}

}

std::optional<std::string> attachment_problem(const Attachment& attachment) {
    // Both texts are built up front for any kind; for example the size text reads "attachment size
    // not 1 to 33554432 bytes".
    const std::string bad_size = "attachment size not 1 to " + std::to_string(kMaxAttachmentBytes) + " bytes";
    const std::string side_limit = std::to_string(kMaxAttachmentSide);
    if (const auto* image = std::get_if<Attachment::Image>(&attachment.value)) {
        if (auto problem = name_or_blob_problem(*image)) return problem;
        if (!side_in_range(image->w, false) || !side_in_range(image->h, false))
            return "image width or height not 1 to " + side_limit;
        return std::nullopt;
    }
    if (const auto* video = std::get_if<Attachment::Video>(&attachment.value)) {
        if (auto problem = name_or_blob_problem(*video)) return problem;
        if (!size_in_range(video->size)) return bad_size;
        if (!side_in_range(video->w, true) || !side_in_range(video->h, true))
            return "video width or height over " + side_limit;
        return std::nullopt;
    }
    // Reached only when the value is neither an Image nor a Video, and files carry no sides to
    // check.
    const auto& file = std::get<Attachment::File>(attachment.value);
    if (auto problem = name_or_blob_problem(file)) return problem;
    if (!size_in_range(file.size)) return bad_size;
    return std::nullopt;
}

}
