/*
 * Turns an action address, made of a resource id and an action id, into one text joined by `#`,
 * and turns that text back into an address. encode percent-escapes `%`, `#` and control bytes in
 * each part with upper-case hex, so the only bare `#` left is the separator. decode splits at that
 * single `#` and unescapes each side, accepting hex of either case. It rejects raw control bytes,
 * bad escapes, empty parts and invalid UTF-8 with a BadAddress error that names the part.
 */
#include "orvo_actions/action_address.h"

#include <cstdint>

#include <orvo_base/utf8.h>

namespace orvo_actions {
namespace {

// Bytes 0x80 and above pass through unescaped, so UTF-8 text stays readable, and decode checks
// that it is valid UTF-8.
bool must_escape(unsigned char c) { return c == '%' || c == '#' || c < 0x20 || c == 0x7f; }

void append_escaped(std::string& out, std::string_view part) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : part) {
        if (must_escape(c)) {
            out += '%';
            // The high nibble comes first, so byte 0x23 (`#`) becomes %23.
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        } else {
            out += static_cast<char>(c);
        }
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

ActionResult<std::string> unescape(std::string_view part, const char* which) {
    std::string out;
    out.reserve(part.size());
    for (size_t i = 0; i < part.size(); ++i) {
        const auto c = static_cast<unsigned char>(part[i]);
        // A raw control byte is refused, while an escaped one such as %0A is accepted and kept.
        if (c < 0x20 || c == 0x7f)
            return ActionError(ActionErrorCode::BadAddress, std::string("control character in ") + which);
        if (c != '%') {
            out += static_cast<char>(c);
            continue;
        }
        // Both hex digits must lie inside the part, so a trailing "%" or "%4" fails instead of
        // reading past the end.
        const int hi = i + 2 < part.size() ? hex_value(part[i + 1]) : -1;
        const int lo = i + 2 < part.size() ? hex_value(part[i + 2]) : -1;
        if (hi < 0 || lo < 0) return ActionError(ActionErrorCode::BadAddress, std::string("bad % escape in ") + which);
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // This is checked after unescaping, so an empty side of the `#` fails, as in "#x" or "x#".
    if (out.empty()) return ActionError(ActionErrorCode::BadAddress, std::string("empty ") + which);
    if (!orvo_base::utf8::is_valid(out)) return ActionError(ActionErrorCode::BadAddress, std::string(which) + " is not UTF-8");
    return out;
}

}  // namespace

std::string ActionAddress::encode() const {
    std::string out;
    out.reserve(resource_id.size() + action_id.size() + 1);
    append_escaped(out, resource_id);
    out += '#';
    append_escaped(out, action_id);
    return out;
}

ActionResult<ActionAddress> ActionAddress::decode(std::string_view text) {
    const size_t hash = text.find('#');
    if (hash == std::string_view::npos) return ActionError(ActionErrorCode::BadAddress, "no `#` before the action id");
    // A second `#` can only come from an unescaped one, and encode never writes one.
    if (text.find('#', hash + 1) != std::string_view::npos)
        return ActionError(ActionErrorCode::BadAddress, "more than one `#`");
    auto resource = unescape(text.substr(0, hash), "resource id");
    if (!resource) return resource.error();
    auto action = unescape(text.substr(hash + 1), "action id");
    if (!action) return action.error();
    return ActionAddress{std::move(resource.value()), std::move(action.value())};
}

}  // namespace orvo_actions
