/*
 * Records drawing commands without drawing anything: each painting method appends one command to a
 * single vector, in call order, and `commands()` hands the list to a rasteriser for replay. The
 * commands are a variant of plain value structs, so a scene can be copied, appended to another or
 * cleared and refilled each frame. Push and pop commands are stored in sequence like any other
 * command; Scene does not pair them, so matching them is up to the order in which painters call
 * them.
 */
#pragma once

#include <memory>
#include <variant>
#include <vector>

#include "orvo_ui/color.h"
#include "orvo_ui/geometry.h"
#include "orvo_ui/image.h"

namespace orvo_ui {

// Only declared here because Text commands hold it through a shared pointer, which does not need
// the full type.
class ShapedText;

// How a picture fills its rectangle.
enum class ImageFit { Cover, Contain, Stretch };

// A recorded scene: the display list views paint into. The same scene is rasterised into the
// window or into an offscreen image, so a shot shows exactly what the window would.
// Coordinates are logical pixels; the rasteriser applies the HiDPI scale.
class Scene {
public:
    struct FillRect { Rect rect; Color color; };
    struct FillRoundedRect { Rect rect; double radius; Color color; };
    struct StrokeRoundedRect { Rect rect; double radius; double width; Color color; };
    struct FillCircle { Point center; double radius; Color color; };
    struct StrokeCircle { Point center; double radius; double width; Color color; };
    struct Line { Point from; Point to; double width; Color color; };
    // A filled or stroked polygon (used for icons, arrows and grips).
    struct Path { std::vector<Point> points; bool closed; double stroke_width; Color color; bool fill; };
    // Holds the picture as a shared pointer to a const Image, so the recorded scene keeps the
    // pixels alive until it is cleared, even if whoever loaded them lets go.
    struct DrawImage { ImageRef image; Rect rect; ImageFit fit; double radius; double opacity; };
    // A blurred drop shadow of a rounded rectangle.
    struct Shadow { Rect rect; double radius; double blur; Point offset; Color color; };
    // The shaped layout is shared, not copied: copying or appending a scene reuses the same text
    // without shaping it again.
    struct Text { std::shared_ptr<const ShapedText> text; Point origin; Color color; };
    struct PushClip { Rect rect; double radius; };
    struct PopClip {};
    struct PushTransform { Transform transform; };
    struct PopTransform {};
    struct PushOpacity { double opacity; };
    struct PopOpacity {};

    using Command = std::variant<FillRect, FillRoundedRect, StrokeRoundedRect, FillCircle, StrokeCircle, Line,
                                 Path, DrawImage, Shadow, Text, PushClip, PopClip, PushTransform, PopTransform,
                                 PushOpacity, PopOpacity>;

    void fill_rect(const Rect& r, const Color& c) { m_commands.push_back(FillRect{r, c}); }
    void fill_rounded_rect(const Rect& r, double radius, const Color& c) {
        m_commands.push_back(FillRoundedRect{r, radius, c});
    }
    void stroke_rounded_rect(const Rect& r, double radius, double width, const Color& c) {
        m_commands.push_back(StrokeRoundedRect{r, radius, width, c});
    }
    void fill_circle(Point center, double radius, const Color& c) { m_commands.push_back(FillCircle{center, radius, c}); }
    void stroke_circle(Point center, double radius, double width, const Color& c) {
        m_commands.push_back(StrokeCircle{center, radius, width, c});
    }
    void line(Point from, Point to, double width, const Color& c) { m_commands.push_back(Line{from, to, width, c}); }
    // Filled paths are recorded as closed with stroke width 0; stroke_path records the caller's
    // closed flag and width with fill off.
    void fill_path(std::vector<Point> points, const Color& c) {
        m_commands.push_back(Path{std::move(points), true, 0, c, true});
    }
    void stroke_path(std::vector<Point> points, bool closed, double width, const Color& c) {
        m_commands.push_back(Path{std::move(points), closed, width, c, false});
    }
    // Defaults draw the picture cropped to cover the rectangle, with square corners and full
    // opacity.
    void image(ImageRef image, const Rect& r, ImageFit fit = ImageFit::Cover, double radius = 0, double opacity = 1) {
        m_commands.push_back(DrawImage{std::move(image), r, fit, radius, opacity});
    }
    void shadow(const Rect& r, double radius, double blur, Point offset, const Color& c) {
        m_commands.push_back(Shadow{r, radius, blur, offset, c});
    }
    void text(std::shared_ptr<const ShapedText> text, Point origin, const Color& c) {
        m_commands.push_back(Text{std::move(text), origin, c});
    }
    void push_clip(const Rect& r, double radius = 0) { m_commands.push_back(PushClip{r, radius}); }
    void pop_clip() { m_commands.push_back(PopClip{}); }
    void push_transform(const Transform& t) { m_commands.push_back(PushTransform{t}); }
    void pop_transform() { m_commands.push_back(PopTransform{}); }
    void push_opacity(double opacity) { m_commands.push_back(PushOpacity{opacity}); }
    void pop_opacity() { m_commands.push_back(PopOpacity{}); }

    // Appends another scene's commands (e.g. an overlay painted separately).
    void append(const Scene& other) {
        // Copies every command of `other` after ours, leaving `other` unchanged; image and text
        // commands then share their pointers with it.
        m_commands.insert(m_commands.end(), other.m_commands.begin(), other.m_commands.end());
    }
    // std::vector::clear keeps its capacity, so a scene reused for each frame does not reallocate.
    void clear() { m_commands.clear(); }
    bool empty() const { return m_commands.empty(); }
    // Counts every command, including push and pop markers, not just visible shapes.
    size_t size() const { return m_commands.size(); }
    const std::vector<Command>& commands() const { return m_commands; }

private:
    // Replay order is recording order, so later commands paint over earlier ones.
    std::vector<Command> m_commands;
};

}  // namespace orvo_ui
