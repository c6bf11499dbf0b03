#pragma once

#include <string>
#include <string_view>

namespace orvo_actions {

// A display label for an identifier: words split at "_", "-", ".", spaces and case changes,
// the first capitalised, the rest lower case unless they are acronyms.
// "SendMessage" → "Send message", "mark_read" → "Mark read", "openHTTPLink" → "Open HTTP link".
std::string humanize_identifier(std::string_view name);

}  // namespace orvo_actions
