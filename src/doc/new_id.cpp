#include "doc/new_id.h"

#include <uuid/uuid.h>

namespace chat {

std::string new_id(std::string_view prefix) {
    uuid_t uuid;
    uuid_generate_random(uuid);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id(prefix);
    id.reserve(prefix.size() + 32);
    for (unsigned char byte : uuid) {
        id += kHex[byte >> 4];
        id += kHex[byte & 0x0F];
    }
    return id;
}

}
