#pragma once

#include <string>
#include <string_view>

#include "actions/attachment.h"

namespace chat {

// `text` without surrounding white space (ASCII white space and the Unicode spaces).
std::string_view trim_white_space(std::string_view text);
// The first `count` Unicode scalar values of UTF-8 `text`.
std::string_view utf8_prefix(std::string_view text, size_t count);
// The file name an attachment carries, whatever its kind.
const std::string& attachment_name(const Attachment& attachment);

}
