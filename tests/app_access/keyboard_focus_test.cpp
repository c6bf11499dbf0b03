// Keyboard focus over the region nodes: the focus key wraps in both directions, lands the text
// inputs' keyboard on the composers, and the activate key or a typed space runs the focused
// node's click effect — except in the four text fields, where the user is typing.

#include <optional>

#include "app/focus_traversal.h"
#include "app_fixture.h"

namespace chat::testing {
namespace {

using orvo_ui::Key;
using orvo_ui::Rect;

struct WrapCase {
    const char* name;
    std::optional<std::size_t> from;
    std::size_t count;
    bool reverse;
    std::optional<std::size_t> to;
};

class FocusWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(FocusWrap, NextFocus) {
    const WrapCase& c = GetParam();
    EXPECT_EQ(next_focus(c.from, c.count, c.reverse), c.to);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FocusWrap,
    ::testing::Values(WrapCase{"ForwardFromNoneIsFirst", std::nullopt, 4, false, 0},
                      WrapCase{"ReverseFromNoneIsLast", std::nullopt, 4, true, 3},
                      WrapCase{"ForwardSteps", 1, 4, false, 2},
                      WrapCase{"ReverseSteps", 2, 4, true, 1},
                      WrapCase{"ForwardFromLastWrapsToFirst", 3, 4, false, 0},
                      WrapCase{"ReverseFromFirstWrapsToLast", 0, 4, true, 3},
                      WrapCase{"SingleNodeStays", 0, 1, false, 0},
                      WrapCase{"NoNodesNoFocus", 2, 0, false, std::nullopt},
                      WrapCase{"NoNodesNoFocusReverse", std::nullopt, 0, true, std::nullopt},
                      WrapCase{"StaleForwardRestartsAtFirst", 9, 4, false, 0},
                      WrapCase{"StaleReverseRestartsAtLast", 9, 4, true, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// In the table below: the focus was on an element that the latest paint no longer has.
constexpr std::size_t kStaleFocus = 99;

class KeyboardFocusTest : public AppFixture {
protected:
    // Nodes: 0 inbox, 1 composer, 2 thread composer, 3 send (the message body has none).
    void paint_regions() {
        HitRegions regions;
        regions.push(Rect{0, 0, 40, 40}, hit::Inbox{});
        regions.push(Rect{300, 100, 600, 60}, hit::MessageMenu{"m_any"});
        regions.push(Rect{300, 700, 500, 60}, hit::FocusMain{});
        regions.push(Rect{900, 700, 300, 60}, hit::FocusThread{});
        regions.push(Rect{820, 700, 40, 40}, hit::Send{});
        m_app->replace_hit_regions(std::move(regions));
    }
    // Focus on a node of a paint that the next paint (the one above) no longer has.
    void leave_stale_focus() {
        HitRegions more;
        more.push(Rect{0, 0, 40, 40}, hit::Inbox{});
        more.push(Rect{0, 50, 40, 40}, hit::CurrentContext{});
        more.push(Rect{300, 700, 500, 60}, hit::FocusMain{});
        more.push(Rect{900, 700, 300, 60}, hit::FocusThread{});
        more.push(Rect{820, 700, 40, 40}, hit::Send{});
        m_app->replace_hit_regions(std::move(more));
        ASSERT_TRUE(m_app->focus_accessible_node(1));  // the current context, absent below
        paint_regions();
    }
    std::optional<std::size_t> focus() { return m_app->state().overlays.focus_index; }
    std::string composer_text() { return m_app->state().input.composer.text(); }
};

TEST_F(KeyboardFocusTest, FocusKeyWalksNodesAndWrapsBothWays) {
    paint_regions();
    // The caret is in the composer (node 1): the focus leaves from there.
    press_key(Key::Tab, orvo_ui::kModShift);
    EXPECT_EQ(focus(), 0u);
    press_key(Key::Tab, orvo_ui::kModShift);
    EXPECT_EQ(focus(), 3u);  // reverse from the first: the last
    press_key(Key::Tab);
    EXPECT_EQ(focus(), 0u);  // forward from the last: the first
    press_key(Key::Tab);
    EXPECT_EQ(focus(), 1u);
}

TEST_F(KeyboardFocusTest, LandingOnAComposerGivesItTheKeyboard) {
    paint_regions();
    ASSERT_EQ(nav().open_thread, std::string(kStartThread));
    ASSERT_FALSE(nav().reply_focus);
    m_app->focus_accessible_node(1);
    press_key(Key::Tab);  // onto the thread composer
    EXPECT_TRUE(nav().reply_focus);
    EXPECT_EQ(m_app->active_input(), ActiveInput::Reply);
    EXPECT_TRUE(m_app->state().input.reply.focused());
    press_key(Key::Tab, orvo_ui::kModShift);  // back onto the channel composer
    EXPECT_FALSE(nav().reply_focus);
    EXPECT_EQ(m_app->active_input(), ActiveInput::Composer);
    EXPECT_TRUE(m_app->state().input.composer.focused());
}

TEST_F(KeyboardFocusTest, NoRegionsNoFocus) {
    paint_regions();
    ASSERT_TRUE(m_app->focus_accessible_node(0));
    m_app->replace_hit_regions({});
    press_key(Key::Tab);
    EXPECT_FALSE(focus());
}

TEST_F(KeyboardFocusTest, RenameKeepsTheFocusKey) {
    paint_regions();
    m_app->composer().start_rename(RenameTarget{RenameTarget::Kind::Channel, "c_general"});
    ASSERT_EQ(m_app->active_input(), ActiveInput::Rename);
    press_key(Key::Tab);
    EXPECT_FALSE(focus());
}

// What the activate key and a typed space do, by where the keyboard focus is.
struct ActivateCase {
    const char* name;
    std::optional<std::size_t> focus;  // node index before the key
    bool space;                        // a typed space instead of the activate key
    bool switches_to_inbox;            // the inbox node's click effect ran
    bool sends;                        // the composer's draft was sent
    const char* composer_after;
};

class ActivateKeys : public KeyboardFocusTest, public ::testing::WithParamInterface<ActivateCase> {};

TEST_P(ActivateKeys, ActivateOrType) {
    const ActivateCase& c = GetParam();
    paint_regions();
    type("hello");
    const std::size_t before = messages(nav().selected_channel).size();
    if (c.focus == kStaleFocus) leave_stale_focus();
    else if (c.focus) ASSERT_TRUE(m_app->focus_accessible_node(*c.focus));
    if (c.space) type(" ");
    else press_key(Key::Enter);
    EXPECT_EQ(nav().inbox, c.switches_to_inbox);
    EXPECT_EQ(messages(m_app->state().nav.selected_channel).size(), before + (c.sends ? 1 : 0));
    EXPECT_EQ(composer_text(), c.composer_after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ActivateKeys,
    ::testing::Values(
        ActivateCase{"EnterActivatesFocusedButton", 0, false, true, false, "hello"},
        ActivateCase{"SpaceActivatesFocusedButton", 0, true, true, false, "hello"},
        ActivateCase{"EnterOnSendButtonSends", 3, false, false, true, ""},
        ActivateCase{"EnterWithoutFocusSends", std::nullopt, false, false, true, ""},
        ActivateCase{"SpaceWithoutFocusTypes", std::nullopt, true, false, false, "hello "},
        // In a focused text field Enter and space belong to the input.
        ActivateCase{"EnterInFocusedComposerSends", 1, false, false, true, ""},
        ActivateCase{"SpaceInFocusedComposerTypes", 1, true, false, false, "hello "},
        // A focus whose element is gone is dropped; the key goes on.
        ActivateCase{"StaleFocusEnterSends", kStaleFocus, false, false, true, ""},
        ActivateCase{"StaleFocusSpaceTypes", kStaleFocus, true, false, false, "hello "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardFocusTest, TheFocusFollowsItsElementAndGoesWithIt) {
    leave_stale_focus();
    EXPECT_FALSE(focus());

    // A new message row before the send button moves the button's node, not the focus.
    paint_regions();
    ASSERT_TRUE(m_app->focus_accessible_node(3));  // the send button
    HitRegions with_row;
    with_row.push(Rect{0, 0, 40, 40}, hit::Inbox{});
    with_row.push(Rect{300, 600, 40, 20}, hit::AddReaction{"m_new", {300, 620}});
    with_row.push(Rect{300, 700, 500, 60}, hit::FocusMain{});
    with_row.push(Rect{900, 700, 300, 60}, hit::FocusThread{});
    with_row.push(Rect{820, 700, 40, 40}, hit::Send{});
    m_app->replace_hit_regions(std::move(with_row));
    EXPECT_EQ(focus(), 4u);
    EXPECT_EQ(m_app->keyboard_focus_rect(), (Rect{820, 700, 40, 40}));
}

TEST_F(KeyboardFocusTest, ClickIntoComposerTakesTheKeyboardFocus) {
    paint_regions();
    ASSERT_TRUE(m_app->focus_accessible_node(0));  // the inbox, focused by the focus key earlier
    click_at({400, 720});
    EXPECT_EQ(focus(), 1u);
    type("a b");
    EXPECT_EQ(composer_text(), "a b");
    EXPECT_FALSE(nav().inbox);
}

}  // namespace
}  // namespace chat::testing

namespace chat::testing {
namespace {

// One focus: while the focus key has put the focus on a button, no input shows a caret or takes
// keys; Escape or a click gives the keyboard back to the text input.
TEST_F(KeyboardFocusTest, AFocusedButtonTakesTheKeyboardFromTheComposer) {
    paint_regions();
    type("draft");
    ASSERT_TRUE(m_app->focus_accessible_node(3));  // the send button
    EXPECT_TRUE(m_app->keyboard_on_control());
    EXPECT_FALSE(m_app->state().input.composer.focused());
    EXPECT_EQ(m_app->keyboard_focus_rect(), (Rect{820, 700, 40, 40}));
    type("x");
    press_key(Key::Backspace);
    EXPECT_EQ(composer_text(), "draft");

    press_key(Key::Escape);
    EXPECT_FALSE(focus());
    EXPECT_TRUE(m_app->state().input.composer.focused());
    EXPECT_FALSE(m_app->keyboard_focus_rect());
    type("!");
    EXPECT_EQ(composer_text(), "draft!");

    ASSERT_TRUE(m_app->focus_accessible_node(0));  // the inbox
    click_at({500, 130});                          // the message body: no text field
    EXPECT_FALSE(focus());
    EXPECT_TRUE(m_app->state().input.composer.focused());
}

TEST_F(KeyboardFocusTest, TheFocusKeyLeavesTheComposerForTheNextControl) {
    paint_regions();
    m_app->navigation().close_thread();
    ASSERT_EQ(m_app->active_input(), ActiveInput::Composer);
    press_key(Key::Tab);
    EXPECT_EQ(focus(), 2u);  // after the composer (node 1)
    press_key(Key::Tab, orvo_ui::kModShift);
    EXPECT_EQ(focus(), 1u);
    EXPECT_TRUE(m_app->state().input.composer.focused());
}

}  // namespace
}  // namespace chat::testing
