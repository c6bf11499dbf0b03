#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "orvo_ui/result.h"
#include "orvo_ui/widget_tree.h"

namespace orvo_ui {

// Binds a widget tree's node ids to the nodes' positions (depth-first order), so the layout
// result can be looked up by id. Rebuild it whenever the tree is built again.
class BoundNodeMap {
public:
    BoundNodeMap() = default;

    // Fails (and keeps the previous binding) when two nodes share an id or the tree nests
    // deeper than the layout allows.
    Status rebuild(const WidgetNode& root);

    std::optional<size_t> find(const std::string& id) const;
    size_t node_count() const { return m_count; }
    // A fingerprint of the ids in tree order, to detect a tree the map was not built from.
    uint64_t shape_hash() const { return m_hash; }

private:
    std::unordered_map<std::string, size_t> m_index;
    size_t m_count = 0;
    uint64_t m_hash = 0;
};

inline constexpr int kMaxWidgetDepth = 256;

// Fingerprint used by `BoundNodeMap` (toolkit internal).
uint64_t widget_tree_hash(const WidgetNode& root, size_t* count, int* depth);

}  // namespace orvo_ui
