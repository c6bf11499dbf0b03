#pragma once

// A demonstration ChatApp on its own in-memory document, painted without a window at a chosen
// size and time, with helpers to find its regions and to click or right-click them.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <orvo_ui/scene.h>
#include <orvo_ui/text_renderer.h>
#include <orvo_ui/theme.h>

#include "app/chat_app.h"
#include "scene_text.h"

namespace chat::testing {

class PaintedApp : public ::testing::Test {
protected:
    void SetUp() override {
        m_app.set_wall_clock([] { return kReferenceInstant; });
        update();
    }

    void update() {
        orvo_ui::FrameContext frame;
        frame.now = m_now;
        frame.window_size = m_size;
        m_app.update(frame);
    }

    // One frame: update, then paint at the current size (the regions end up in the app).
    void frame() {
        update();
        m_scene.clear();
        orvo_ui::PaintContext ctx{m_scene, m_text, m_theme, m_now, m_size, 1.0};
        m_app.paint(ctx);
    }

    // Frames until the flaps have come to rest.
    void settle() {
        for (int i = 0; i < 60; ++i) {
            m_now += 0.1;
            frame();
            if (!m_app.is_busy()) return;
        }
    }

    void resize(double width, double height = 800) { m_size = {width, height}; }

    const HitRegion* region(const std::string& id) const {
        for (const HitRegion& r : m_app.state().overlays.regions.regions())
            if (r.node.id == id) return &r;
        return nullptr;
    }
    const HitRegion* region(const HitTarget& target) const {
        for (const HitRegion& r : m_app.state().overlays.regions.regions())
            if (r.target == target) return &r;
        return nullptr;
    }
    bool has_text(const std::string& text) const { return scene_has_text(m_scene, text); }

    orvo_ui::EventContext events() {
        orvo_ui::EventContext ctx;
        ctx.now = m_now;
        ctx.window_size = m_size;
        ctx.text = &m_text;
        return ctx;
    }
    bool send(const orvo_ui::InputEvent& event) {
        orvo_ui::EventContext ctx = events();
        return m_app.input_event(event, ctx);
    }
    void click_at(orvo_ui::Point p) {
        send(orvo_ui::PointerButtonEvent{p, orvo_ui::PointerButton::Primary, true, 1, 0});
        send(orvo_ui::PointerButtonEvent{p, orvo_ui::PointerButton::Primary, false, 1, 0});
    }
    void click(const std::string& id) {
        const HitRegion* r = region(id);
        ASSERT_TRUE(r) << "no region " << id;
        click_at(r->rect.center());
    }

    ChatApp m_app;
    orvo_ui::Theme m_theme = orvo_ui::Theme::dark();
    orvo_ui::TextRenderer m_text{m_theme.font_family, 1.0};
    orvo_ui::Scene m_scene;
    orvo_ui::Size m_size{1280, 800};
    double m_now = 50.0;
};

}  // namespace chat::testing
