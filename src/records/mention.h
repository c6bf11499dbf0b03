#pragma once

#include <cstdint>
#include <string>

namespace chat {

// A mention span inside a message's text. Whether `start` and `len` count bytes or
// characters is up to the composer and the message view; this record only carries them.
struct Mention {
    std::string user;
    std::uint64_t start = 0;
    std::uint64_t len = 0;
    bool is_agent = false;

    bool operator==(const Mention&) const = default;
};

}
