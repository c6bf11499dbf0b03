#pragma once

// Who the local user is, resolved once per run: the identity library's identity for the
// machine user, else the peer id kept in the chat data directory ("peer-id", made on first
// use), else an id derived from the login and host names. Resolution never fails.

#include <cstdint>
#include <string>
#include <string_view>

namespace chat {

struct LocalIdentity {
    std::string user_id;
    std::string display_name;
    std::string initials;
    uint64_t hash = 0;
};

LocalIdentity resolve_local_identity();

// The display name made from USER (else USERNAME): parts split at ".", "_", "-" and spaces,
// each with its first character upper-cased, joined by spaces ("jane.doe" → "Jane Doe");
// "You" when nothing is left.
std::string display_name_from_environment();

// 64-bit FNV-1a.
uint64_t fnv1a_64(std::string_view bytes);

}
