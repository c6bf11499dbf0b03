#pragma once

#include <string>

#include "orvo_ui/color.h"

namespace orvo_ui {

// The colours of a theme. Every text colour meets WCAG AA (4.5:1) on the surfaces it is
// drawn on; the theme test checks the pairs.
struct Palette {
    Color background;      // window background, conversation area
    Color surface;         // panels and sidebars
    Color surface_raised;  // cards, menus, popovers
    Color surface_hover;   // hovered rows and buttons
    Color scrim;           // dimmed backdrop behind overlays
    Color text;
    Color text_muted;      // secondary lines: times, subtitles
    Color accent;          // selection, primary buttons
    Color on_accent;       // text on accent
    Color accent_soft;     // selected rows, text selection
    Color danger;          // destructive items and buttons (text, icons, outlines)
    Color warning;
    Color success;
    Color talking;         // speaking ring in calls
    Color hairline;        // separators and outlines
    Color mention_background;
    Color mention_text;
    Color link;
    Color tooltip_background;
    Color tooltip_text;
    Color focus_ring;
    Color placeholder;
};

struct Theme {
    Palette colors;
    std::string font_family = "Noto Sans";
    double text_scale = 1.0;
    double padding = 16;
    double control_spacing = 8;
    double control_height = 32;
    double corner_radius = 8;

    // The toolkit's dark theme.
    static Theme dark();

    // The text colour to use on `background`: the theme's text colour when it reads well there
    // (AA), otherwise whichever of near-white and near-black contrasts more.
    Color on_surface(const Color& background) const;
};

}  // namespace orvo_ui
