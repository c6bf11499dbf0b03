/*
 * Finds a node by id in a depth-first, pre-order search, returning the first match or nullptr.
 */
#include "orvo_ui/access_node.h"

namespace orvo_ui {

const AccessNode* AccessNode::find(const std::string& node_id) const {
    if (id == node_id) return this;
    for (const auto& child : children)
        if (const AccessNode* found = child.find(node_id)) return found;
    return nullptr;
}

}  // namespace orvo_ui
