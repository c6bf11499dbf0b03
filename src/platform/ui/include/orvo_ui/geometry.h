/*
 * Plain value types for 2D geometry in logical pixels: points, sizes, insets, origin-plus-size
 * rectangles, affine transforms and linear interpolation. A rectangle keeps only its top-left
 * corner and size, and `right()`, `bottom()` and `center()` are derived from them. `inset` and
 * `intersect` clamp sizes at zero, but `outset` does not. Transforms combine through `then_after`,
 * and the `lerp` overloads blend numbers or whole rectangles.
 */
#pragma once

#include <algorithm>
#include <cmath>

namespace orvo_ui {

// A point in logical pixels.
struct Point {
    double x = 0;
    double y = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;

    friend bool operator==(const Size&, const Size&) = default;
};

// Space around a rectangle's content: left, top, right, bottom.
struct Insets {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    static Insets all(double v) { return {v, v, v, v}; }
    friend bool operator==(const Insets&, const Insets&) = default;
};

// An axis-aligned rectangle given by its top-left corner and size.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static Rect from_edges(double left, double top, double right, double bottom) {
        return {left, top, right - left, bottom - top};
    }

    double left() const { return x; }
    double top() const { return y; }
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    Point center() const { return {x + width / 2, y + height / 2}; }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    // Written as a negation so that zero, negative or NaN widths and heights all count as empty.
    bool is_empty() const { return !(width > 0 && height > 0); }

    // Half-open: the right and bottom edges are excluded, so Rect{0,0,10,10} contains (0,0) but
    // not (10,5). Two rectangles that touch never both claim a point.
    bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < right() && p.y < bottom(); }
    Rect inset(const Insets& in) const {
        // Oversized insets clamp the size but still move the origin: Rect{0,0,10,10}.inset(6)
        // gives {6,6,0,0}.
        return {x + in.left, y + in.top, std::max(0.0, width - in.left - in.right),
                std::max(0.0, height - in.top - in.bottom)};
    }
    Rect inset(double d) const { return inset(Insets::all(d)); }
    Rect outset(const Insets& in) const {
        // No clamping here, so negative insets can give a negative width or height.
        return {x - in.left, y - in.top, width + in.left + in.right, height + in.top + in.bottom};
    }
    Rect translated(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    Rect intersect(const Rect& o) const {
        // Disjoint rectangles give a zero-sized result at the larger corner: {0,0,5,5} with
        // {10,0,5,5} gives l=10, r=5, so {10,0,0,5}, which is empty.
        double l = std::max(x, o.x), t = std::max(y, o.y);
        double r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        return {l, t, std::max(0.0, r - l), std::max(0.0, b - t)};
    }
    bool intersects(const Rect& o) const { return !intersect(o).is_empty(); }

    friend bool operator==(const Rect&, const Rect&) = default;
};

// A 2D affine transform: x' = xx*x + xy*y + x0, y' = yx*x + yy*y + y0.
struct Transform {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;

    static Transform identity() { return {}; }
    static Transform translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
    static Transform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Scales by `s` around the point `c`.
    static Transform scaling_about(Point c, double s) { return {s, 0, 0, s, c.x - s * c.x, c.y - s * c.y}; }

    // The transform that applies `other` first, then this one.
    Transform then_after(const Transform& other) const {
        // Matrix product of this transform with `other`. For example,
        // translation(5,0).then_after(scaling(2,2)) has xx=2, yy=2 and x0=5, so (1,1) maps to
        // (7,2).
        return {xx * other.xx + xy * other.yx, yx * other.xx + yy * other.yx,
                xx * other.xy + xy * other.yy, yx * other.xy + yy * other.yy,
                xx * other.x0 + xy * other.y0 + x0, yx * other.x0 + yy * other.y0 + y0};
    }
    Point apply(Point p) const { return {xx * p.x + xy * p.y + x0, yx * p.x + yy * p.y + y0}; }
    // Exact floating-point comparison, so a transform built by composition may differ from
    // identity only by rounding.
    bool is_identity() const { return *this == Transform{}; }

    friend bool operator==(const Transform&, const Transform&) = default;
};

// `t` is not clamped, so values outside 0..1 extrapolate past `a` or `b`.
inline double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Each field is blended separately: halfway between {0,0,10,10} and {10,0,30,10} gives
// {5,0,20,10}.
inline Rect lerp(const Rect& a, const Rect& b, double t) {
    return {lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.width, b.width, t), lerp(a.height, b.height, t)};
}

}  // namespace orvo_ui
