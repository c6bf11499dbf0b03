/*
 * Registers each painted clickable region and answers pointer lookups against them.
 */
#include "app/hit_region.h"

namespace chat {

bool is_focus_target(const HitTarget& target) {
    return std::holds_alternative<hit::FocusRename>(target) || std::holds_alternative<hit::FocusEdit>(target) ||
           std::holds_alternative<hit::FocusMain>(target) || std::holds_alternative<hit::FocusThread>(target);
}

void HitRegions::push(orvo_ui::Rect rect, HitTarget target, orvo_ui::AccessNode node) {
    // The accessibility node's bounds are overwritten so that they always equal the clickable
    // rect.
    node.rect = rect;
    m_regions.push_back(HitRegion{rect, std::move(target), std::move(node)});
}

const HitRegion* HitRegions::at(orvo_ui::Point position) const {
    // Scanning backwards returns the region pushed last, the one painted on top, wherever regions
    // overlap.
    for (auto it = m_regions.rbegin(); it != m_regions.rend(); ++it)
        if (it->rect.contains(position)) return &*it;
    return nullptr;
}

}  // namespace chat
