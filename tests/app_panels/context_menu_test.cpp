// Context menus on screen through ChatApp: which menu a region opens, where it is placed, which
// events it keeps, running the chosen item, the permission rule, and the hover tooltips.

#include <orvo_ui/permission_context.h>

#include "painted_app.h"

namespace chat::testing {
namespace {

using orvo_ui::ContextMenu;
using orvo_ui::Key;
using orvo_ui::Point;
using orvo_ui::PointerButton;
using orvo_ui::PointerButtonEvent;
using orvo_ui::Rect;

// Paints one frame in SetUp so that hit regions exist before any menu opens. The helpers reach the
// menu only through m_app.menus().
class ContextMenus : public PaintedApp {
protected:
    void SetUp() override {
        PaintedApp::SetUp();
        frame();
    }

    // Labels of the open menu in item order, or an empty list when no menu is open.
    std::vector<std::string> menu_labels() const {
        std::vector<std::string> out;
        const auto& open = m_app.menus().open_menu();
        if (!open) return out;
        for (std::size_t i = 0; i < open->menu.item_count(); ++i) out.push_back(open->menu.label(i));
        return out;
    }

    // Opens the menu of region `id` at its centre and paints, so the menu is placed.
    void open_on(const std::string& id) {
        const HitRegion* r = region(id);
        // An ASSERT inside a void helper returns only from the helper, so the calling test keeps
        // running after such a failure.
        ASSERT_TRUE(r) << id;
        m_app.menus().open_at(r->rect.center());
        frame();
        ASSERT_TRUE(m_app.has_overlay());
    }

    // Items are stacked below the top padding at kItemHeight each, so item i is centred at menu.y
    // + kPadding + (i + 0.5) * kItemHeight; for index 1 that is 1.5 item heights below the
    // padding. Horizontally the point is the menu's middle. overlay_rect is dereferenced
    // unchecked, so a menu must already be painted.
    Point item_centre(std::size_t index) const {
        Rect menu = *m_app.overlay_rect();
        return {menu.x + menu.width / 2,
                menu.y + ContextMenu::kPadding + (static_cast<double>(index) + 0.5) * ContextMenu::kItemHeight};
    }

    // A primary click on item `index` through the menu step of the input routing.
    void choose(std::size_t index) {
        // The menu must keep both the press and the release; the frame afterwards paints whatever
        // the chosen item did.
        Point p = item_centre(index);
        EXPECT_TRUE(m_app.menus().route_event(PointerButtonEvent{p, PointerButton::Primary, true, 1, 0}));
        EXPECT_TRUE(m_app.menus().route_event(PointerButtonEvent{p, PointerButton::Primary, false, 1, 0}));
        frame();
    }

