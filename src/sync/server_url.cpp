#include "server_url.h"

#include <algorithm>

namespace chat::sync {

orvo_base::Result<ServerUrl> parse_server_url(std::string_view text) {
    using R = orvo_base::Result<ServerUrl>;
    auto fail = [&](const std::string& why) { return R::failure("\"" + std::string(text) + "\" is not a sync server URL: " + why); };
    ServerUrl url;
    std::string_view rest = text;
    if (rest.starts_with("ws://")) rest.remove_prefix(5);
    else if (rest.starts_with("wss://")) {
        url.tls = true;
        rest.remove_prefix(6);
    } else {
        return fail("it must start with ws:// or wss://");
    }
    // The authority ends at the first "/", "?" or "#".
    size_t slash = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    if (path.starts_with("#")) path = {};
    if (authority.find('@') != std::string_view::npos) return fail("user names are not supported");
    std::string_view port;
    // A bracketed host is kept without its brackets, and only ":port" may follow it.
    if (authority.starts_with("[")) {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return fail("unclosed [");
        url.host = std::string(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(":")) return fail("junk after ]");
            port = after.substr(1);
        }
    } else {
        // The last colon splits off the port; with no colon, substr(0, npos) keeps the whole
        // authority as host.
        size_t colon = authority.rfind(':');
        url.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    }
    if (url.host.empty()) return fail("no host");
    if (std::any_of(url.host.begin(), url.host.end(), [](char c) { return c <= ' ' || c == '/' || c == 0x7f; }))
        return fail("bad host");
    if (!port.empty()) {
        // At most five digits, so stoi cannot overflow. to_string drops leading zeros, for example
        // "08080" becomes "8080".
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return fail("bad port");
        int number = std::stoi(std::string(port));
        if (number < 1 || number > 65535) return fail("bad port");
        url.port = std::to_string(number);
    } else {
        url.port = url.tls ? "443" : "80";
    }
    if (size_t hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
    url.target = path.empty() ? "/" : std::string(path);
    if (url.target.front() == '?') url.target.insert(url.target.begin(), '/');
    if (std::any_of(url.target.begin(), url.target.end(), [](char c) { return c <= ' ' || c == 0x7f; }))
        return fail("bad path");
    return R(std::move(url));
}

}  // namespace chat::sync
