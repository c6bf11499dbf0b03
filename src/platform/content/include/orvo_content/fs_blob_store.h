#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "orvo_content/blob_store.h"

namespace orvo_content {

// The limits of an FsBlobStore, in the order the constructor takes them.
struct FsBlobStoreLimits {
    std::uint64_t max_blob_bytes = 33554432;    // a larger put is refused; a larger stored file is not read
    std::uint64_t max_store_bytes = 268435456;  // a put that would grow the store past this is refused
    std::uint64_t max_blobs = 8192;             // a put of new bytes into a store holding this many is refused
    std::uint32_t max_image_side = 16384;       // sniff sizes pictures up to this side, larger ones as 0 x 0
};

// Blobs as files named by their address in one directory. A put writes a temporary file in
// that directory, flushes it to disk and renames it into place, so a reader sees either no file
// or the whole one. A stored file that no longer matches its address (damaged on disk) is moved
// into the "damaged" subdirectory the first time get notices, and the blob counts as missing
// until its bytes are put again. The directory is made (owner-only) on the first put.
//
// Space is accounted from the directory's contents, read on first use; puts from this process
// keep the account up to date. Freeing space is the owner's decision: call evict_unreferenced
// with the blobs still referenced.
//
// A put that was killed midway leaves its temporary file (".put-" and six characters) behind.
// Opening a store removes those last modified more than kAbandonedPutAge ago: a put under way
// writes its file within moments, so one that old has no live writer.
class FsBlobStore final : public BlobStore {
public:
    static constexpr std::chrono::seconds kAbandonedPutAge{3600};

    explicit FsBlobStore(std::filesystem::path root, FsBlobStoreLimits limits = {});

    // "blobs" in ORVO_CHAT_DATA when that is set; else "orvo/blobs" in the user's data directory
    // (XDG_DATA_HOME when absolute, else ~/.local/share). Empty when there is no home directory
    // either: a store on an empty root refuses every put and holds nothing.
    static std::filesystem::path default_root();

    const std::filesystem::path& root() const { return m_root; }
    const FsBlobStoreLimits& limits() const { return m_limits; }

    std::optional<Bytes> get(std::string_view blob) override;
    Result<std::string> put(std::span<const std::uint8_t> bytes) override;
    Result<std::string> put_checked(std::span<const std::uint8_t> bytes, std::string_view expected_blob) override;
    EvictReport evict_unreferenced(std::span<const std::string> referenced) override;
    bool has(std::string_view blob) override;
    BlobState state(std::string_view blob) override;
    ImageSize sniff(std::span<const std::uint8_t> bytes) const override;

    // What the store holds by its account (blobs being written are not counted yet).
    std::uint64_t stored_bytes();
    std::uint64_t stored_blobs();

private:
    Result<std::string> put_addressed(std::span<const std::uint8_t> bytes, const std::string& address);
    std::filesystem::path path_of(const std::string& address) const { return m_root / address; }
    void load_account_locked();
    void set_damaged(const std::string& address);
    void remove_abandoned_puts();

    std::filesystem::path m_root;
    FsBlobStoreLimits m_limits;

    std::mutex m_mutex;
    bool m_account_loaded = false;
    std::unordered_map<std::string, std::uint64_t> m_sizes;  // address -> stored bytes
    std::uint64_t m_stored_bytes = 0;
    std::uint64_t m_reserved_bytes = 0;                       // puts under way
    std::multiset<std::string> m_writing;
};

}  // namespace orvo_content
