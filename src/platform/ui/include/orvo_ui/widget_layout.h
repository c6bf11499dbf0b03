#pragma once

#include <optional>
#include <string>
#include <vector>

#include "orvo_ui/bound_node_map.h"
#include "orvo_ui/geometry.h"
#include "orvo_ui/result.h"
#include "orvo_ui/widget_tree.h"

namespace orvo_ui {

struct WidgetLayoutError {
    enum class Kind { InvalidSize, StaleNodeMap, TooDeep, NegativeLength };
    Kind kind;
    std::string message;

    // The text shown to users and returned by failed shots.
    const std::string& display() const { return message; }
};

// Rectangles of every node of a laid-out widget tree.
class WidgetLayout {
public:
    WidgetLayout() = default;
    WidgetLayout(std::vector<Rect> rects, BoundNodeMap map, Size size)
        : m_rects(std::move(rects)), m_map(std::move(map)), m_size(size) {}

    std::optional<Rect> rect(const std::string& id) const;
    const std::vector<Rect>& rects() const { return m_rects; }
    Size size() const { return m_size; }

private:
    std::vector<Rect> m_rects;
    BoundNodeMap m_map;
    Size m_size;
};

// Lays the tree out in a `width` x `height` logical-pixel window. Fixed lengths are taken as
// given (clipped to the parent), fill lengths share what is left by weight.
Result<WidgetLayout, WidgetLayoutError> compute_widget_layout(const WidgetNode& root, const BoundNodeMap& map,
                                                              double width, double height);

}  // namespace orvo_ui
