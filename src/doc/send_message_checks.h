#pragma once

// The checks a SendMessage must pass before it is stored.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "actions/attachment.h"

namespace chat {

inline constexpr std::size_t kMaxMessageIdBytes = 128;
inline constexpr std::size_t kMaxMessageTextBytes = 65536;
inline constexpr std::size_t kMaxAttachmentNameBytes = 255;
inline constexpr std::uint32_t kMaxAttachmentSide = 16384;
inline constexpr std::uint64_t kMaxAttachmentBytes = 32ull * 1024 * 1024;

// 1 to 128 bytes, each an ASCII letter, digit, "-" or "_".
bool is_valid_message_id(std::string_view id);
// 1 to 255 bytes and no control character (below U+0020, U+007F, U+0080 to U+009F).
bool is_valid_attachment_name(std::string_view name);
// Exactly 64 hex digits, either case.
bool is_valid_blob_reference(std::string_view blob);
// Name, blob and the sizes of the attachment's kind.
bool is_valid_attachment(const Attachment& attachment);

}
