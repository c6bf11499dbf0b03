// Arbitrary text into the action address decoder. A decode either fails with a typed error or
// gives an address whose encoding decodes to the same address and carries no control character.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "orvo_actions/action_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto decoded = orvo_actions::ActionAddress::decode(input);
    if (!decoded) {
        if (decoded.error().code() != orvo_actions::ActionErrorCode::BadAddress) std::abort();
        return 0;
    }
    const std::string text = decoded.value().encode();
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) std::abort();
    auto again = orvo_actions::ActionAddress::decode(text);
    if (!again || !(again.value() == decoded.value())) std::abort();
    if (again.value().encode() != text) std::abort();
    return 0;
}