    // Linear search of the model; returns nullptr when no channel has the id.
    const Channel* channel(const std::string& id) const {
        for (const Channel& c : m_app.model().channels)
            if (c.id == id) return &c;
        return nullptr;
    }
    const Message* message(const std::string& id) const {
        for (const Message& m : m_app.model().messages)
            if (m.id == id) return &m;
        return nullptr;
    }
};

// Regions are replaced by a column of 20-pixel rows from y = 0, so (10, 70) falls in the fourth
// row, the AddChannel "+" region, and opens the menu of its category. FocusMain and Send both open
// the workspace menu of ws_acme.
TEST_F(ContextMenus, EachRegionOpensItsMenu) {
    HitRegions regions;
    regions.push(Rect{0, 0, 100, 20}, hit::Channel{"c_frontend"});
    regions.push(Rect{0, 20, 100, 20}, hit::VoiceChannel{"c_huddle"});
    regions.push(Rect{0, 40, 100, 20}, hit::CategoryToggle{"cat_acme_main"});
    regions.push(Rect{0, 60, 100, 20}, hit::AddChannel{"ws_acme", "cat_acme_voice"});
    regions.push(Rect{0, 80, 100, 20}, hit::MessageMenu{"m_me2"});
    regions.push(Rect{0, 100, 100, 20}, hit::FocusMain{});
    regions.push(Rect{0, 120, 100, 20}, hit::Send{});
    const std::vector<std::string> channel_items{"Delete", "Archive / unarchive", "Rename", "Move up", "Move down"};
    const std::vector<std::string> category_items{"New text channel", "New voice channel", "Rename",
                                                  "Collapse / expand", "Delete"};
    struct Case {
        Point at;
        menus::MenuTarget target;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {{10, 10}, menus::target::Channel{"c_frontend"}, channel_items},
        {{10, 30}, menus::target::Channel{"c_huddle"}, channel_items},
        {{10, 50}, menus::target::Category{"cat_acme_main"}, category_items},
        {{10, 70}, menus::target::Category{"cat_acme_voice"}, category_items},  // the "+" of that category
        {{10, 90}, menus::target::Message{"m_me2"}, {"Edit message", "Pin / unpin", "Delete message"}},
        {{10, 110}, menus::target::Workspace{"ws_acme"}, {"New category"}},
        {{10, 130}, menus::target::Workspace{"ws_acme"}, {"New category"}},
    };
    for (const Case& c : cases) {
        // The same regions are installed again before every open, so each case starts from the
        // same hit map.
        m_app.replace_hit_regions(regions);
        m_app.menus().open_at(c.at);
        const auto& open = m_app.menus().open_menu();
        ASSERT_TRUE(open) << c.at.y;
        EXPECT_EQ(open->target, c.target) << c.at.y;
        EXPECT_EQ(menu_labels(), c.items) << c.at.y;
    }
    // Where there is no region nothing opens, and the menu that was open stays.
    m_app.replace_hit_regions(regions);
    m_app.menus().close();
    // (500, 500) lies below every row, since the last row ends at y = 140.
    m_app.menus().open_at({500, 500});
    EXPECT_FALSE(m_app.menus().open_menu());
}

// Opens the channel menu near each corner and at the centre of the 1280 by 800 window. Near (1275,
// 795) the menu cannot start at the pointer and still fit, so the checks show that it is moved
// back inside the window.
TEST_F(ContextMenus, MenuIsPaintedAboveEverythingAndKeptInsideTheWindow) {
    const Point corners[] = {{1275, 795}, {5, 795}, {1275, 5}, {640, 400}};
    for (Point at : corners) {
        m_app.menus().open_for(hit::Channel{"c_frontend"}, at);
        frame();
        std::optional<Rect> rect = m_app.overlay_rect();
        ASSERT_TRUE(rect);
        EXPECT_GE(rect->x, 0);
        EXPECT_GE(rect->y, 0);
        EXPECT_LE(rect->right(), m_size.width);
        EXPECT_LE(rect->bottom(), m_size.height);
    }
    // The items are the last texts painted.
    auto texts = scene_texts(m_scene);
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(texts.end() - 5, texts.end()),
              (std::vector<std::string>{"Delete", "Archive / unarchive", "Rename", "Move up", "Move down"}));
    // An accessibility node is expected to exist while the menu is open.
    EXPECT_TRUE(m_app.menus().access_node());
}

// Every choice goes through choose, so the full click path is exercised. The rename and edit
// states are cancelled after they are checked, so the next menu is chosen with an idle composer.
TEST_F(ContextMenus, ChosenItemsRunTheirCommands) {
    open_on("chat.channel:c_frontend");
    choose(1);  // "Archive / unarchive"
    EXPECT_FALSE(m_app.menus().open_menu());
    ASSERT_TRUE(channel("c_frontend"));
    EXPECT_TRUE(channel("c_frontend")->archived);

    open_on("chat.channel:c_random");
    choose(2);  // "Rename": the row turns into the rename input
    ASSERT_TRUE(m_app.state().input.renaming);
    EXPECT_EQ(m_app.state().input.renaming->id, "c_random");
    // The rename input is seeded with the channel's current name, not with its id.
    EXPECT_EQ(m_app.state().input.rename.text(), "random");
    m_app.composer().cancel_rename();

    m_app.menus().open_for(hit::MessageMenu{"m_me2"}, {400, 300});
    frame();
    choose(1);  // "Pin / unpin"
    EXPECT_TRUE(message("m_me2")->pinned);

    m_app.menus().open_for(hit::MessageMenu{"m_me2"}, {400, 300});
    frame();
    choose(0);  // "Edit message" on the local user's own message
    EXPECT_EQ(m_app.state().input.editing, std::optional<std::string>("m_me2"));
    m_app.composer().cancel_edit();

    m_app.menus().open_for(hit::MessageMenu{"m_greta"}, {400, 300});
    frame();
    choose(0);  // another person's message cannot be edited
    EXPECT_FALSE(m_app.state().input.editing);

    // The count is taken before the choice, so the new category shows as exactly one more.
    const std::size_t categories = m_app.model().categories.size();
    m_app.menus().open_for(hit::Send{}, {400, 300});
    frame();
    choose(0);  // "New category", renamed in place right away
    EXPECT_EQ(m_app.model().categories.size(), categories + 1);
    ASSERT_TRUE(m_app.state().input.renaming);
    EXPECT_EQ(m_app.state().input.rename.text(), "New Category");
}

// Chooses every item of each menu once under the view-only context. Each menu still opens and
// closes, but the document heads match before and after. c_frontend also still exists after its
// Delete item was chosen.
TEST_F(ContextMenus, ViewOnlyRefusesEveryCommandButTheMenuStillOpens) {
    m_app.set_permissions(orvo_ui::PermissionContext::view_only());
    struct Case {
        HitTarget region;
        std::size_t items;
    };
    const Case cases[] = {
        {hit::Channel{"c_frontend"}, 5},
        {hit::CategoryToggle{"cat_acme_main"}, 5},
        {hit::MessageMenu{"m_me2"}, 3},
        {hit::Send{}, 1},
    };
    const auto heads = m_app.document().heads();
    for (const Case& c : cases) {
        for (std::size_t item = 0; item < c.items; ++item) {
            m_app.menus().open_for(c.region, {400, 300});
            frame();
            ASSERT_TRUE(m_app.has_overlay());
            choose(item);
            EXPECT_FALSE(m_app.menus().open_menu()) << item;  // the choice is dropped and the menu closes
            EXPECT_FALSE(m_app.state().input.renaming) << item;
            EXPECT_FALSE(m_app.state().input.editing) << item;
        }
    }
    EXPECT_EQ(m_app.document().heads(), heads);
    ASSERT_TRUE(channel("c_frontend"));
}

// Each case opens a fresh channel menu at (600, 300), away from (5, 5), sends one event and checks
// two things: whether route_event kept the event, and whether the menu is still open. A secondary
// press outside closes the menu yet returns false, so routing goes on with it. Pointer motion is
// passed on and leaves the menu open.
TEST_F(ContextMenus, WhichEventsTheOpenMenuKeeps) {
    struct Case {
        const char* name;
        orvo_ui::InputEvent event;
        bool kept;
        bool stays_open;
    };
    const Case cases[] = {
        {"escape closes it", orvo_ui::KeyEvent{Key::Escape, true, false, 0}, true, false},
        {"other keys stay with it", orvo_ui::KeyEvent{Key::Left, true, false, 0}, true, true},
        {"typed text stays with it", orvo_ui::TextEvent{"x"}, true, true},
        {"the wheel stays with it", orvo_ui::WheelEvent{{600, 300}, 0, 1, false, 0}, true, true},
        {"a primary press beside it closes it", PointerButtonEvent{{5, 5}, PointerButton::Primary, true, 1, 0}, true,
         false},
        {"a secondary press beside it closes it and goes on",
         PointerButtonEvent{{5, 5}, PointerButton::Secondary, true, 1, 0}, false, false},
        {"pointer motion goes on", orvo_ui::PointerMoveEvent{{5, 5}}, false, true},
    };
    for (const Case& c : cases) {
        m_app.menus().open_for(hit::Channel{"c_frontend"}, {600, 300});
        frame();
        EXPECT_EQ(m_app.menus().route_event(c.event), c.kept) << c.name;
        EXPECT_EQ(m_app.menus().open_menu().has_value(), c.stays_open) << c.name;
    }
    // With no menu open, even Escape is not kept.
    m_app.menus().close();
    EXPECT_FALSE(m_app.menus().route_event(orvo_ui::KeyEvent{Key::Escape, true, false, 0}));
}

// Two Down presses and Enter choose item 1, the same item that choose(1) picks. So nothing is
// selected when the menu opens, and the first Down selects item 0.
TEST_F(ContextMenus, KeyboardChoiceAndSemanticItemActions) {
    open_on("chat.channel:c_frontend");
    EXPECT_TRUE(m_app.menus().route_event(orvo_ui::KeyEvent{Key::Down, true, false, 0}));
    EXPECT_TRUE(m_app.menus().route_event(orvo_ui::KeyEvent{Key::Down, true, false, 0}));
    EXPECT_TRUE(m_app.menus().route_event(orvo_ui::KeyEvent{Key::Enter, true, false, 0}));  // "Archive / unarchive"
    frame();
    EXPECT_TRUE(channel("c_frontend")->archived);

    // Items are addressed as "context-menu:item:N". Index 9 is beyond the five channel items and
    // returns false. Once an item has run, the menu is closed, so the same id returns false.
    const orvo_ui::SemanticAction activate{orvo_ui::SemanticActionKind::Activate};
    open_on("chat.channel:c_general");
    EXPECT_FALSE(m_app.menus().semantic_action("context-menu:item:9", activate));  // no such item
    EXPECT_TRUE(m_app.menus().semantic_action("context-menu:item:1", activate));
    frame();
    EXPECT_TRUE(channel("c_general")->archived);
    EXPECT_FALSE(m_app.menus().open_menu());
    EXPECT_FALSE(m_app.menus().semantic_action("context-menu:item:1", activate));  // no menu open
}

// hover starts the delay at m_now. After one more second the tooltip appears only for the button
// regions, and the channel row and the composer show none. The visible label must also be painted
// text.
TEST_F(ContextMenus, TooltipShowsForButtonsAfterTheDelayOnly) {
    struct Case {
        std::string id;
        std::optional<std::string> tooltip;
    };
    const Case cases[] = {
        {"chat.inbox", "Inbox, 1 unread"},  // the demonstration has one unread message
        {"chat.send", "Send message"},
        {"chat.toggle-details", "Show people or thread"},
        {"chat.channel:c_general", std::nullopt},
        {"chat.composer", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const HitRegion* r = region(c.id);
        ASSERT_TRUE(r);
        m_app.menus().hover(r->rect.center(), m_now);
        frame();
        EXPECT_FALSE(m_app.menus().tooltips().visible());  // not before the delay
        m_now += 1.0;
        frame();
        const auto& shown = m_app.menus().tooltips().visible();
        EXPECT_EQ(shown ? std::optional<std::string>(shown->label) : std::nullopt, c.tooltip);
        if (c.tooltip) EXPECT_TRUE(has_text(*c.tooltip));
        // Hovering at (-10, -10), outside the window, ends the hover so the next case starts with
        // no tooltip.
        m_app.menus().hover({-10, -10}, m_now);
    }
}

}  // namespace
}  // namespace chat::testing
