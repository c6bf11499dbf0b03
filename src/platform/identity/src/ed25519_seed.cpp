#include "ed25519_seed.h"

#include <nettle/eddsa.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace orvo_identity::detail {

Result<Key32> random_seed() {
    Key32 seed{};
    size_t filled = 0;
    while (filled < seed.size()) {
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

std::string to_hex(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0xf]);
    }
    return text;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<Key32> key_from_hex(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    Key32 key{};
    if (text.size() != key.size() * 2) return std::nullopt;
    for (size_t i = 0; i < key.size(); ++i) {
        int high = hex_value(text[2 * i]);
        int low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        key[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return key;
}

}  // namespace orvo_identity::detail
