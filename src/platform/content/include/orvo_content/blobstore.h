#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orvo_content/blob_store.h"

// The process-wide blob store. The program installs one at start, before any other thread
// runs; every call after that reaches it from any thread. Without a store, put fails, get
// finds nothing, state answers Unavailable and sniff uses the default largest side.
namespace orvo_content::blobstore {

void set_store(std::shared_ptr<BlobStore> store);
std::shared_ptr<BlobStore> store();

ImageSize sniff(std::span<const std::uint8_t> bytes);
Result<std::string> put(std::span<const std::uint8_t> bytes);
std::optional<Bytes> get(std::string_view blob);
BlobState state(std::string_view blob);

}  // namespace orvo_content::blobstore
