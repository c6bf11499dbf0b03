/*
 * Draws two fixed demonstration pictures with cairo and encodes them as PNG bytes. Each picture is
 * a drawing function over a fixed canvas, built from small helpers for hex colours, rounded
 * rectangles and circles. render_png paints one onto an in-memory RGB surface and streams the PNG
 * into a byte vector. demo_picture_png picks the picture by name and keeps its encoding in a
 * function-local static, so each is drawn at most once and every call copies the stored bytes.
 */
#include "app/attachments/demo_pictures.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <orvo_base/verify.h>

namespace chat {

namespace {

struct Rgb {
    double r, g, b;
};

// Unpacks 0xRRGGBB into 0 to 1 channels. For example, 0x3DD68C gives 61/255, 214/255 and 140/255,
// about 0.24, 0.84 and 0.55.
Rgb hex(std::uint32_t rgb) { return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0}; }

void set(cairo_t* cr, std::uint32_t rgb, double alpha = 1.0) {
    Rgb c = hex(rgb);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // A new sub-path keeps the shape from joining the previous point. The four quarter arcs run
    // clockwise from the top-right corner, and cairo's connecting lines between them form the
    // straight edges.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void fill_rounded(cairo_t* cr, double x, double y, double w, double h, double r, std::uint32_t rgb, double alpha = 1.0) {
    rounded_rect(cr, x, y, w, h, r);
    set(cr, rgb, alpha);
    cairo_fill(cr);
}

void fill_circle(cairo_t* cr, double x, double y, double radius, std::uint32_t rgb) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, radius, 0, 2 * M_PI);
    set(cr, rgb);
    cairo_fill(cr);
}

// A call of four: tiles with avatars and name tags, the speaker outlined, controls below.
void draw_call_grid(cairo_t* cr) {
    set(cr, 0x17181F);
    cairo_paint(cr);
    struct Tile {
        std::uint32_t background, avatar;
        double name_width;
        bool speaking, muted;
    };
    const Tile tiles[] = {
        {0x2B3A55, 0x6C8CD5, 74, true, false},
        {0x3D2E4F, 0xB07CD8, 58, false, true},
        {0x2E4A42, 0x5FC1A4, 66, false, false},
        {0x4A3A2A, 0xE0A458, 50, false, true},
    };
    const double margin = 12, gap = 8, bar = 56;
    // With these numbers each tile is (640 - 24 - 8) / 2 = 304 wide and (360 - 12 - 56 - 8) / 2 =
    // 142 high, leaving the 56-pixel bar at the bottom for the controls.
    const double tile_w = (640 - 2 * margin - gap) / 2, tile_h = (360 - margin - bar - gap) / 2;
    for (int i = 0; i < 4; ++i) {
        const Tile& t = tiles[i];
        // i % 2 gives the column and i / 2 the row; for example, i = 3 lands at x = 12 + 312 =
        // 324, y = 12 + 150 = 162.
        double x = margin + (i % 2) * (tile_w + gap), y = margin + (i / 2) * (tile_h + gap);
        fill_rounded(cr, x, y, tile_w, tile_h, 10, t.background);
        fill_circle(cr, x + tile_w / 2, y + tile_h / 2 - 6, 34, t.avatar);
        fill_circle(cr, x + tile_w / 2, y + tile_h / 2 - 16, 12, 0xFFFFFF);  // head
        cairo_new_sub_path(cr);
        // With y pointing down, π to 2π is the upper half circle, and the fill closes it along its
        // diameter.
        cairo_arc(cr, x + tile_w / 2, y + tile_h / 2 + 20, 20, M_PI, 2 * M_PI);  // shoulders
        set(cr, 0xFFFFFF);
        cairo_fill(cr);
        // The tag is widened by 22 for a muted speaker, making room for the red dot drawn 8 past
        // the name's width.
        fill_rounded(cr, x + 10, y + tile_h - 30, t.name_width + (t.muted ? 22 : 0), 20, 6, 0x000000, 0.55);
        fill_rounded(cr, x + 18, y + tile_h - 24, t.name_width - 16, 8, 4, 0xE8E8EE);
        if (t.muted) fill_circle(cr, x + 10 + t.name_width + 8, y + tile_h - 20, 5, 0xE5484D);
        if (t.speaking) {
            // The outline is inset by 1.5, half of the 3-pixel line, so the stroke stays inside
            // the tile.
            rounded_rect(cr, x + 1.5, y + 1.5, tile_w - 3, tile_h - 3, 9);
            set(cr, 0x3DD68C);
            cairo_set_line_width(cr, 3);
            cairo_stroke(cr);
        }
    }
    const std::uint32_t buttons[] = {0x3A3C48, 0x3A3C48, 0x3A3C48, 0xE5484D};
    // The four buttons sit at 242, 294, 346 and 398, centred on 320, at y = 332; the last is red.
    const double button_y = 360 - bar / 2, spacing = 52, first = 320 - 1.5 * spacing;
    for (int i = 0; i < 4; ++i) {
        fill_circle(cr, first + i * spacing, button_y, 18, buttons[i]);
        fill_rounded(cr, first + i * spacing - 7, button_y - 3, 14, 6, 3, 0xF2F2F5);
    }
}

