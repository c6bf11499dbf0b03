/*
 * Drives ContextMenu through keyboard, pointer, placement and accessibility paths, and draws every
 * named menu icon. The fixture fills one menu with five items and reopens it for each case through
 * place(), which opens and then draws the menu once. Expected chosen values are item ids, the
 * first field pushed, while highlighted() and accessibility child ids use the item's index.
 */
#include <gtest/gtest.h>

#include "orvo_ui/context_menu.h"
#include "orvo_ui/scene.h"
#include "orvo_ui/text_renderer.h"
#include "orvo_ui/theme.h"

using namespace orvo_ui;

namespace {

// Helpers that build a pressed key event and a pointer button event at a point.
InputEvent key(Key k, uint32_t mods = 0) { return KeyEvent{k, true, false, mods}; }
InputEvent button(Point p, bool pressed, PointerButton b = PointerButton::Primary) {
    return PointerButtonEvent{p, b, pressed, 1, 0};
}

class ContextMenuTest : public testing::Test {
protected:
    void SetUp() override {
        // Index-to-id map: 0 Delete id 1, 1 Archive id 8, 2 Rename id 0, 3 Disabled id 99, 4 Move
        // up id 2. The tests treat index 3 as disabled.
        m_menu.push("Delete", {1, MenuIcon::Trash, true});
        m_menu.push("Archive / unarchive", {8, MenuIcon::Archive});
        m_menu.push("Rename", {0, MenuIcon::Pencil});
        m_menu.push("Disabled", {99, MenuIcon::None, false, false});
        m_menu.push("Move up", {2, MenuIcon::ArrowUp});
    }
    void place(Point at, std::optional<Rect> bounds = std::nullopt) {
        if (bounds)
            m_menu.open_at_clamped(at, *bounds);
        else
            m_menu.open_at(at);
        // The menu is drawn into a throwaway scene after opening, and the tests read rect() and
        // is_placed() only after this draw.
        Scene scene;
        m_menu.draw(scene, m_text, m_theme, 0);
    }
    Point item_center(size_t i) const {
        Rect r = *m_menu.rect();
        // The y coordinate is the menu top plus padding plus (i + 0.5) item heights. For example,
        // i = 2 lands 2.5 item heights below the padding.
        return {r.center().x, r.y + ContextMenu::kPadding + (i + 0.5) * ContextMenu::kItemHeight};
    }

    ContextMenu m_menu;
    TextRenderer m_text;
    Theme m_theme = Theme::dark();
};

}  // namespace

TEST_F(ContextMenuTest, KeyboardChoosesSkippingDisabledItems) {
    struct Case {
        const char* name;
        std::vector<InputEvent> keys;
        std::optional<uint32_t> chosen;
    };
    // Trace for "disabled items are skipped": four Downs go to index 0, 1, 2, then past disabled 3
    // to 4, whose id is 2. For wrap-around, End goes to index 4 and Down wraps to 0, whose id is
    // 1. For home and end, End then Home gives index 0 and Down gives index 1, whose id is 8.
    const std::vector<Case> cases = {
        {"down then enter takes the first", {key(Key::Down), key(Key::Enter)}, 1u},
        {"up from nothing takes the last", {key(Key::Up), key(Key::Enter)}, 2u},
        {"disabled items are skipped", {key(Key::Down), key(Key::Down), key(Key::Down), key(Key::Down), key(Key::Enter)}, 2u},
        {"down wraps around", {key(Key::End), key(Key::Down), key(Key::Enter)}, 1u},
        {"home and end", {key(Key::End), key(Key::Home), key(Key::Down), key(Key::Enter)}, 8u},
        {"space chooses too", {key(Key::Down), key(Key::Space)}, 1u},
        {"enter without a highlight chooses nothing", {key(Key::Enter)}, std::nullopt},
    };
    for (const auto& c : cases) {
        place({10, 10});
        std::optional<uint32_t> chosen;
        for (const auto& k : c.keys) {
            MenuResponse r = m_menu.handle_event(k);
            EXPECT_TRUE(r.consumed) << c.name;
            if (r.chosen) chosen = r.chosen;
        }
        EXPECT_EQ(chosen, c.chosen) << c.name;
        // The menu stays open exactly when nothing was chosen, and close() resets it before the
        // next case.
        EXPECT_EQ(m_menu.is_open(), !c.chosen.has_value()) << c.name;
        m_menu.close();
    }
}

TEST_F(ContextMenuTest, EscapeClosesAndOtherKeysPassThrough) {
    place({10, 10});
    // Unrelated keys pass through, and once Escape closes the menu even navigation keys are no
    // longer consumed.
    EXPECT_FALSE(m_menu.handle_event(key(Key::A)).consumed);
    auto r = m_menu.handle_event(key(Key::Escape));
    EXPECT_TRUE(r.consumed);
    EXPECT_FALSE(m_menu.is_open());
    EXPECT_FALSE(m_menu.handle_event(key(Key::Down)).consumed);
}

