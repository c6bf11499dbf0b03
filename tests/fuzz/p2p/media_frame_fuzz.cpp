// Media frame decoding: never crashes, and a decoded frame encodes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "call/media_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto frame = chat::decode_media_frame(std::span<const uint8_t>(data, size));
    if (!frame) return 0;
    auto encoded = chat::encode_media_frame(*frame);
    if (!encoded || encoded->size() != size) std::abort();
    for (size_t i = 0; i < size; ++i)
        if ((*encoded)[i] != data[i]) std::abort();
    return 0;
}
