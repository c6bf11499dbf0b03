/*
 * Computes a blob address as the hex SHA-256 of the bytes, using nettle. It also checks text that
 * claims to be an address and lower-cases it.
 */
#include "orvo_content/blob_address.h"

#include <nettle/sha2.h>

#include <algorithm>

#include <orvo_base/hex.h>

namespace orvo_content {

std::string blob_address(std::span<const std::uint8_t> bytes) {
    sha256_ctx context;
    sha256_init(&context);
    // nettle takes a size_t length; feed in bounded pieces all the same.
    constexpr std::size_t kPiece = std::size_t(1) << 30;
    // Pieces are at most 1 GiB (1 << 30), and empty input skips the loop and hashes zero bytes.
    for (std::size_t offset = 0; offset < bytes.size(); offset += kPiece) {
        std::size_t length = std::min(kPiece, bytes.size() - offset);
        sha256_update(&context, length, bytes.data() + offset);
    }
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);

    return orvo_base::to_hex(digest);
}

std::optional<std::string> normalize_blob_address(std::string_view blob) {
    // The length is checked first, so any text that is not 64 characters fails without being
    // scanned.
    if (blob.size() != 2 * SHA256_DIGEST_SIZE) return std::nullopt;
    std::string address;
    address.reserve(blob.size());
    // Each character must be a hex digit, and any other character rejects the whole text, so
    // slashes or dots never reach a path.
    for (char c : blob) {
        if (c >= '0' && c <= '9') address += c;
        else if (c >= 'a' && c <= 'f') address += c;
        else if (c >= 'A' && c <= 'F') address += static_cast<char>(c - 'A' + 'a');
        else return std::nullopt;
    }
    return address;
}

}  // namespace orvo_content
