// Any bytes given to Document::load: an error value or a document, never a crash or a hang.
#include "document_walk.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    automerge::LoadOptions options;
    options.max_ops = 100000;
    auto doc = automerge::Document::load(std::span<const uint8_t>(data, size), options);
    if (doc) fuzz::exercise(*doc);
    return 0;
}
