/*
 * Gives the store an Ed25519 identity through nettle: a 32-byte secret from getrandom, the public
 * key derived from it, and the id as that key in hex. from_secret_hex rebuilds the same identity
 * from a saved secret. The file also holds the HMAC-SHA256 and constant-time comparison that the
 * handshake uses.
 */
#include "sync/sync_identity.h"

#include <nettle/eddsa.h>
#include <nettle/hmac.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <orvo_base/verify.h>

namespace chat::sync {

Key32 random_key32() {
    Key32 key{};
    size_t filled = 0;
    // getrandom may fill fewer bytes than asked or be interrupted, so the loop keeps going until
    // all 32 are filled. EINTR retries, and any other error fails the verify.
    while (filled < key.size()) {
        ssize_t n = ::getrandom(key.data() + filled, key.size() - filled, 0);
        ORVO_VERIFY(n >= 0 || errno == EINTR, "sync: no random bytes from the system");
        if (n < 0) continue;
        filled += static_cast<size_t>(n);
    }
    return key;
}

SyncIdentity SyncIdentity::generate() {
    SyncIdentity identity;
    identity.m_secret = random_key32();
    ed25519_sha512_public_key(identity.m_public.data(), identity.m_secret.data());
    identity.m_id = to_hex(identity.m_public);
    return identity;
}

std::optional<SyncIdentity> SyncIdentity::from_secret_hex(std::string_view hex) {
    auto bytes = from_hex(hex);
    // Rejects text that is not hex or not exactly 32 bytes (64 digits).
    if (!bytes || bytes->size() != 32) return std::nullopt;
    SyncIdentity identity;
    std::copy(bytes->begin(), bytes->end(), identity.m_secret.begin());
    ed25519_sha512_public_key(identity.m_public.data(), identity.m_secret.data());
    identity.m_id = to_hex(identity.m_public);
    return identity;
}

std::string SyncIdentity::secret_hex() const { return to_hex(m_secret); }

std::vector<uint8_t> SyncIdentity::sign(std::span<const uint8_t> message) const {
    std::vector<uint8_t> signature(ED25519_SIGNATURE_SIZE);
    // nettle's signing call takes the public key alongside the secret.
    ed25519_sha512_sign(m_public.data(), m_secret.data(), message.size(), message.data(), signature.data());
    return signature;
}

bool verify_signature(std::string_view id, std::span<const uint8_t> message, std::span<const uint8_t> signature) {
    auto key = from_hex(id);
    // Malformed ids and wrong-size signatures return false without calling nettle.
    if (!key || key->size() != ED25519_KEY_SIZE || signature.size() != ED25519_SIGNATURE_SIZE) return false;
    return ed25519_sha512_verify(key->data(), message.size(), message.data(), signature.data()) == 1;
}

std::vector<uint8_t> hmac_sha256(std::span<const uint8_t> key, std::span<const uint8_t> message) {
    hmac_sha256_ctx ctx;
    hmac_sha256_set_key(&ctx, key.size(), key.data());
    hmac_sha256_update(&ctx, message.size(), message.data());
    std::vector<uint8_t> digest(SHA256_DIGEST_SIZE);
    hmac_sha256_digest(&ctx, digest.size(), digest.data());
    return digest;
}

bool equal_in_constant_time(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    // Only a length mismatch returns early. Equal-length inputs always go through every byte,
    // OR-ing their differences into one value.
    if (a.size() != b.size()) return false;
    uint8_t difference = 0;
    for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace chat::sync
