/*
 * Builds the accessibility tree of the chat window. build_region_nodes asks a RegionNamer for each
 * hit region's node and records, position for position, the region each node came from; keyboard
 * focus and semantic actions use that parallel index. build_access_tree then fills text-field
 * nodes with their input's text. It adds a heading for the selected channel, a list of its
 * messages and the optional menu node beneath a root window node.
 */
#include "app/access_tree.h"

#include "app/chat_app.h"

namespace chat {

using orvo_ui::AccessNode;
using orvo_ui::AccessRole;

std::optional<std::size_t> RegionNodes::find(const std::string& id) const {
    // Linear search; the first node with the id wins.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].id == id) return i;
    return std::nullopt;
}

RegionNodes build_region_nodes(const RegionNamer& namer, const HitRegions& regions) {
    RegionNodes out;
    const std::vector<HitRegion>& all = regions.regions();
    out.nodes.reserve(all.size());
    out.regions.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::optional<AccessNode> node = namer.node(all[i]);
        // A region without a node is skipped, so out.regions[k] tells which region nodes[k] came
        // from.
        if (!node) continue;
        out.nodes.push_back(std::move(*node));
        out.regions.push_back(i);
    }
    return out;
}

namespace {

// Text fields carry the text their input holds, so tools can read and edit it by position.
void fill_text_values(const ChatApp& app, std::vector<AccessNode>& nodes, const RegionNodes& index) {
    const ComposerState& input = app.state().input;
    const std::vector<HitRegion>& regions = app.state().overlays.regions.regions();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // Relies on `index` being built from these same regions.
        const HitTarget& target = regions[index.regions[i]].target;
        if (std::holds_alternative<hit::FocusMain>(target)) nodes[i].value = input.composer.text();
        else if (std::holds_alternative<hit::FocusThread>(target)) nodes[i].value = input.reply.text();
        else if (std::holds_alternative<hit::FocusEdit>(target)) nodes[i].value = input.editor.text();
        else if (std::holds_alternative<hit::FocusRename>(target)) nodes[i].value = input.rename.text();
    }
}

}  // namespace

AccessNode build_access_tree(const ChatApp& app, std::optional<AccessNode> menu) {
    const RegionNamer namer(app);
    RegionNodes region_nodes = build_region_nodes(namer, app.state().overlays.regions);
    fill_text_values(app, region_nodes.nodes, region_nodes);

    std::vector<AccessNode> children = std::move(region_nodes.nodes);
    const Channel* selected = app.selected_channel();
    if (selected) {
        AccessNode heading("conversation-heading", channel_title(*selected), AccessRole::Heading);
        if (!selected->topic.empty()) heading.description = selected->topic;
        children.push_back(std::move(heading));
    }

    std::vector<AccessNode> rows;
    if (selected) {
        const std::vector<Message>& messages = app.model().messages;
        rows.reserve(messages.size());
        for (const Message& message : messages) {
            // Thread replies, which carry a parent, and messages of other channels are left out,
            // so the list shows the selected channel's top-level messages in model order.
            if (message.parent || message.channel_id != selected->id) continue;
            const Person* author = namer.person(message.author_id);
            rows.emplace_back("message", (author ? author->name : std::string("Unknown person")) + ": " + message.text,
                              AccessRole::ListEntry);
        }
    }
    // The message list is added even when no channel is selected, and is then empty.
    children.push_back(AccessNode("message-list", "Messages", AccessRole::List).with_children(std::move(rows)));
    if (menu) children.push_back(std::move(*menu));

    AccessNode root("chat", "Chat", AccessRole::Window, false, app.state().overlays.viewport);
    // The root spans the viewport, and its description depends on whether the inbox view is on.
    root.description = app.state().nav.inbox ? kInboxDescription : kWorkspaceDescription;
    return std::move(root).with_children(std::move(children));
}

}  // namespace chat
