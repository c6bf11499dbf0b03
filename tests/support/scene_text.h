#pragma once

// Reading a painted scene back: the texts of its text runs, and its hit regions by kind.

#include <optional>
#include <string>
#include <vector>

#include <orvo_ui/scene.h>

#include "app/hit_region.h"

namespace chat::testing {

std::vector<std::string> scene_texts(const orvo_ui::Scene& scene);
// Whether any text run contains `needle`.
bool scene_has_text(const orvo_ui::Scene& scene, const std::string& needle);

// The colour of the first text run containing `needle`.
std::optional<orvo_ui::Color> text_color(const orvo_ui::Scene& scene, const std::string& needle);

template <typename Target>
std::vector<const HitRegion*> regions_of(const HitRegions& regions) {
    std::vector<const HitRegion*> out;
    for (const HitRegion& region : regions.regions())
        if (std::holds_alternative<Target>(region.target)) out.push_back(&region);
    return out;
}

}  // namespace chat::testing
