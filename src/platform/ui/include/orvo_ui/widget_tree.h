#pragma once

#include <optional>
#include <string>
#include <vector>

#include "orvo_ui/geometry.h"

namespace orvo_ui {

// How a node stacks its children: top to bottom, left to right, or all on top of each other.
enum class Axis { Column, Row, Stack };

// A node's size along one axis: a share of the free space (`fill`, by weight) or fixed pixels.
struct Length {
    enum class Kind { Fill, Fixed };
    Kind kind = Kind::Fill;
    double value = 1;

    static Length fill(double weight = 1) { return {Kind::Fill, weight}; }
    static Length fixed(double pixels) { return {Kind::Fixed, pixels}; }
};

// One node of the widget tree an application builds each frame. Nodes with an id can be found
// in the layout result (text inputs, video players and overlay widgets give their slots ids).
struct WidgetNode {
    std::string id;
    Axis axis = Axis::Column;
    Length width = Length::fill();
    Length height = Length::fill();
    Insets padding;
    double gap = 0;
    // Placed at this rectangle inside the parent's content box instead of in the flow.
    std::optional<Rect> placement;
    std::vector<WidgetNode> children;

    static WidgetNode column(std::string id = {}) { return make(std::move(id), Axis::Column); }
    static WidgetNode row(std::string id = {}) { return make(std::move(id), Axis::Row); }
    static WidgetNode stack(std::string id = {}) { return make(std::move(id), Axis::Stack); }

    WidgetNode& add(WidgetNode child) {
        children.push_back(std::move(child));
        return children.back();
    }
    WidgetNode&& sized(Length w, Length h) && {
        width = w;
        height = h;
        return std::move(*this);
    }
    WidgetNode&& placed(const Rect& r) && {
        placement = r;
        return std::move(*this);
    }
    WidgetNode&& padded(const Insets& p, double g = 0) && {
        padding = p;
        gap = g;
        return std::move(*this);
    }

private:
    static WidgetNode make(std::string id, Axis axis) {
        WidgetNode n;
        n.id = std::move(id);
        n.axis = axis;
        return n;
    }
};

}  // namespace orvo_ui
