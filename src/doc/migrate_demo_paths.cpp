#include "doc/migrate_demo_paths.h"

#include <optional>
#include <string>
#include <vector>

#include "doc/document_access.h"

namespace chat {

std::size_t migrate_demo_paths(Document& doc) {
    auto messages = get_map(doc, automerge::kRoot, "messages");
    if (!messages) return 0;
    std::vector<std::pair<ObjId, std::string>> found;
    size_t channels_seen = 0;
    size_t messages_seen = 0;
    for (const std::string& channel : doc.keys(*messages)) {
        // The post-increment compares the count before this channel, so the 257th channel breaks.
        // A spent message budget also stops the walk before another list is read.
        if (channels_seen++ == kMigrateMaxChannels || messages_seen == kMigrateMaxMessagesScanned) break;
        auto list = get_list(doc, *messages, channel);
        if (!list) continue;
        // Item by item: a long channel is read only as far as the scan goes.
        const size_t length = doc.length(*list);
        for (size_t index = 0; index < length; ++index) {
            if (messages_seen == kMigrateMaxMessagesScanned) break;
            ++messages_seen;
            std::optional<automerge::Value> item = doc.get(*list, index);
            if (!item || !item->is_object || item->obj_type != automerge::ObjType::Map) continue;
            auto attachment = get_map(doc, item->obj, "attachment");
            // Attachments that already have a blob are left alone.
            if (!attachment || !get_string(doc, *attachment, "blob").empty()) continue;
            std::string path = get_string(doc, *attachment, "path");
            if (path.size() <= kMigrateMaxPathBytes && path.starts_with("orvo-demo://"))
                found.emplace_back(*attachment, std::move(path));
        }
    }
    size_t upgraded = 0;
    // Writes happen after the scan. found may exceed the upgrade limit, and the rest wait for a
    // later run.
    for (const auto& [attachment, path] : found) {
        if (upgraded == kMigrateMaxUpgrades) break;
        put_string(doc, attachment, "blob", path);
        (void)doc.del(attachment, "path");
        ++upgraded;
    }
    return upgraded;
}

}
