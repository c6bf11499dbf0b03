/*
 * Appends the 16 random bytes of a libuuid UUID, in hex, after prefix.
 */
#include "doc/new_id.h"

#include <uuid/uuid.h>

#include <orvo_base/hex.h>

namespace chat {

std::string new_id(std::string_view prefix) {
    uuid_t uuid;
    uuid_generate_random(uuid);
    std::string id(prefix);
    orvo_base::append_hex(id, uuid);
    return id;
}

}
