/*
 * Reads text back out of painted scene commands. Each Text command that carries a shaped layout
 * contributes the string its Pango layout holds, and the lookups scan those strings in command
 * order.
 */
#include "scene_text.h"

#include <pango/pango.h>

#include <orvo_ui/shaped_text.h>

namespace chat::testing {

std::vector<std::string> scene_texts(const orvo_ui::Scene& scene) {
    std::vector<std::string> texts;
    for (const auto& command : scene.commands())
        if (const auto* text = std::get_if<orvo_ui::Scene::Text>(&command); text && text->text)
            texts.emplace_back(pango_layout_get_text(static_cast<PangoLayout*>(text->text->pango_layout())));
    return texts;
}

bool scene_has_text(const orvo_ui::Scene& scene, const std::string& needle) {
    for (const std::string& text : scene_texts(scene))
        if (text.find(needle) != std::string::npos) return true;
    return false;
}

// Returns the first match in command order, or nullopt when no run contains needle; Text commands
// without a layout are skipped.
std::optional<orvo_ui::Color> text_color(const orvo_ui::Scene& scene, const std::string& needle) {
    for (const auto& command : scene.commands())
        if (const auto* text = std::get_if<orvo_ui::Scene::Text>(&command); text && text->text) {
            std::string s = pango_layout_get_text(static_cast<PangoLayout*>(text->text->pango_layout()));
            if (s.find(needle) != std::string::npos) return text->color;
        }
    return std::nullopt;
}

}  // namespace chat::testing
