/*
 * Converts integers to MenuIcon values and draws each icon as vector strokes. Every icon is laid
 * out on a 16 x 16 grid that is scaled uniformly and centred in the target box. Most shapes are
 * polylines stroked at 1.6 grid units, which scales with the icon; Search adds a stroked circle
 * and Eye adds a filled pupil.
 */
#include "orvo_ui/menu_icon.h"

#include "orvo_ui/scene.h"

namespace orvo_ui {

// Only the listed integers convert; any other value gives nullopt, so the cast never runs for an
// unlisted integer.
std::optional<MenuIcon> menu_icon_from_index(int index) {
    switch (index) {
        case 0: case 1: case 2: case 3: case 6: case 8: case 9: case 11: case 12: case 13: case 15: case 16:
        case 17: case 18: case 19: case 36: case 49: case 55: case 78:
            return static_cast<MenuIcon>(index);
        default:
            return std::nullopt;
    }
}

void draw_menu_icon(Scene& scene, MenuIcon icon, const Rect& box, const Color& color) {
    // Icons are drawn on a 16 x 16 grid scaled into the box.
    double s = std::min(box.width, box.height) / 16.0;
    double ox = box.x + (box.width - 16 * s) / 2, oy = box.y + (box.height - 16 * s) / 2;
    // Maps a grid coordinate to scene coordinates.
    auto p = [&](double x, double y) { return Point{ox + x * s, oy + y * s}; };
    // The line width is in grid units too, so strokes thicken as the icon grows.
    double w = 1.6 * s;
    // Each call draws one connected polyline; closed joins the last point back to the first.
    auto stroke = [&](std::vector<Point> pts, bool closed = false) { scene.stroke_path(std::move(pts), closed, w, color); };
    switch (icon) {
        // None draws nothing.
        case MenuIcon::None: break;
        case MenuIcon::Check: stroke({p(3, 8.5), p(6.5, 12), p(13, 4.5)}); break;
        case MenuIcon::Close:
            stroke({p(4, 4), p(12, 12)});
            stroke({p(12, 4), p(4, 12)});
            break;
        case MenuIcon::Copy:
            // The front sheet is a closed rectangle, and the back sheet shows only the edges that
            // stick out beyond it.
            stroke({p(5, 5), p(13, 5), p(13, 14), p(5, 14)}, true);
            stroke({p(3, 11), p(3, 2), p(10, 2)});
            break;
        case MenuIcon::Search:
            // The lens radius is scaled like the grid, with the handle running diagonally from its
            // lower right.
            scene.stroke_circle(p(7, 7), 4.5 * s, w, color);
            stroke({p(10.5, 10.5), p(14, 14)});
            break;
        case MenuIcon::Link:
            stroke({p(7, 9), p(9, 7)});
            stroke({p(6, 7), p(4, 9), p(4, 11), p(5, 12), p(7, 12), p(9, 10)});
            stroke({p(10, 9), p(12, 7), p(12, 5), p(11, 4), p(9, 4), p(7, 6)});
            break;
        case MenuIcon::Reply: stroke({p(7, 3), p(2.5, 7.5), p(7, 12)}); stroke({p(2.5, 7.5), p(10, 7.5), p(13.5, 10), p(13.5, 13)}); break;
        case MenuIcon::Bell:
            // The bell outline is one closed path, and the clapper is a separate short stroke
            // below it.
            stroke({p(3, 12), p(13, 12), p(12, 10.5), p(12, 7), p(10.5, 4), p(8, 3), p(5.5, 4), p(4, 7), p(4, 10.5)}, true);
            stroke({p(7, 14), p(9, 14)});
            break;
        case MenuIcon::Eye:
            stroke({p(1.5, 8), p(4, 5), p(8, 3.5), p(12, 5), p(14.5, 8), p(12, 11), p(8, 12.5), p(4, 11)}, true);
            scene.fill_circle(p(8, 8), 2 * s, color);
            break;
        case MenuIcon::Star:
            // The star is one closed ten-point path that alternates between outer tips and inner
            // corners.
            stroke({p(8, 2), p(9.8, 6), p(14, 6.3), p(10.8, 9.1), p(11.8, 13.5), p(8, 11.2), p(4.2, 13.5), p(5.2, 9.1),
                    p(2, 6.3), p(6.2, 6)},
                   true);
            break;
        case MenuIcon::ArrowUp: stroke({p(8, 13.5), p(8, 2.5)}); stroke({p(3.5, 7), p(8, 2.5), p(12.5, 7)}); break;
        case MenuIcon::ArrowDown: stroke({p(8, 2.5), p(8, 13.5)}); stroke({p(3.5, 9), p(8, 13.5), p(12.5, 9)}); break;
        case MenuIcon::ArrowRight: stroke({p(2.5, 8), p(13.5, 8)}); stroke({p(9, 3.5), p(13.5, 8), p(9, 12.5)}); break;
        case MenuIcon::Plus: stroke({p(8, 2.5), p(8, 13.5)}); stroke({p(2.5, 8), p(13.5, 8)}); break;
        case MenuIcon::Minus: stroke({p(2.5, 8), p(13.5, 8)}); break;
        case MenuIcon::Archive:
            stroke({p(2, 3), p(14, 3), p(14, 6), p(2, 6)}, true);
            stroke({p(3, 6), p(3, 13.5), p(13, 13.5), p(13, 6)});
            stroke({p(6.5, 9), p(9.5, 9)});
            break;
        case MenuIcon::Pencil:
            stroke({p(3, 13), p(3.5, 10), p(11, 2.5), p(13.5, 5), p(6, 12.5)}, true);
            stroke({p(9.5, 4), p(12, 6.5)});
            break;
        case MenuIcon::Pin:
            stroke({p(6, 2), p(10, 2)});
            stroke({p(7, 2), p(6.5, 7), p(4, 9.5), p(12, 9.5), p(9.5, 7), p(9, 2)});
            stroke({p(8, 9.5), p(8, 14.5)});
            break;
        case MenuIcon::Trash:
            stroke({p(2.5, 4), p(13.5, 4)});
            stroke({p(6, 4), p(6.5, 2), p(9.5, 2), p(10, 4)});
            stroke({p(4, 4), p(5, 14), p(11, 14), p(12, 4)});
            stroke({p(7, 7), p(7, 11.5)});
            stroke({p(9, 7), p(9, 11.5)});
            break;
    }
}

}  // namespace orvo_ui
