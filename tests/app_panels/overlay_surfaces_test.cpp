// The surfaces drawn over the backdrop (tray, emoji picker, edit history, the folded-out side
// panel and drawer): they stay where they opened and keep the clicks inside them.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "painted_app.h"

namespace chat::testing {
namespace {

// Closes the thread panel and lets the flaps settle before each test, so no side panel covers the
// surfaces under test.
class OverlaySurfaces : public PaintedApp {
protected:
    void SetUp() override {
        PaintedApp::SetUp();
        m_app.navigation().close_thread();
        settle();
    }

    const Message* message(const std::string& id) const {
        for (const Message& m : m_app.model().messages)
            if (m.id == id) return &m;
        return nullptr;
    }
    // True only when the message exists, has a reaction with that emoji, and the local user is
    // among that reaction's users.
    bool reacted(const std::string& msg, const std::string& emoji) const {
        const Message* m = message(msg);
        if (!m) return false;
        for (const Reaction& r : m->reactions)
            if (r.emoji == emoji)
                return std::find(r.users.begin(), r.users.end(), m_app.local_user().user_id) != r.users.end();
        return false;
    }
    // A point inside `surface` but on none of the regions painted inside it.
    std::optional<orvo_ui::Point> bare_point_of(const orvo_ui::Rect& surface) const {
        for (double y = surface.y + 4; y < surface.bottom(); y += 6)
            for (double x = surface.x + 4; x < surface.right(); x += 6) {
                const HitRegion* top = m_app.state().overlays.regions.at({x, y});
                if (top && std::holds_alternative<hit::Surface>(top->target)) return orvo_ui::Point{x, y};
            }
        return std::nullopt;
    }
    // Walks the regions from last to first, so the Surface pushed last, the one painted on top, is
    // returned.
    const HitRegion* topmost_surface() const {
        const auto& all = m_app.state().overlays.regions.regions();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (std::holds_alternative<hit::Surface>(it->target)) return &*it;
        return nullptr;
    }
};

// Records where the 🎉 choice was painted. Moving the pointer 200 px left and 150 px down, then
// onto the emoji, must repaint it in the same rectangle. The click then adds the local user's
// reaction and closes the picker.
TEST_F(OverlaySurfaces, ThePickerStaysBesideItsChipWhileThePointerMoves) {
    const HitRegion* chip = region("chat.add-reaction:m_greta");
    ASSERT_TRUE(chip);
    click_at(chip->rect.center());
    frame();
    const HitRegion* party = region(HitTarget{hit::EmojiChoice{"🎉"}});
    ASSERT_TRUE(party);
    const orvo_ui::Rect before = party->rect;
    // Moving towards the emoji repaints the picker in the same place.
    for (orvo_ui::Point p : {orvo_ui::Point{before.x - 200, before.y + 150}, before.center()}) {
        send(orvo_ui::PointerMoveEvent{p, 0});
        frame();
        ASSERT_TRUE(region(HitTarget{hit::EmojiChoice{"🎉"}}));
        EXPECT_EQ(region(HitTarget{hit::EmojiChoice{"🎉"}})->rect, before);
    }
    ASSERT_FALSE(reacted("m_greta", "🎉"));
    click_at(before.center());
    frame();
    EXPECT_TRUE(reacted("m_greta", "🎉"));
    EXPECT_FALSE(m_app.state().input.emoji.open);
}

// Opening with no target message is enough to paint the section titles, and the last check rules
// out an upper-cased title.
TEST_F(OverlaySurfaces, ThePickerShowsTheSectionTitlesAsWritten) {
    m_app.composer().open_emoji_picker(std::nullopt);
    frame();
    EXPECT_TRUE(has_text("Frequent"));
    EXPECT_TRUE(has_text("Smileys"));
    EXPECT_FALSE(has_text("FREQUENT"));
}

// The window is resized first for each case, because the side panel and the drawer are laid over
// the backdrop only at the compact width (900) and the narrow width (700). A click on a bare spot
// inside keeps the surface open. The outside click lands at x = 5, or at the right edge when the
// surface starts within 20 px of the left edge.
TEST_F(OverlaySurfaces, AClickInsideASurfaceKeepsItOpenAndOutsideClosesIt) {
    struct Case {
        const char* name;
        std::function<void(ChatApp&)> open;
        std::function<bool(const ChatApp&)> is_open;
        double width;
    };
    const std::vector<Case> cases = {
        {"attachment tray", [](ChatApp& app) { app.open_attachment_tray(); },
         [](const ChatApp& app) { return app.attachments().picker_open(); }, 1280},
        {"emoji picker", [](ChatApp& app) { app.composer().open_emoji_picker(std::nullopt); },
         [](const ChatApp& app) { return app.state().input.emoji.open; }, 1280},
        {"edit history", [](ChatApp& app) { app.composer().show_edit_history("m_me2", {500, 300}); },
         [](const ChatApp& app) { return app.state().input.edit_history.has_value(); }, 1280},
        {"side panel in the compact layout", [](ChatApp& app) { app.set_flap(ChatApp::Flap::Right, true, true); },
         [](const ChatApp& app) { return app.state().overlays.right_flap.is_open(); }, 900},
        {"drawer in the narrow layout", [](ChatApp& app) { app.set_flap(ChatApp::Flap::Left, true, true); },
         [](const ChatApp& app) { return app.state().overlays.left_flap.is_open(); }, 700},
    };
    for (const Case& c : cases) {
        resize(c.width);
        settle();
        c.open(m_app);
        settle();
        ASSERT_TRUE(c.is_open(m_app)) << c.name;
        ASSERT_TRUE(topmost_surface()) << c.name;
        const orvo_ui::Rect surface = topmost_surface()->rect;  // the regions go with the next paint
        std::optional<orvo_ui::Point> inside = bare_point_of(surface);
        ASSERT_TRUE(inside) << c.name;
        click_at(*inside);
        settle();
        EXPECT_TRUE(c.is_open(m_app)) << c.name;
        // The dimmed area around it closes it.
        const orvo_ui::Point outside = surface.x > 20 ? orvo_ui::Point{5, 400}
                                                            : orvo_ui::Point{c.width - 5, 400};
        click_at(outside);
        settle();
        EXPECT_FALSE(c.is_open(m_app)) << c.name;
    }
}

}  // namespace
}  // namespace chat::testing