TEST_F(ContextMenuTest, PointerChoosesOnReleaseOverAnItem) {
    place({100, 100});
    ASSERT_TRUE(m_menu.is_placed());
    m_menu.handle_event(PointerMoveEvent{item_center(2), 0});
    EXPECT_EQ(m_menu.highlighted(), 2u);
    // The pointer highlights index 2, but the press only consumes the event; the release chooses,
    // and returns Rename's id 0 and closes the menu.
    EXPECT_TRUE(m_menu.handle_event(button(item_center(2), true)).consumed);
    auto r = m_menu.handle_event(button(item_center(2), false));
    EXPECT_EQ(r.chosen, 0u);
    EXPECT_FALSE(m_menu.is_open());

    // Releasing on the disabled item chooses nothing and keeps the menu.
    place({100, 100});
    // Releasing over index 3, the disabled item, chooses nothing and leaves the menu open.
    auto disabled = m_menu.handle_event(button(item_center(3), false));
    EXPECT_FALSE(disabled.chosen.has_value());
    EXPECT_TRUE(m_menu.is_open());
}

TEST_F(ContextMenuTest, PressOutsideClosesWithoutConsuming) {
    place({100, 100});
    // A press outside closes the menu but reports consumed as false.
    auto r = m_menu.handle_event(button({5, 5}, true, PointerButton::Secondary));
    EXPECT_FALSE(r.consumed);
    EXPECT_FALSE(r.chosen.has_value());
    EXPECT_FALSE(m_menu.is_open());
}

TEST_F(ContextMenuTest, ClampedMenusStayInsideTheBounds) {
    Rect bounds{0, 0, 400, 300};
    // Opening 10 px from the bottom-right corner of a 400x300 area moves the menu so its whole
    // rect fits inside.
    place({390, 290}, bounds);
    Rect r = *m_menu.rect();
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.right(), 400);
    EXPECT_LE(r.bottom(), 300);
    // Unclamped, it simply opens at the point.
    place({390, 290});
    EXPECT_EQ(m_menu.rect()->origin(), (Point{390, 290}));
}

TEST_F(ContextMenuTest, AccessibilityAndSemanticActions) {
    // A closed menu exposes no accessibility node.
    EXPECT_FALSE(m_menu.accessibility().has_value());
    place({0, 0});
    auto node = m_menu.accessibility();
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->role, AccessRole::Menu);
    ASSERT_EQ(node->children.size(), 5u);
    EXPECT_EQ(node->children[2].id, "context-menu:item:2");
    EXPECT_EQ(node->children[2].label, "Rename");

    // An out-of-range index, a foreign id and a non-numeric suffix are all ignored. Focus on index
    // 1 only highlights it, Press on index 4 chooses id 2 and closes the menu, and actions on a
    // closed menu are not consumed.
    EXPECT_FALSE(m_menu.perform_semantic_action("context-menu:item:9", {SemanticActionKind::Activate}).consumed);
    EXPECT_FALSE(m_menu.perform_semantic_action("chat.inbox", {SemanticActionKind::Activate}).consumed);
    EXPECT_FALSE(m_menu.perform_semantic_action("context-menu:item:x", {SemanticActionKind::Activate}).consumed);
    auto focus = m_menu.perform_semantic_action("context-menu:item:1", {SemanticActionKind::Focus});
    EXPECT_TRUE(focus.consumed);
    EXPECT_EQ(m_menu.highlighted(), 1u);
    auto chosen = m_menu.perform_semantic_action("context-menu:item:4", {SemanticActionKind::Press});
    EXPECT_EQ(chosen.chosen, 2u);
    EXPECT_FALSE(m_menu.is_open());
    EXPECT_FALSE(m_menu.perform_semantic_action("context-menu:item:0", {SemanticActionKind::Activate}).consumed);
}

TEST(MenuIcon, RequiredIndicesNameTheirIcons) {
    EXPECT_EQ(menu_icon_from_index(15), MenuIcon::ArrowUp);
    EXPECT_EQ(menu_icon_from_index(16), MenuIcon::ArrowDown);
    EXPECT_EQ(menu_icon_from_index(18), MenuIcon::Plus);
    EXPECT_EQ(menu_icon_from_index(36), MenuIcon::Archive);
    EXPECT_EQ(menu_icon_from_index(49), MenuIcon::Pencil);
    EXPECT_EQ(menu_icon_from_index(55), MenuIcon::Pin);
    EXPECT_EQ(menu_icon_from_index(78), MenuIcon::Trash);
    // Only the listed indices map to icons, so 77 gives an empty optional; each mapped icon must
    // put something into the scene.
    EXPECT_FALSE(menu_icon_from_index(77).has_value());
    for (int i : {15, 16, 18, 36, 49, 55, 78}) {
        Scene scene;
        draw_menu_icon(scene, *menu_icon_from_index(i), {0, 0, 16, 16}, Color::rgb(0xFFFFFF));
        EXPECT_FALSE(scene.empty()) << i;
    }
}
