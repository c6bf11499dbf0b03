/*
 * Makes a 32-byte Ed25519 seed from the kernel's random source, derives its public key through
 * Nettle, and turns the seed's hexadecimal text back into 32 bytes.
 */
#include "ed25519_seed.h"

#include <nettle/eddsa.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <orvo_base/hex.h>

namespace orvo_identity::detail {

Result<Key32> random_seed() {
    Key32 seed{};
    size_t filled = 0;
    while (filled < seed.size()) {
        // getrandom may return fewer bytes than asked, or be cut short by a signal, so the loop
        // fills on from where it stopped and retries on EINTR.
        ssize_t n = ::getrandom(seed.data() + filled, seed.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Result<Key32>::failure(std::string("cannot get random bytes: ") + std::strerror(errno));
        }
        filled += static_cast<size_t>(n);
    }
    return seed;
}

Key32 public_key_of(const Key32& seed) {
    Key32 public_key{};
    ed25519_sha512_public_key(public_key.data(), seed.data());
    return public_key;
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<Key32> key_from_hex(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    auto bytes = orvo_base::from_hex(text, orvo_base::HexDigits::any_case);
    Key32 key{};
    // Anything other than exactly 32 decoded bytes, such as 63 or 66 digits, is refused.
    if (!bytes || bytes->size() != key.size()) return std::nullopt;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

}  // namespace orvo_identity::detail
