// Any bytes given to Document::load: an error value or a document, never a crash or a hang;
// the same with the history deferred, where saving and editing come before the rebuild.
#include "document_walk.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    automerge::LoadOptions options;
    options.max_ops = 100000;
    auto doc = automerge::Document::load(std::span<const uint8_t>(data, size), options);
    if (doc) fuzz::exercise(*doc);

    options.defer_history = true;
    auto deferred = automerge::Document::load(std::span<const uint8_t>(data, size), options);
    if (deferred) {
        options.defer_history = false;
        (void)automerge::Document::load(deferred->save(), options);
        (void)deferred->put(automerge::kRoot, "fuzz", automerge::Scalar::int64(1));
        (void)deferred->commit(std::nullopt, 0);
        (void)automerge::Document::load(deferred->save(), options);
        fuzz::exercise(*deferred);
    }
    return 0;
}
