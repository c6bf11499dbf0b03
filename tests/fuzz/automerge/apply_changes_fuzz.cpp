// Any bytes given to apply_changes, cut into chunks at every chunk magic, applied to a small
// document with some history, all in one call (one budget); then the result is read, saved and
// reloaded.
#include "document_walk.h"
#include "load_budget_check.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

automerge::Document base_document() {
    automerge::Document doc(*automerge::ActorId::from_hex("0101"));
    auto list = doc.put_object(automerge::kRoot, "list", automerge::ObjType::List);
    auto text = doc.put_object(automerge::kRoot, "text", automerge::ObjType::Text);
    doc.insert(*list, 0, automerge::Scalar::int64(1));
    doc.splice_text(*text, 0, 0, "abc");
    doc.commit(std::nullopt, 0);
    doc.put(automerge::kRoot, "n", automerge::Scalar::counter(1));
    doc.commit(std::nullopt, 1);
    return doc;
}

std::vector<automerge::Bytes> split_at_magic(const uint8_t* data, size_t size) {
    static constexpr uint8_t kMagic[4] = {0x85, 0x6f, 0x4a, 0x83};
    std::vector<automerge::Bytes> chunks;
    size_t start = 0;
    for (size_t i = 1; i + 4 <= size; ++i) {
        if (std::memcmp(data + i, kMagic, 4) == 0) {
            chunks.emplace_back(data + start, data + i);
            start = i;
        }
    }
    chunks.emplace_back(data + start, data + size);
    return chunks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const automerge::Bytes kBase = base_document().save();
    auto doc = automerge::Document::load(kBase);
    if (!doc) __builtin_trap();
    const size_t before = doc->changes_info().size();
    (void)doc->apply_changes(split_at_magic(data, size));
    fuzz::check_change_rows(*doc, before, size);
    fuzz::exercise(*doc);
    return 0;
}
