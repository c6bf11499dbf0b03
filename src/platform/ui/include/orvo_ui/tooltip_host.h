#pragma once

#include <optional>
#include <string>

#include "orvo_ui/access_node.h"

namespace orvo_ui {

class Scene;
class TextRenderer;
struct Theme;

// Shows a node's label as a tooltip after the pointer rested on it for a moment.
class TooltipHost {
public:
    static constexpr double kDelay = 0.5;

    explicit TooltipHost(double delay = kDelay) : m_delay(delay) {}

    // Reports what is under the pointer (its label is the tooltip text), or nothing.
    void on_pointer(double now, const std::optional<AccessNode>& node);
    // Shows a pending tooltip once its delay passed; true when what is shown changed.
    bool tick(double now);
    // The node whose tooltip is showing.
    const std::optional<AccessNode>& visible() const { return m_visible; }
    bool is_pending() const { return m_pending.has_value(); }

    void draw(Scene& scene, TextRenderer& text, const Theme& theme, const Rect& viewport) const;

private:
    double m_delay;
    std::optional<AccessNode> m_pending;
    double m_due = 0;
    std::optional<AccessNode> m_visible;
};

}  // namespace orvo_ui
