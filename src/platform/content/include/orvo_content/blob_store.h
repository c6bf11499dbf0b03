#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvo_content/result.h"
#include "orvo_content/sniff.h"

namespace orvo_content {

using Bytes = std::vector<std::uint8_t>;

// Where a blob stands in a store, as a picture waiting to be shown sees it.
enum class BlobState : std::uint8_t {
    Stored = 0,       // the bytes are in the store: a viewer only has to decode them
    Writing = 1,      // a put of these bytes is under way: they will be there shortly
    Unavailable = 2,  // not in the store (never stored, evicted or found damaged), or not an address
};

// What evict_unreferenced removed.
struct EvictReport {
    std::uint64_t blobs = 0;
    std::uint64_t bytes = 0;
};

// A content-addressed store of byte blobs. Addresses are the 64 hex digits of the SHA-256 of
// the bytes (see blob_address.h); every operation accepts them in either case. All operations
// may be called from any thread.
class BlobStore {
public:
    static constexpr std::uint32_t kDefaultMaxImageSide = 16384;

    virtual ~BlobStore() = default;

    // The stored bytes, checked against their address; nothing when the blob is missing, is not
    // an address, or its stored copy no longer matches it.
    virtual std::optional<Bytes> get(std::string_view blob) = 0;
    // Stores the bytes (once: storing the same bytes again writes nothing) and returns their
    // address, or why the store refused them.
    virtual Result<std::string> put(std::span<const std::uint8_t> bytes) = 0;
    // put, but only when the bytes hash to `expected_blob` (bytes received from elsewhere).
    virtual Result<std::string> put_checked(std::span<const std::uint8_t> bytes, std::string_view expected_blob) = 0;
    // Removes every stored blob whose address is not in `referenced` (either case) and is not
    // being written right now. A blob put but not yet referenced anywhere is removed too.
    virtual EvictReport evict_unreferenced(std::span<const std::string> referenced) = 0;
    // Whether bytes are stored under the address (their content is checked by get, not here).
    virtual bool has(std::string_view blob) = 0;
    // Cheap enough to ask every frame: it does not read the bytes.
    virtual BlobState state(std::string_view blob) = 0;
    // The picture size of image bytes, with this store's largest accepted side.
    virtual ImageSize sniff(std::span<const std::uint8_t> bytes) const { return orvo_content::sniff(bytes, kDefaultMaxImageSide); }
};

}  // namespace orvo_content
