#pragma once

#include <string>
#include <string_view>

namespace chat {

inline constexpr std::string_view kDemoImageScheme = "orvo-demo://";
inline constexpr std::string_view kBlobImageScheme = "orvo-blob://";

// The image URI of an attachment reference: a demonstration reference ("orvo-demo://…") as it
// stands, anything else as "orvo-blob://" followed by the reference.
std::string blob_uri(std::string_view reference);

// The text shown in place of an image attachment the image store cannot show yet:
// "Loading image…" for a demonstration reference, else by the blob store's state of the
// reference "Decoding image…", "Loading shared image…" or "Shared image unavailable".
std::string pending_image_label(std::string_view reference);

}
