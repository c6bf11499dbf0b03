#include "sync/sync_identity.h"

#include <nettle/eddsa.h>
#include <nettle/hmac.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace chat::sync {

Key32 random_key32() {
    Key32 key{};
    size_t filled = 0;
    while (filled < key.size()) {
        ssize_t n = ::getrandom(key.data() + filled, key.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "sync: no random bytes from the system\n");
            std::abort();
        }
        filled += static_cast<size_t>(n);
    }
    return key;
}

std::string to_hex(std::span<const uint8_t> bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

std::optional<std::vector<uint8_t>> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::vector<uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = digit(hex[i]);
        int low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return bytes;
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
    ed25519_sha512_sign(m_public.data(), m_secret.data(), message.size(), message.data(), signature.data());
    return signature;
}

bool verify_signature(std::string_view id, std::span<const uint8_t> message, std::span<const uint8_t> signature) {
    auto key = from_hex(id);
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
    if (a.size() != b.size()) return false;
    uint8_t difference = 0;
    for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace chat::sync
