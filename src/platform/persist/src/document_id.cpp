/*
 * Encodes and decodes bs58check texts and builds automerge-repo ids and URLs on them. Encoding
 * appends a four-byte double-SHA-256 checksum and converts the bytes to base 58 by long
 * multiplication. Decoding reverses this and rejects a text whose checksum does not match. A new
 * id is 16 random bytes marked as a UUID v4.
 */
#include "orvo_ui/persist/document_id.h"

#include <nettle/sha2.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <orvo_base/verify.h>

namespace orvo_ui::persist {

namespace {

constexpr std::string_view kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
// Longer texts are not ids of anything we read; it also bounds the quadratic decoding.
constexpr size_t kMaxEncodedLength = 128;

std::array<uint8_t, 4> checksum(std::span<const uint8_t> payload) {
    std::array<uint8_t, SHA256_DIGEST_SIZE> first{};
    std::array<uint8_t, SHA256_DIGEST_SIZE> second{};
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, payload.size(), payload.data());
    sha256_digest(&ctx, first.size(), first.data());
    sha256_init(&ctx);
    sha256_update(&ctx, first.size(), first.data());
    sha256_digest(&ctx, second.size(), second.data());
    return {second[0], second[1], second[2], second[3]};
}

// getrandom may return fewer bytes than asked for, or fail with EINTR; both cases loop. Any other
// failure fails the ORVO_VERIFY check.
void fill_random(std::span<uint8_t> out) {
    size_t filled = 0;
    while (filled < out.size()) {
        ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
        ORVO_VERIFY(n >= 0 || errno == EINTR, "persist: no random bytes from the system");
        if (n < 0) continue;
        filled += static_cast<size_t>(n);
    }
}

}  // namespace

std::string bs58check_encode(std::span<const uint8_t> payload) {
    std::vector<uint8_t> data(payload.begin(), payload.end());
    auto sum = checksum(payload);
    data.insert(data.end(), sum.begin(), sum.end());

    // Each leading zero byte becomes one '1', because zero bytes add nothing to the base-58 value.
    size_t zeros = 0;
    while (zeros < data.size() && data[zeros] == 0) ++zeros;
    // Base-58 digits, least significant first.
    std::vector<uint8_t> digits;
    // Multiplies the number held in digits by 256 and adds the next byte. For example, byte 255
    // with no digits yet pushes 255 % 58 = 23, then 4: digits {23, 4}, meaning 4 * 58 + 23.
    for (size_t i = zeros; i < data.size(); ++i) {
        unsigned carry = data[i];
        for (uint8_t& digit : digits) {
            carry += unsigned{digit} << 8;
            digit = static_cast<uint8_t>(carry % 58);
            carry /= 58;
        }
        while (carry > 0) {
            digits.push_back(static_cast<uint8_t>(carry % 58));
            carry /= 58;
        }
    }
    std::string text(zeros, '1');
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) text += kAlphabet[*it];
    return text;
}

std::optional<std::vector<uint8_t>> bs58check_decode(std::string_view text) {
    if (text.empty() || text.size() > kMaxEncodedLength) return std::nullopt;
    size_t zeros = 0;
    while (zeros < text.size() && text[zeros] == '1') ++zeros;
    // Bytes, least significant first.
    std::vector<uint8_t> bytes;
    // The inverse step multiplies the bytes by 58 and adds the digit's value, carrying in base
    // 256. A character outside the alphabet, such as '0' or 'l', rejects the text.
    for (size_t i = zeros; i < text.size(); ++i) {
        size_t value = kAlphabet.find(text[i]);
        if (value == std::string_view::npos) return std::nullopt;
        unsigned carry = static_cast<unsigned>(value);
        for (uint8_t& byte : bytes) {
            carry += unsigned{byte} * 58;
            byte = static_cast<uint8_t>(carry & 0xff);
            carry >>= 8;
        }
        while (carry > 0) {
            bytes.push_back(static_cast<uint8_t>(carry & 0xff));
            carry >>= 8;
        }
    }
    std::vector<uint8_t> data(zeros, 0);
    data.insert(data.end(), bytes.rbegin(), bytes.rend());
    // A text shorter than the four checksum bytes is rejected; the payload is everything before
    // them.
    if (data.size() < 4) return std::nullopt;
    std::vector<uint8_t> payload(data.begin(), data.end() - 4);
    auto sum = checksum(payload);
    if (!std::equal(sum.begin(), sum.end(), data.end() - 4)) return std::nullopt;
    return payload;
}

std::string new_document_id() {
    std::array<uint8_t, 16> uuid{};
    fill_random(uuid);
    // Sets version nibble 4 in byte 6 and variant bits 10 in byte 8, as a UUID v4 requires.
    uuid[6] = static_cast<uint8_t>((uuid[6] & 0x0f) | 0x40);
    uuid[8] = static_cast<uint8_t>((uuid[8] & 0x3f) | 0x80);
    return bs58check_encode(uuid);
}

bool is_document_id(std::string_view text) {
    auto payload = bs58check_decode(text);
    return payload && payload->size() == 16;
}

std::string document_url(std::string_view document_id) {
    return std::string(kAutomergeUrlPrefix) + std::string(document_id);
}

std::optional<std::string> parse_document_url(std::string_view text) {
    if (text.starts_with(kAutomergeUrlPrefix)) {
        text.remove_prefix(kAutomergeUrlPrefix.size());
        // Only the URL form drops a heads suffix. A bare id containing '#' fails the check below,
        // because '#' is not in the alphabet.
        if (size_t hash = text.find('#'); hash != std::string_view::npos) text = text.substr(0, hash);
    }
    if (!is_document_id(text)) return std::nullopt;
    return std::string(text);
}

}  // namespace orvo_ui::persist
