#pragma once

// The store's persistent identity for peer-to-peer sync: an Ed25519 key pair, apart from the
// transport's endpoint key. Its id is the public key as 64 hex digits. Also the small crypto
// helpers the peer handshake uses.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <orvo_base/hex.h>

namespace chat::sync {

using Key32 = std::array<uint8_t, 32>;

class SyncIdentity {
public:
    static SyncIdentity generate();
    // From the 64 hex digits of `secret_hex()`.
    static std::optional<SyncIdentity> from_secret_hex(std::string_view hex);

    const std::string& id() const { return m_id; }
    std::string secret_hex() const;
    std::vector<uint8_t> sign(std::span<const uint8_t> message) const;

private:
    Key32 m_secret{};
    Key32 m_public{};
    std::string m_id;
};

// Whether `signature` is the signature of the identity `id` (64 hex digits) over `message`.
bool verify_signature(std::string_view id, std::span<const uint8_t> message, std::span<const uint8_t> signature);
std::vector<uint8_t> hmac_sha256(std::span<const uint8_t> key, std::span<const uint8_t> message);
// Comparison whose time does not depend on where the inputs differ.
bool equal_in_constant_time(std::span<const uint8_t> a, std::span<const uint8_t> b);
Key32 random_key32();

// Keys and signatures travel as lower-case hex.
using orvo_base::from_hex;
using orvo_base::to_hex;

}  // namespace chat::sync
