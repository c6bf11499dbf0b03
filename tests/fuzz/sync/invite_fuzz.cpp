// Invite texts: parsing never crashes, and whatever parses formats to a text that parses the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sync/invite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parsed = chat::sync::parse_invite(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) return 0;
    auto again = chat::sync::parse_invite(chat::sync::format_invite(parsed.value()));
    if (!again || !(again.value() == parsed.value())) std::abort();
    return 0;
}
