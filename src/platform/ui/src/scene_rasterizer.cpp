/*
 * Replays a Scene's recorded commands onto a Cairo context and checks every command before drawing
 * it. rasterize_scene paints the opaque background, applies the scale factor, and visits each
 * command with a Player. Player either draws a command or counts it as skipped. It also keeps a
 * stack of clip, transform and opacity pushes, so that mismatched pops are repaired and finish
 * closes anything still open. The whole replay runs inside a save/restore pair, and the returned
 * counts let the caller tell an empty frame from a failed one.
 */
#include "scene_rasterizer.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "orvo_ui/shaped_text.h"

namespace orvo_ui {

namespace {

bool finite(double v) { return std::isfinite(v); }
bool finite(Point p) { return finite(p.x) && finite(p.y); }
// A rectangle is usable when every field is finite and its size is not negative; zero width or
// height still passes.
bool usable(const Rect& r) { return finite(r.x) && finite(r.y) && finite(r.width) && finite(r.height) && r.width >= 0 && r.height >= 0; }
// Colour channels only need to be finite, because set_color clamps them to [0, 1].
bool usable(const Color& c) { return finite(c.r) && finite(c.g) && finite(c.b) && finite(c.a); }

void set_color(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, std::clamp(c.r, 0.0, 1.0), std::clamp(c.g, 0.0, 1.0), std::clamp(c.b, 0.0, 1.0),
                          std::clamp(c.a, 0.0, 1.0));
}

void rounded_rect_path(cairo_t* cr, const Rect& r, double radius) {
    // The radius is clamped to half the shorter side, so a 40 x 10 rectangle with radius 8 uses 5.
    // A radius of zero or less draws a plain rectangle.
    radius = std::clamp(radius, 0.0, std::min(r.width, r.height) / 2);
    if (radius <= 0) {
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        return;
    }
    const double pi = M_PI;
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.right() - radius, r.y + radius, radius, -pi / 2, 0);
    cairo_arc(cr, r.right() - radius, r.bottom() - radius, radius, 0, pi / 2);
    cairo_arc(cr, r.x + radius, r.bottom() - radius, radius, pi / 2, pi);
    cairo_arc(cr, r.x + radius, r.y + radius, radius, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

void draw_image(cairo_t* cr, const Scene::DrawImage& cmd) {
    const Image& image = *cmd.image;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(const_cast<uint8_t*>(image.data()), CAIRO_FORMAT_ARGB32,
                                                                   image.width(), image.height(), image.stride());
    // Cover scales both axes by the larger ratio and Contain by the smaller one; any other fit
    // stretches each axis separately. For a 100 x 50 image in a 200 x 200 rectangle, sx = 2 and sy
    // = 4. Cover draws 400 x 200 centred, which gives dx = x - 100, and Contain draws 200 x 100
    // with dy = y + 50.
    double sx = cmd.rect.width / image.width();
    double sy = cmd.rect.height / image.height();
    if (cmd.fit == ImageFit::Cover) sx = sy = std::max(sx, sy);
    if (cmd.fit == ImageFit::Contain) sx = sy = std::min(sx, sy);
    double dw = image.width() * sx, dh = image.height() * sy;
    double dx = cmd.rect.x + (cmd.rect.width - dw) / 2, dy = cmd.rect.y + (cmd.rect.height - dh) / 2;

    cairo_save(cr);
    rounded_rect_path(cr, cmd.rect, cmd.radius);
    cairo_clip(cr);
    // Contain leaves bands beside the picture; the edge padding must not paint into them.
    cairo_rectangle(cr, dx, dy, dw, dh);
    cairo_clip(cr);
    cairo_translate(cr, dx, dy);
    cairo_scale(cr, sx, sy);
    cairo_set_source_surface(cr, surface, 0, 0);
    // Padding repeats the edge pixels, so filtering at the picture's border does not fade into
    // transparent black.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    if (cmd.opacity >= 1)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, std::max(0.0, cmd.opacity));
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

void draw_shadow(cairo_t* cr, const Scene::Shadow& cmd) {
    // A soft edge made of a few widening layers; each adds a share of the colour.
    constexpr int kLayers = 5;
    // For a blur of 12, the five layers grow by 6, 3.6, 1.2, -1.2 and -3.6. Each layer carries a
    // fifth of the alpha, so the overlapping layers build up toward the centre. Layers that shrink
    // to nothing are skipped, and the corner radius grows only with positive growth.
    Rect base = cmd.rect.translated(cmd.offset.x, cmd.offset.y);
    double blur = std::max(0.0, cmd.blur);
    Color layer = cmd.color;
    layer.a = cmd.color.a / kLayers;
    for (int i = 0; i < kLayers; ++i) {
        double grow = blur * (1.0 - static_cast<double>(i) / kLayers) - blur / 2;
        Rect r = base.outset(Insets::all(grow));
        if (r.width <= 0 || r.height <= 0) continue;
        rounded_rect_path(cr, r, cmd.radius + std::max(0.0, grow));
        set_color(cr, layer);
        cairo_fill(cr);
    }
}

enum class Pushed { Clip, Transform, Opacity };

// std::visit calls the overload that matches each command's type. Every drawing overload either
// draws the command or counts it as skipped.
class Player {
public:
    explicit Player(cairo_t* cr) : m_cr(cr) {}

    void operator()(const Scene::FillRect& c) {
        // Skipped commands clear any partial path, so no stray path leaks into the next command.
        if (!usable(c.rect) || !usable(c.color)) return skip();
        cairo_rectangle(m_cr, c.rect.x, c.rect.y, c.rect.width, c.rect.height);
        fill(c.color);
    }
    void operator()(const Scene::FillRoundedRect& c) {
        if (!usable(c.rect) || !finite(c.radius) || !usable(c.color)) return skip();
        rounded_rect_path(m_cr, c.rect, c.radius);
        fill(c.color);
    }
    void operator()(const Scene::StrokeRoundedRect& c) {
        // Writing `!(width > 0)` rejects NaN as well as zero and negative widths.
        if (!usable(c.rect) || !finite(c.radius) || !(c.width > 0) || !finite(c.width) || !usable(c.color)) return skip();
        // The stroke lies inside the rectangle so outlines never bleed into neighbours.
        Rect inner = c.rect.inset(c.width / 2);
        rounded_rect_path(m_cr, inner, std::max(0.0, c.radius - c.width / 2));
        stroke(c.color, c.width);
    }
    void operator()(const Scene::FillCircle& c) {
        // Writing `!(radius >= 0)` rejects both NaN and negative radii.
        if (!finite(c.center) || !(c.radius >= 0) || !finite(c.radius) || !usable(c.color)) return skip();
        cairo_new_sub_path(m_cr);
        cairo_arc(m_cr, c.center.x, c.center.y, c.radius, 0, 2 * M_PI);
        fill(c.color);
    }
    void operator()(const Scene::StrokeCircle& c) {
        if (!finite(c.center) || !(c.radius >= 0) || !finite(c.radius) || !(c.width > 0) || !usable(c.color))
            return skip();
        cairo_new_sub_path(m_cr);
        cairo_arc(m_cr, c.center.x, c.center.y, c.radius, 0, 2 * M_PI);
        stroke(c.color, c.width);
    }
    void operator()(const Scene::Line& c) {
        if (!finite(c.from) || !finite(c.to) || !(c.width > 0) || !finite(c.width) || !usable(c.color)) return skip();
        cairo_move_to(m_cr, c.from.x, c.from.y);
        cairo_line_to(m_cr, c.to.x, c.to.y);
        stroke(c.color, c.width);
    }
    void operator()(const Scene::Path& c) {
        // A path needs at least two points, and one non-finite point skips the whole path.
        if (c.points.size() < 2 || !usable(c.color)) return skip();
        for (const Point& p : c.points)
            if (!finite(p)) return skip();
        cairo_move_to(m_cr, c.points[0].x, c.points[0].y);
        for (size_t i = 1; i < c.points.size(); ++i) cairo_line_to(m_cr, c.points[i].x, c.points[i].y);
        if (c.closed) cairo_close_path(m_cr);
        if (c.fill) {
            fill(c.color);
        } else {
            // Round joins and caps are set only for open paths, and stroke() afterwards resets
            // them to miter and butt for the commands that follow.
            if (!(c.stroke_width > 0)) return skip();
            cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_ROUND);
            cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_ROUND);
            stroke(c.color, c.stroke_width);
        }
    }
    void operator()(const Scene::DrawImage& c) {
        // A null or empty image, an unusable or empty target rectangle, or a non-finite radius or
        // opacity skips the command.
        if (!c.image || c.image->width() <= 0 || c.image->height() <= 0 || !usable(c.rect) || c.rect.is_empty() ||
            !finite(c.radius) || !finite(c.opacity))
            return skip();
        draw_image(m_cr, c);
        ++m_stats.drawn;
    }
    void operator()(const Scene::Shadow& c) {
        if (!usable(c.rect) || !finite(c.radius) || !finite(c.blur) || !finite(c.offset) || !usable(c.color))
            return skip();
        draw_shadow(m_cr, c);
        ++m_stats.drawn;
    }
    void operator()(const Scene::Text& c) {
        if (!c.text || !finite(c.origin) || !usable(c.color)) return skip();
        set_color(m_cr, c.color);
        cairo_move_to(m_cr, c.origin.x, c.origin.y);
        pango_cairo_show_layout(m_cr, static_cast<PangoLayout*>(c.text->pango_layout()));
        // Clearing the path drops the current point left by move_to, so it does not carry into the
        // next command.
        cairo_new_path(m_cr);
        ++m_stats.drawn;
    }
    void operator()(const Scene::PushClip& c) {
        // The save and the stack entry happen even for a bad clip, so that the matching PopClip
        // still restores state. The empty clip then hides everything until that pop.
        cairo_save(m_cr);
        m_stack.push_back(Pushed::Clip);
        if (!usable(c.rect) || !finite(c.radius)) {
            // An unusable clip hides its contents rather than showing them unclipped.
            cairo_rectangle(m_cr, 0, 0, 0, 0);
            cairo_clip(m_cr);
            return skip();
        }
        rounded_rect_path(m_cr, c.rect, c.radius);
        cairo_clip(m_cr);
    }
    void operator()(const Scene::PopClip&) { pop(Pushed::Clip); }
    void operator()(const Scene::PushTransform& c) {
        cairo_save(m_cr);
        m_stack.push_back(Pushed::Transform);
        const Transform& t = c.transform;
        cairo_matrix_t m;
        cairo_matrix_init(&m, t.xx, t.yx, t.xy, t.yy, t.x0, t.y0);
        // The transform is accepted only when every entry is finite and |determinant| exceeds
        // 1e-12; a zero scale such as xx = 0 fails. A rejected transform hides its contents behind
        // an empty clip and still stays pushed.
        bool invertible = finite(t.xx) && finite(t.yx) && finite(t.xy) && finite(t.yy) && finite(t.x0) &&
                          finite(t.y0) && std::abs(t.xx * t.yy - t.xy * t.yx) > 1e-12;
        if (!invertible) {
            cairo_rectangle(m_cr, 0, 0, 0, 0);
            cairo_clip(m_cr);
            return skip();
        }
        cairo_transform(m_cr, &m);
    }
    void operator()(const Scene::PopTransform&) { pop(Pushed::Transform); }
    void operator()(const Scene::PushOpacity& c) {
        m_stack.push_back(Pushed::Opacity);
        // A NaN opacity becomes 0. Contents are drawn into a group, so they are composited once
        // with this alpha at the pop rather than command by command.
        m_opacities.push_back(finite(c.opacity) ? std::clamp(c.opacity, 0.0, 1.0) : 0.0);
        cairo_push_group(m_cr);
    }
    void operator()(const Scene::PopOpacity&) { pop(Pushed::Opacity); }

    void finish() {
        while (!m_stack.empty()) pop(m_stack.back());
    }
    const RasterStats& stats() const { return m_stats; }

private:
    void skip() {
        cairo_new_path(m_cr);
        ++m_stats.skipped;
    }
    void fill(const Color& c) {
        set_color(m_cr, c);
        cairo_fill(m_cr);
        ++m_stats.drawn;
    }
    void stroke(const Color& c, double width) {
        set_color(m_cr, c);
        cairo_set_line_width(m_cr, width);
        cairo_stroke(m_cr);
        cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_MITER);
        cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT);
        ++m_stats.drawn;
    }
    // Pops the innermost push of `kind`, closing anything pushed after it first.
    void pop(Pushed kind) {
        // A pop with no matching push counts as skipped and changes nothing. With a stack of
        // [Clip, Opacity], PopClip first composites the opacity group and then restores the clip.
        auto it = std::find(m_stack.rbegin(), m_stack.rend(), kind);
        if (it == m_stack.rend()) {
            ++m_stats.skipped;
            return;
        }
        while (!m_stack.empty()) {
            Pushed top = m_stack.back();
            m_stack.pop_back();
            // An opacity entry pops its group and paints it with the alpha stored when it was
            // pushed; clips and transforms undo their cairo_save.
            if (top == Pushed::Opacity) {
                cairo_pop_group_to_source(m_cr);
                cairo_paint_with_alpha(m_cr, m_opacities.back());
                m_opacities.pop_back();
            } else {
                cairo_restore(m_cr);
            }
            if (top == kind) break;
        }
    }

    cairo_t* m_cr;
    // Records pushes in order. m_opacities holds one alpha for each Opacity entry, in the same
    // order.
    std::vector<Pushed> m_stack;
    std::vector<double> m_opacities;
    RasterStats m_stats;
};

}  // namespace

RasterStats rasterize_scene(cairo_t* cr, const Scene& scene, double scale_factor, const Color& background) {
    cairo_save(cr);
    // SOURCE replaces every existing pixel with the background, forced opaque. The later switch to
    // OVER lets commands blend on top of it.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    set_color(cr, background.with_alpha(1));
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // Only a finite, positive scale factor is applied; any other value draws at 1:1.
    if (finite(scale_factor) && scale_factor > 0) cairo_scale(cr, scale_factor, scale_factor);
    Player player(cr);
    for (const auto& command : scene.commands()) std::visit(player, command);
    // finish must run before cairo_restore, so that the restore matches the save at the top of
    // this function.
    player.finish();
    cairo_restore(cr);
    return player.stats();
}

}  // namespace orvo_ui
