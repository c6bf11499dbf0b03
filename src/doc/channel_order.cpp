/*
 * Places new channels and categories after the highest order among their siblings, read through
 * the read model, and writes the channel and category maps that creating actions and seeds share.
 * Writes go into the open transaction; nothing here commits.
 */
#include "doc/channel_order.h"

#include <optional>

#include "doc/document_access.h"
#include "doc/read_model.h"

namespace chat {

using automerge::kRoot;

std::uint32_t next_channel_order(const Document& doc, std::string_view workspace, std::string_view category) {
    std::optional<std::uint32_t> highest;
    for (const Channel& channel : list_channels(doc))
        if (channel.workspace_id == workspace && channel.category_id == category)
            highest = highest ? std::max(*highest, channel.order) : channel.order;
    // Example: sibling orders 0, 2 and 5 give 6, and no siblings give 0, so gaps left by deletions
    // are kept, not filled.
    return highest ? *highest + 1 : 0;
}

std::uint32_t next_category_order(const Document& doc, std::string_view workspace) {
    std::optional<std::uint32_t> highest;
    for (const Category& category : list_categories(doc))
        if (category.workspace_id == workspace) highest = highest ? std::max(*highest, category.order) : category.order;
    return highest ? *highest + 1 : 0;
}

void move_channel_to_category(Document& doc, std::string_view channel_id, std::string_view category) {
    auto channels = get_map(doc, kRoot, "channels");
    if (!channels) return;
    auto channel = get_map(doc, *channels, channel_id);
    if (!channel) return;
    // The workspace is read before the category is written; a missing one reads as the empty
    // string.
    const std::uint32_t order = next_channel_order(doc, get_string(doc, *channel, "workspace"), category);
    put_string(doc, *channel, "category", category);
    put_i64(doc, *channel, "order", order);
}

void write_channel(Document& doc, const ChannelFields& fields) {
    const ObjId channels = ensure_map(doc, kRoot, "channels");
    // ensure_map reuses an existing channel map, so rewriting an id overwrites these fields and
    // keeps the map's other keys.
    const ObjId channel = ensure_map(doc, channels, fields.id);
    put_string(doc, channel, "workspace", fields.workspace);
    put_string(doc, channel, "category", fields.category);
    put_string(doc, channel, "name", fields.name);
    put_string(doc, channel, "topic", fields.topic);
    put_string(doc, channel, "kind", fields.kind == ChannelKind::Voice ? "voice" : "text");
    put_i64(doc, channel, "order", fields.order);
    // Only a voice channel gets a participant map; a channel rewritten as text keeps any voice map
    // it had.
    if (fields.kind == ChannelKind::Voice) ensure_map(doc, ensure_map(doc, kRoot, "voice"), fields.id);
    // The message list exists from the start, so two peers posting the first messages of a
    // new channel at the same time append to one list instead of making two that conflict.
    ensure_list(doc, ensure_map(doc, kRoot, "messages"), fields.id);
}

void write_category(Document& doc, const CategoryFields& fields) {
    const ObjId categories = ensure_map(doc, kRoot, "categories");
    const ObjId category = ensure_map(doc, categories, fields.id);
    put_string(doc, category, "workspace", fields.workspace);
    put_string(doc, category, "name", fields.name);
    put_i64(doc, category, "order", fields.order);
    // collapsed is reset to false on every write, even when the category already existed.
    put_bool(doc, category, "collapsed", false);
}

}
