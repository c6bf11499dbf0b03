// Sync server messages: decoding never crashes, and whatever decodes survives our encoding.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "sync/repo_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto decoded = chat::sync::decode_repo_message(std::span(data, size));
    if (!decoded) return 0;
    const auto& m = decoded.value();
    // Only the fields of known types are written back; compare those that always are.
    auto again = chat::sync::decode_repo_message(chat::sync::encode_repo_message(m));
    if (!again || again->type != m.type || again->sender_id != m.sender_id) std::abort();
    if ((m.type == "sync" || m.type == "request") && (again->data != m.data || again->document_id != m.document_id))
        std::abort();
    return 0;
}
