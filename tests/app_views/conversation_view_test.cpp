// The conversation view painted from a demonstration application (no window): the scroll
// rules of the message list, the view-only composer and the empty conversation.
#include <gtest/gtest.h>

#include <optional>

#include <orvo_ui/permission_context.h>
#include <orvo_ui/scene.h>
#include <orvo_ui/text_renderer.h>
#include <orvo_ui/theme.h>

#include "app/chat_app.h"

namespace chat {
namespace {

// Drives a ChatApp with no window: update runs one frame at 1280×800, and paint draws into
// m_scene, which leaves the hit regions in the application's state for the helpers below to query.
class ConversationView : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts with no thread open, and an update runs so that the state reflects this
        // before anything is painted.
        m_app.navigation().close_thread();
        update();
    }

    void update() {
        orvo_ui::FrameContext frame;
        frame.window_size = {1280, 800};
        m_app.update(frame);
    }

    // Paints one frame; the regions end up in the application.
    void paint() {
        m_scene.clear();
        // The size given here matches the window size that update uses, so layout and painting
        // agree.
        orvo_ui::PaintContext ctx{m_scene, m_text, m_theme, 0, {1280, 800}, 1.0};
        m_app.paint(ctx);
    }

    const HitRegions& regions() const { return m_app.state().overlays.regions; }

    bool has_region(const HitTarget& target) const {
        for (const HitRegion& region : regions().regions())
            if (region.target == target) return true;
        return false;
    }

    // Finds a message's painted row through its menu hit region; it is empty when the row was not
    // painted.
    std::optional<orvo_ui::Rect> row_of(const std::string& msg) const {
        for (const HitRegion& region : regions().regions())
            if (region.target == HitTarget{hit::MessageMenu{msg}}) return region.rect;
        return std::nullopt;
    }

    ChatApp m_app;
    orvo_ui::Theme m_theme = orvo_ui::Theme::dark();
    orvo_ui::TextRenderer m_text{m_theme.font_family, 1.0};
    orvo_ui::Scene m_scene;
};

TEST_F(ConversationView, StuckToTheBottomWithinHalfAPixel) {
    struct Case {
        double offset;
        bool stuck;
    };
    // Offsets of 0.5 or less count as being at the bottom. Paint recomputes stick_to_bottom from
    // the offset, and the jump-to-latest button appears exactly when the list is not stuck.
    for (const Case& c : {Case{0.4, true}, Case{0.5, true}, Case{0.6, false}, Case{120, false}}) {
        ListScroll& scroll = m_app.navigation().scroll();
        scroll.offset = c.offset;
        scroll.stick_to_bottom = false;
        scroll.previous_content_height = 0;
        paint();
        EXPECT_EQ(m_app.state().nav.scroll.stick_to_bottom, c.stuck) << c.offset;
        EXPECT_EQ(has_region(hit::JumpToLatest{}), !c.stuck) << c.offset;
    }
}

TEST_F(ConversationView, OffsetIsClampedToTheScrollableRange) {
    ListScroll& scroll = m_app.navigation().scroll();
    // The offset is measured up from the bottom. A negative value clamps to 0, and 1e9 clamps to
    // the top of the scrollable range, where the first message m_open shows.
    scroll.offset = -50;
    paint();
    EXPECT_EQ(m_app.state().nav.scroll.offset, 0);
    scroll.offset = 1e9;
    // Sticking is cleared, because otherwise paint could pull the list back to the bottom before
    // the clamp is checked.
    scroll.stick_to_bottom = false;
    paint();
    double top = m_app.state().nav.scroll.offset;
    EXPECT_LT(top, 1e9);
    EXPECT_GT(top, 0);
    // At the top the first message shows.
    EXPECT_TRUE(row_of("m_open").has_value());
}

TEST_F(ConversationView, ScrolledUpListKeepsItsMessagesInPlaceWhenOneArrives) {
    // Scrolling up unsticks the list. For m_greta's row to stay put after a new message arrives,
    // the offset from the bottom must grow by the height of the new content.
    m_app.navigation().scroll_by(150);
    paint();
    auto before = row_of("m_greta");
    ASSERT_TRUE(before);
    ChatAction::SendMessage send;
    send.channel = "c_crit";
    send.id = "m_arrived";
    send.author = "u_nadia";
    send.ts = 1782477000;
    send.text = "A new message while you read older ones.";
    ASSERT_TRUE(m_app.dispatch(ChatAction{send}));
    update();
    paint();
    auto after = row_of("m_greta");
    ASSERT_TRUE(after);
    EXPECT_NEAR(after->y, before->y, 0.5);
    EXPECT_FALSE(m_app.state().nav.scroll.stick_to_bottom);
}

TEST_F(ConversationView, RevealScrollsToTheRowOrItsThreadRoot) {
    // A reply reveals its root's row, centred as far as the list can scroll.
    std::string reply;
    for (const Message& m : m_app.model().messages)
        if (m.parent && *m.parent == "m_concept") reply = m.id;
    ASSERT_FALSE(reply.empty());
    m_app.navigation().reveal_message("ws_acme", "c_crit", reply, std::nullopt);
    paint();
    // Paint consumes the reveal request, clearing to_revealed, and scrolls so that the root
    // message m_concept is in view.
    EXPECT_FALSE(m_app.state().nav.scroll.to_revealed);
    EXPECT_GT(m_app.state().nav.scroll.offset, 0);
    EXPECT_TRUE(row_of("m_concept").has_value());

    // A message that is no row only clears the flag.
    m_app.navigation().reveal_message("ws_acme", "c_crit", "m_not_here", std::nullopt);
    // Resetting the offset to 0 lets the check show that an unknown id did not move the list.
    m_app.navigation().scroll().offset = 0;
    paint();
    EXPECT_FALSE(m_app.state().nav.scroll.to_revealed);
    EXPECT_EQ(m_app.state().nav.scroll.offset, 0);
}

// When the composer is showing, its focus region is there; view-only access removes that region
// along with the send and attach buttons.
TEST_F(ConversationView, ViewOnlyShowsTheBannerInsteadOfTheComposer) {
    paint();
    EXPECT_TRUE(has_region(hit::FocusMain{}));
    m_app.set_permissions(orvo_ui::PermissionContext::view_only());
    paint();
    EXPECT_FALSE(has_region(hit::FocusMain{}));
    EXPECT_FALSE(has_region(hit::Send{}));
    EXPECT_FALSE(has_region(hit::Attach{}));
}

}  // namespace
}  // namespace chat
