/*
 * Converts an Invite to its single-line text and back. format_invite puts the ticket as a nested
 * JSON value, the document id and the hex secret into one object, then base64url-encodes it behind
 * the prefix. parse_invite trims, checks length and prefix, and decodes. It then checks each
 * member in turn and rebuilds the ticket through the p2p library.
 */
#include "sync/invite.h"

#include <nlohmann/json.hpp>
#include <p2p/endpoint_addr.h>

#include "orvo_ui/persist/document_id.h"

namespace chat::sync {

namespace {

constexpr std::string_view kBase64Url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string base64url_encode(std::string_view bytes) {
    std::string text;
    size_t i = 0;
    // Each whole three-byte group gives four characters; e.g. 5 bytes give one group, then a
    // two-byte tail.
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) text += kBase64Url[(v >> shift) & 63];
    }
    size_t rest = bytes.size() - i;
    // Without padding, a one-byte tail gives two characters and a two-byte tail gives three.
    if (rest == 1) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        text += kBase64Url[(v >> 18) & 63];
        text += kBase64Url[(v >> 12) & 63];
    } else if (rest == 2) {
        uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8);
        text += kBase64Url[(v >> 18) & 63];
        text += kBase64Url[(v >> 12) & 63];
        text += kBase64Url[(v >> 6) & 63];
    }
    return text;
}

std::optional<std::string> base64url_decode(std::string_view text) {
    // A length of 4n+1 matches no byte count, because one leftover character holds only 6 bits.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string bytes;
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        size_t v = kBase64Url.find(c);
        if (v == std::string_view::npos) return std::nullopt;
        buffer = (buffer << 6) | static_cast<uint32_t>(v);
        bits += 6;
        // Each character adds 6 bits, and a byte is taken whenever 8 are pending; the low `bits`
        // bits of the buffer are still pending.
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((buffer >> bits) & 0xff);
        }
    }
    // The unused low bits of the last character must be zero (one text per invite).
    if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return bytes;
}

}  // namespace

std::string format_invite(const Invite& invite) {
    nlohmann::json body = nlohmann::json::object();
    // The ticket goes in as a JSON value, not a string, which parse_invite relies on when it
    // requires an object.
    body["ticket"] = nlohmann::json::parse(invite.ticket, nullptr, false);
    body["doc"] = invite.document_id;
    body["secret"] = to_hex(invite.secret);
    return std::string(kInvitePrefix) + base64url_encode(body.dump());
}

orvo_base::Result<Invite> parse_invite(std::string_view text) {
    using R = orvo_base::Result<Invite>;
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    // The length limit is checked after trimming and before any decoding.
    if (text.size() > kMaxInviteBytes) return R::failure("the invite is too long");
    if (!text.starts_with(kInvitePrefix)) return R::failure("not an invite (it must start with \"orvo-chat-invite:\")");
    auto decoded = base64url_decode(text.substr(kInvitePrefix.size()));
    if (!decoded) return R::failure("the invite is damaged (bad characters)");
    nlohmann::json body = nlohmann::json::parse(*decoded, nullptr, false);
    // Exactly three members are allowed, so any extra member makes the invite count as damaged.
    if (!body.is_object() || body.size() != 3 || !body.contains("ticket") || !body.contains("doc") ||
        !body.contains("secret"))
        return R::failure("the invite is damaged (wrong contents)");
    const auto& doc = body["doc"];
    const auto& secret = body["secret"];
    const auto& ticket = body["ticket"];
    if (!doc.is_string() || !orvo_ui::persist::is_document_id(doc.get_ref<const std::string&>()))
        return R::failure("the invite's document id is not valid");
    if (!secret.is_string()) return R::failure("the invite's secret is not valid");
    auto secret_bytes = from_hex(secret.get_ref<const std::string&>());
    if (!secret_bytes || secret_bytes->size() != 32) return R::failure("the invite's secret is not valid");
    if (!ticket.is_object()) return R::failure("the invite's ticket is not valid");
    std::string ticket_text = ticket.dump();
    auto parsed = p2p::parse_ticket(ticket_text);
    if (!parsed) return R::failure("the invite's ticket is not valid: " + parsed.error().message);
    Invite invite;
    // The stored ticket is the library's rendering of the parsed address, not the received text.
    invite.ticket = p2p::to_ticket(parsed.value());
    invite.document_id = doc.get<std::string>();
    std::copy(secret_bytes->begin(), secret_bytes->end(), invite.secret.begin());
    return R(std::move(invite));
}

}  // namespace chat::sync
