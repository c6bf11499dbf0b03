/*
 * Keeps the process-wide store behind a mutex and forwards each call to it. store() returns a copy
 * of the shared pointer taken under the lock. A call therefore keeps the store it found alive even
 * if set_store replaces or clears it meanwhile. Each forwarding call gives a fixed answer when
 * nothing is installed.
 */
#include "orvo_content/blobstore.h"

#include <mutex>

namespace orvo_content::blobstore {

namespace {

std::mutex g_mutex;
std::shared_ptr<BlobStore> g_store;

}

void set_store(std::shared_ptr<BlobStore> store) {
    std::lock_guard lock(g_mutex);
    g_store = std::move(store);
}

std::shared_ptr<BlobStore> store() {
    std::lock_guard lock(g_mutex);
    return g_store;
}

ImageSize sniff(std::span<const std::uint8_t> bytes) {
    if (auto installed = store()) return installed->sniff(bytes);
    return orvo_content::sniff(bytes, BlobStore::kDefaultMaxImageSide);
}

Result<std::string> put(std::span<const std::uint8_t> bytes) {
    if (auto installed = store()) return installed->put(bytes);
    return Result<std::string>::failure("no blob store is installed");
}

std::optional<Bytes> get(std::string_view blob) {
    if (auto installed = store()) return installed->get(blob);
    return std::nullopt;
}

BlobState state(std::string_view blob) {
    if (auto installed = store()) return installed->state(blob);
    return BlobState::Unavailable;
}

}  // namespace orvo_content::blobstore