// An application window someone shares: title bar, sidebar, a heading, text and a chart.
void draw_shared_shot(cairo_t* cr) {
    set(cr, 0x2A2D3A);
    cairo_paint(cr);
    fill_rounded(cr, 14, 14, 592, 372, 10, 0xF7F7FA);
    // The title bar is a rounded card; the plain rectangle from y 38 to 48 squares off its lower
    // corners.
    fill_rounded(cr, 14, 14, 592, 34, 10, 0xE4E5EC);
    cairo_rectangle(cr, 14, 38, 592, 10);
    set(cr, 0xE4E5EC);
    cairo_fill(cr);
    const std::uint32_t lights[] = {0xFF5F57, 0xFEBC2E, 0x28C840};
    for (int i = 0; i < 3; ++i) fill_circle(cr, 34 + i * 18, 31, 6, lights[i]);
    fill_rounded(cr, 220, 24, 180, 14, 7, 0xFFFFFF);

    cairo_rectangle(cr, 14, 48, 150, 338);
    set(cr, 0xEDEEF3);
    cairo_fill(cr);
    // Entry 2 is the highlighted one at width 118; the others vary as 90 + (i * 13) % 30, so
    // entries 0, 1 and 3 are 90, 103 and 99 wide.
    for (int i = 0; i < 8; ++i)
        fill_rounded(cr, 28, 66 + i * 30, i == 2 ? 118 : 90 + (i * 13) % 30, 12, 6, i == 2 ? 0x5B6EE1 : 0xC9CBD6);

    fill_rounded(cr, 184, 66, 220, 20, 6, 0x2A2D3A);
    // Line widths 400 - (i * 47) % 120 give 400, 353, 306 and 379.
    for (int i = 0; i < 4; ++i) fill_rounded(cr, 184, 102 + i * 20, 400 - (i * 47) % 120, 9, 4, 0xB8BAC6);

    const double chart_x = 184, chart_y = 200, chart_w = 400, chart_h = 160;
    fill_rounded(cr, chart_x, chart_y, chart_w, chart_h, 8, 0xFFFFFF);
    const double values[] = {0.35, 0.55, 0.45, 0.7, 0.62, 0.85, 0.78, 0.95};
    for (int i = 0; i < 8; ++i) {
        // Bars are scaled to 130 pixels of height (0.95 gives 123.5) and stand on a baseline 14
        // above the chart's bottom, 47 apart; the last bar is green.
        double h = values[i] * (chart_h - 30);
        fill_rounded(cr, chart_x + 20 + i * 47, chart_y + chart_h - 14 - h, 28, h, 4, i == 7 ? 0x3DD68C : 0x5B6EE1);
    }
}

// cairo's PNG write callback: the closure is the output vector, and each chunk is appended.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

std::vector<std::uint8_t> render_png(int width, int height, void (*draw)(cairo_t*)) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_destroy(cr);
    // The surface is flushed after the context is destroyed, so all drawing is complete before the
    // PNG encoder reads the pixels.
    cairo_surface_flush(surface);
    std::vector<std::uint8_t> bytes;
    cairo_status_t status = cairo_surface_write_to_png_stream(surface, append_bytes, &bytes);
    cairo_surface_destroy(surface);
    // Drawing shapes into a fresh in-memory surface fails only when memory runs out.
    ORVO_VERIFY(status == CAIRO_STATUS_SUCCESS, "chat: encode demonstration picture");
    return bytes;
}

}

std::optional<std::vector<std::uint8_t>> demo_picture_png(std::string_view name) {
    if (name == "call-grid") {
        // The static is initialised once, under the language's thread-safe rule for local statics;
        // returning it copies the bytes into the optional.
        static const std::vector<std::uint8_t> bytes = render_png(640, 360, draw_call_grid);
        return bytes;
    }
    if (name == "shared-shot") {
        static const std::vector<std::uint8_t> bytes = render_png(620, 400, draw_shared_shot);
        return bytes;
    }
    return std::nullopt;
}

}
