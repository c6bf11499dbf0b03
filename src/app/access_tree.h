#pragma once

// What assistive tools see of the chat window: the region nodes (one per named clickable region
// of the latest paint, in painting order) and the tree around them, rebuilt on every request.
//
//   Chat                      root; its description says inbox or workspace
//   ├─ region nodes           chat.inbox, chat.channel:c_…, chat.composer, …
//   ├─ conversation-heading   "# general" (when a channel is selected)
//   ├─ message-list           "Messages": one "message" node per top-level message
//   └─ the open menu's node   (when a context menu is open)

#include <cstddef>
#include <optional>
#include <vector>

#include <orvo_ui/access_node.h>

#include "app/access_labels.h"
#include "app/hit_region.h"

namespace chat {

class ChatApp;

// The region nodes and, for each, the index of the region it stands for.
struct RegionNodes {
    std::vector<orvo_ui::AccessNode> nodes;
    std::vector<std::size_t> regions;

    // The position of the node with this id, or none.
    std::optional<std::size_t> find(const std::string& id) const;
};

RegionNodes build_region_nodes(const RegionNamer& namer, const HitRegions& regions);

// The root description in and outside the inbox.
inline constexpr const char* kInboxDescription = "Inbox: conversations across Orvo workspaces";
inline constexpr const char* kWorkspaceDescription = "Channels in the current Orvo workspace";

// The whole tree; `menu` is the open context menu's own node, if any.
orvo_ui::AccessNode build_access_tree(const ChatApp& app, std::optional<orvo_ui::AccessNode> menu);

}  // namespace chat
