#pragma once

// Sync server addresses: "ws://host[:port][/path]" or "wss://host[:port][/path]".

#include <string>
#include <string_view>

#include <orvo_base/result.h>

namespace chat::sync {

struct ServerUrl {
    bool tls = false;
    std::string host;    // no brackets around IPv6 literals
    std::string port;    // digits; 80 or 443 when the URL names none
    std::string target;  // the path, "/" when empty
};

orvo_base::Result<ServerUrl> parse_server_url(std::string_view text);

}  // namespace chat::sync
