#pragma once

// The captions of an attachment tile in a message row.

#include <string>

#include "records/attachment.h"

namespace chat::views {

struct AttachmentCaption {
    std::string icon;     // "🖼", "🎬" or "📄"
    std::string caption;  // "🖼  name", "🎬  name", or the file name
    std::string detail;   // dimensions and/or size
};

AttachmentCaption attachment_caption(const Attachment& attachment);
}  // namespace chat::views
