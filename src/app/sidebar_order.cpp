/*
 * Builds the order in which the sidebar lists one workspace's channels by passing over the
 * snapshot's channel list, and picks the first text channel from that order. The returned pointers
 * point into the snapshot's own channel list, so they stay valid only as long as that snapshot
 * does.
 */
#include "app/sidebar_order.h"

namespace chat {

std::vector<const Channel*> sidebar_channels(const ReadModelSnapshot& model, std::string_view workspace) {
    std::vector<const Channel*> out;
    for (const Channel& channel : model.channels)
        if (channel.workspace_id == workspace && channel.category_id.empty()) out.push_back(&channel);
    // Categories of other workspaces are skipped. A channel whose category id matches no category
    // of this workspace is never listed.
    for (const Category& category : model.categories) {
        if (category.workspace_id != workspace) continue;
        for (const Channel& channel : model.channels)
            if (channel.workspace_id == workspace && channel.category_id == category.id) out.push_back(&channel);
    }
    return out;
}

const Channel* first_text_channel(const ReadModelSnapshot& model, std::string_view workspace) {
    for (const Channel* channel : sidebar_channels(model, workspace))
        if (channel->kind == ChannelKind::Text) return channel;
    return nullptr;
}

}  // namespace chat
