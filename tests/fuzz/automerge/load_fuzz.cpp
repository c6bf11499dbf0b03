// Any bytes given to Document::load: an error value or a document, never a crash or a hang, and
// never more changes than the input's budget admits; the same with the history deferred, where
// saving and editing come before the rebuild, and loaded into a document that has history.
#include "document_walk.h"
#include "load_budget_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    automerge::LoadOptions options;
    options.max_ops = 100000;
    auto doc = automerge::Document::load(std::span<const uint8_t>(data, size), options);
    if (doc) {
        fuzz::check_change_rows(*doc, 0, size);
        fuzz::exercise(*doc);
    }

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

    // Into a document with history, a document chunk goes through the change path.
    automerge::Document with_history(automerge::ActorId{automerge::Bytes(16, 0x5a)});
    (void)with_history.put(automerge::kRoot, "k", automerge::Scalar::int64(1));
    auto head = with_history.commit(std::nullopt, 0);
    options.defer_history = false;
    if (with_history.load_incremental(std::span<const uint8_t>(data, size), options))
        fuzz::check_change_rows(with_history, 1, size);
    if (!with_history.has_change(*head)) __builtin_trap();
    return 0;
}
