/*
 * Indexes a widget tree by id and fingerprints its shape. widget_tree_hash folds each node's id
 * hash and child count into a 64-bit value and reports the node count and deepest level. rebuild
 * uses that to refuse over-deep trees before walking again to map each non-empty id to its
 * pre-order position. It keeps the new index, count and hash only when no id repeats.
 */
#include "orvo_ui/bound_node_map.h"

#include <functional>

namespace orvo_ui {

namespace {

void mix(uint64_t& h, uint64_t v) { h = (h ^ v) * 1099511628211ull; }

void visit(const WidgetNode& node, int depth, uint64_t& hash, size_t& count, int& max_depth) {
    // The level is recorded before the cut-off, so a too-deep tree reports one level past the
    // limit, and nodes below it are neither hashed nor counted.
    max_depth = std::max(max_depth, depth);
    if (depth > kMaxWidgetDepth) return;
    mix(hash, std::hash<std::string>{}(node.id));
    mix(hash, node.children.size());
    ++count;
    for (const auto& child : node.children) visit(child, depth + 1, hash, count, max_depth);
}

}  // namespace

uint64_t widget_tree_hash(const WidgetNode& root, size_t* count, int* depth) {
    uint64_t hash = 14695981039346656037ull;
    size_t n = 0;
    int d = 0;
    visit(root, 1, hash, n, d);
    if (count) *count = n;
    if (depth) *depth = d;
    return hash;
}

Status BoundNodeMap::rebuild(const WidgetNode& root) {
    size_t count = 0;
    int depth = 0;
    uint64_t hash = widget_tree_hash(root, &count, &depth);
    if (depth > kMaxWidgetDepth)
        return Status::failure("widget tree nests deeper than " + std::to_string(kMaxWidgetDepth) + " levels");

    std::unordered_map<std::string, size_t> index;
    size_t position = 0;
    std::string duplicate;
    std::function<void(const WidgetNode&)> walk = [&](const WidgetNode& node) {
        // Only the first repeated id is reported; positions also advance for nodes without an id,
        // so each stored value is the node's pre-order index over the whole tree.
        if (!node.id.empty() && !index.emplace(node.id, position).second && duplicate.empty()) duplicate = node.id;
        ++position;
        for (const auto& child : node.children) walk(child);
    };
    walk(root);
    if (!duplicate.empty()) return Status::failure("two widgets share the id \"" + duplicate + "\"");
    m_index = std::move(index);
    m_count = count;
    m_hash = hash;
    return Status::ok();
}

std::optional<size_t> BoundNodeMap::find(const std::string& id) const {
    auto it = m_index.find(id);
    if (it == m_index.end()) return std::nullopt;
    return it->second;
}

}  // namespace orvo_ui
