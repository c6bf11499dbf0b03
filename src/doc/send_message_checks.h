#pragma once

// The checks an action's ids, texts and attachments must pass before they are stored. Each
// failing check has a short reason (plain lower-case words) that applying reports.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/attachment.h"

namespace chat {

inline constexpr std::size_t kMaxMessageIdBytes = 128;
inline constexpr std::size_t kMaxMessageTextBytes = 65536;
inline constexpr std::size_t kMaxAttachmentNameBytes = 255;
inline constexpr std::uint32_t kMaxAttachmentSide = 16384;
inline constexpr std::uint64_t kMaxAttachmentBytes = 32ull * 1024 * 1024;

// 1 to 128 bytes, each an ASCII letter, digit, "-" or "_".
bool is_valid_message_id(std::string_view id);
// A new channel's id follows the rule of message ids.
inline bool is_valid_channel_id(std::string_view id) { return is_valid_message_id(id); }
// 1 to 255 bytes and no control character (below U+0020, U+007F, U+0080 to U+009F).
bool is_valid_attachment_name(std::string_view name);
// Exactly 64 hex digits, either case.
bool is_valid_blob_reference(std::string_view blob);

// Why the attachment is refused (its name, its blob or the sizes of its kind), or none.
std::optional<std::string> attachment_problem(const Attachment& attachment);
inline bool is_valid_attachment(const Attachment& attachment) { return !attachment_problem(attachment); }

}
