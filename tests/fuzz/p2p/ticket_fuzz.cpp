// Ticket parsing: never crashes, and whatever parses re-serialises to a ticket that parses to the
// same address.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "p2p/endpoint_addr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parsed = p2p::parse_ticket(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) return 0;
    auto again = p2p::parse_ticket(p2p::to_ticket(parsed.value()));
    if (!again || !(again.value() == parsed.value())) std::abort();
    return 0;
}
