/*
 * Validates a widget tree and computes a rectangle for each node. compute_widget_layout checks the
 * size, the nesting depth, that the node map matches this tree's shape hash and node count, and
 * that no length is negative. Layouter then walks the tree depth first, appending each node's
 * rectangle before its children's. WidgetLayout::rect reads a rectangle back through the index the
 * node map holds for an id, so that index must follow the same parent-then-children order.
 */
#include "orvo_ui/widget_layout.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace orvo_ui {

namespace {

// Largest width or height accepted for a layout.
constexpr double kMaxSide = 65535;

using LayoutResult = Result<WidgetLayout, WidgetLayoutError>;

// Returns the id of the first node in depth-first order with a non-finite or negative width,
// height or gap, or a negative padding side; a node with an empty id is reported as (unnamed).
std::optional<std::string> negative_length(const WidgetNode& node) {
    auto bad = [](const Length& l) { return !std::isfinite(l.value) || l.value < 0; };
    if (bad(node.width) || bad(node.height) || !std::isfinite(node.gap) || node.gap < 0 ||
        node.padding.left < 0 || node.padding.top < 0 || node.padding.right < 0 || node.padding.bottom < 0)
        return node.id.empty() ? std::string("(unnamed)") : node.id;
    for (const auto& child : node.children)
        if (auto found = negative_length(child)) return found;
    return std::nullopt;
}

class Layouter {
public:
    explicit Layouter(std::vector<Rect>& rects) : m_rects(rects) {}

    // Row and column nodes share their main axis among flow children. Nodes with an explicit
    // placement, and every child of a Stack, are positioned inside the content rectangle without
    // taking space from the flow.
    void place(const WidgetNode& node, const Rect& rect) {
        m_rects.push_back(rect);
        Rect content = rect.inset(node.padding);
        std::vector<const WidgetNode*> flow;
        for (const auto& child : node.children)
            if (!child.placement) flow.push_back(&child);

        if (node.axis == Axis::Stack) {
            for (const auto& child : node.children) place_child(child, content, content);
            return;
        }
        bool row = node.axis == Axis::Row;
        double available = row ? content.width : content.height;
        // Gaps fall only between flow children, so three children with gap 10 use 20.
        double gaps = flow.empty() ? 0 : node.gap * static_cast<double>(flow.size() - 1);
        double fixed = 0, weights = 0;
        for (const auto* child : flow) {
            const Length& l = row ? child->width : child->height;
            if (l.kind == Length::Kind::Fixed)
                fixed += l.value;
            else
                weights += l.value;
        }
        // Non-fixed lengths act as weights sharing what the fixed lengths and gaps leave. Example:
        // width 300, gap 10 and children of fixed 100, weight 1 and weight 2 leave 180, split into
        // 60 and 120.
        double free = std::max(0.0, available - gaps - fixed);
        double cursor = row ? content.x : content.y;
        double end = row ? content.right() : content.bottom();
        for (const auto& child : node.children) {
            if (child.placement) {
                place_child(child, content, content);
                continue;
            }
            const Length& main = row ? child.width : child.height;
            double extent = main.kind == Length::Kind::Fixed ? main.value
                            : weights > 0                     ? free * main.value / weights
                                                              : 0;
            // Clamping to the space left before the content end shrinks overflowing children, down
            // to zero extent.
            extent = std::clamp(extent, 0.0, std::max(0.0, end - cursor));
            const Length& cross = row ? child.height : child.width;
            double cross_available = row ? content.height : content.width;
            // On the cross axis a fixed length is capped at the content size, and any other length
            // stretches to fill it.
            double cross_extent = cross.kind == Length::Kind::Fixed ? std::min(cross.value, cross_available)
                                                                     : cross_available;
            Rect slot = row ? Rect{cursor, content.y, extent, cross_extent}
                            : Rect{content.x, cursor, cross_extent, extent};
            place(child, slot);
            // Placed children skipped above do not advance the cursor.
            cursor += extent + node.gap;
        }
    }

private:
    // A placement is an offset from the content origin, with negative sizes raised to zero.
    // Otherwise the child sits at the content origin, with fixed sizes capped to the content and
    // other sizes filling it.
    void place_child(const WidgetNode& child, const Rect& content, const Rect&) {
        if (child.placement) {
            const Rect& p = *child.placement;
            place(child, {content.x + p.x, content.y + p.y, std::max(0.0, p.width), std::max(0.0, p.height)});
            return;
        }
        double w = child.width.kind == Length::Kind::Fixed ? std::min(child.width.value, content.width) : content.width;
        double h = child.height.kind == Length::Kind::Fixed ? std::min(child.height.value, content.height)
                                                             : content.height;
        place(child, {content.x, content.y, w, h});
    }

    std::vector<Rect>& m_rects;
};

}  // namespace

// The node map turns an id into a rectangle index; unknown ids and indices beyond the computed
// rectangles give nullopt.
std::optional<Rect> WidgetLayout::rect(const std::string& id) const {
    auto index = m_map.find(id);
    if (!index || *index >= m_rects.size()) return std::nullopt;
    return m_rects[*index];
}

Result<WidgetLayout, WidgetLayoutError> compute_widget_layout(const WidgetNode& root, const BoundNodeMap& map,
                                                              double width, double height) {
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0 || width > kMaxSide ||
        height > kMaxSide) {
        std::ostringstream text;
        text << "invalid layout size " << width << " x " << height;
        return LayoutResult::failure({WidgetLayoutError::Kind::InvalidSize, text.str()});
    }
    size_t count = 0;
    int depth = 0;
    // One pass yields the tree's shape hash, node count and depth.
    uint64_t hash = widget_tree_hash(root, &count, &depth);
    // The depth limit is checked before negative_length and Layouter, which both recurse once per
    // level.
    if (depth > kMaxWidgetDepth)
        return LayoutResult::failure({WidgetLayoutError::Kind::TooDeep,
                                      "widget tree nests deeper than " + std::to_string(kMaxWidgetDepth) + " levels"});
    // A map built for a different tree would give indices that do not match the rectangle order,
    // so a differing hash or count is refused.
    if (hash != map.shape_hash() || count != map.node_count())
        return LayoutResult::failure(
            {WidgetLayoutError::Kind::StaleNodeMap, "the node map was not rebuilt for this widget tree"});
    if (auto id = negative_length(root))
        return LayoutResult::failure(
            {WidgetLayoutError::Kind::NegativeLength, "widget \"" + *id + "\" has a negative or invalid size"});

    std::vector<Rect> rects;
    // Each node appends exactly one rectangle, so count is the final size.
    rects.reserve(count);
    Layouter(rects).place(root, {0, 0, width, height});
    return WidgetLayout(std::move(rects), map, {width, height});
}

}  // namespace orvo_ui
