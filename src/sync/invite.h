#pragma once

// The peer-to-peer invite text: the inviter's endpoint ticket, the document id and a random
// secret, as one line: "orvo-chat-invite:" + base64url (no padding) of the JSON
//   {"ticket": <ticket object>, "doc": "<document id>", "secret": "<64 hex digits>"}
// Whoever holds the text may join the document; the secret itself never goes on the wire.

#include <string>
#include <string_view>

#include <orvo_base/result.h>
#include "sync/sync_identity.h"

namespace chat::sync {

inline constexpr std::string_view kInvitePrefix = "orvo-chat-invite:";
inline constexpr size_t kMaxInviteBytes = 16384;

struct Invite {
    std::string ticket;  // the inviter's endpoint ticket (JSON text)
    std::string document_id;
    Key32 secret{};

    bool operator==(const Invite&) const = default;
};

std::string format_invite(const Invite& invite);
// Strict: the prefix, valid base64url, exactly the three members, a valid ticket, document id
// and secret. Surrounding white space is ignored.
orvo_base::Result<Invite> parse_invite(std::string_view text);

}  // namespace chat::sync
