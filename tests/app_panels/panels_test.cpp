// The inbox, the thread panel and the people panel through ChatApp: what opens and closes them,
// what they show, replying from the thread panel, and where the side panel sits in the wide and
// compact layouts.

#include <algorithm>

#include <orvo_ui/permission_context.h>

#include "painted_app.h"

namespace chat::testing {
namespace {

using orvo_ui::Key;

class Panels : public PaintedApp {
protected:
    void SetUp() override {
        PaintedApp::SetUp();
        m_app.navigation().close_thread();
        frame();
    }

    const Navigation& nav() const { return m_app.state().nav; }

    // The summary of "m_concept" is scrolled out of view at the bottom of the list: its click effect.
    void open_thread_from_summary() {
        m_app.click(hit::OpenThread{"m_concept"});
        settle();
    }

    // The people panel's "✕": the details toggle painted last (the header's people button comes first).
    const HitRegion* panel_close() const {
        const HitRegion* last = nullptr;
        for (const HitRegion& r : m_app.state().overlays.regions.regions())
            if (std::holds_alternative<hit::ToggleRightFlap>(r.target)) last = &r;
        return last;
    }

    std::size_t count_regions(const std::string& id) const {
        const auto& all = m_app.state().overlays.regions.regions();
        return std::count_if(all.begin(), all.end(), [&](const HitRegion& r) { return r.node.id == id; });
    }

    // A point on the dimmed backdrop that no panel covers, if there is one.
    std::optional<orvo_ui::Point> backdrop_point() const {
        for (double x = 2; x < m_size.width; x += 4) {
            const HitRegion* top = m_app.state().overlays.regions.at({x, 400});
            if (top && std::holds_alternative<hit::Dismiss>(top->target)) return orvo_ui::Point{x, 400};
        }
        return std::nullopt;
    }
};

TEST_F(Panels, ThreadSummaryOpensTheThreadPanel) {
    EXPECT_FALSE(region("chat.close-thread"));
    open_thread_from_summary();
    EXPECT_EQ(nav().open_thread, "m_concept");
    EXPECT_TRUE(nav().reply_focus);
    EXPECT_TRUE(region("chat.close-thread"));
    EXPECT_TRUE(region("chat.thread-composer"));
    for (const char* text : {"Thread", "#design-crit", "3 replies", "Should the chips show a mic-level ring",
                             "Perfect, that keeps the audio-only state legible."})
        EXPECT_TRUE(has_text(text)) << text;
    EXPECT_FALSE(has_text("6 people"));
}

TEST_F(Panels, ReplyFromThePanelJoinsTheThread) {
    open_thread_from_summary();
    const std::size_t before = m_app.model().messages.size();
    click("chat.thread-composer");
    send(orvo_ui::TextEvent{"Ship it"});
    send(orvo_ui::KeyEvent{Key::Enter, true, false, 0});
    send(orvo_ui::KeyEvent{Key::Enter, false, false, 0});
    frame();
    const auto& messages = m_app.model().messages;
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_EQ(messages.back().text, "Ship it");
    EXPECT_EQ(messages.back().parent, std::optional<std::string>("m_concept"));
    EXPECT_TRUE(m_app.state().input.reply.text().empty());
    EXPECT_TRUE(has_text("4 replies"));
    EXPECT_EQ(nav().open_thread, "m_concept");
}

TEST_F(Panels, ThreadWithoutRepliesCountsZeroReplies) {
    open_thread_from_summary();
    m_app.navigation().toggle_thread("m_me2");  // a message without replies
    settle();
    EXPECT_TRUE(has_text("0 replies"));
    EXPECT_TRUE(has_text("That's the one. Starting a huddle"));
}

TEST_F(Panels, ClosingTheThreadLeavesThePeoplePanelUntilToggled) {
    open_thread_from_summary();
    click("chat.close-thread");
    settle();
    EXPECT_FALSE(nav().open_thread);
    EXPECT_FALSE(nav().reply_focus);
    EXPECT_FALSE(region("chat.close-thread"));
    for (const char* text : {"People", "6 people · Acme Design", "You (you)", "Nadia Brook"})
        EXPECT_TRUE(has_text(text)) << text;

    const HitRegion* close = panel_close();
    ASSERT_TRUE(close);
    click_at(close->rect.center());
    settle();
    EXPECT_EQ(m_app.state().overlays.right_flap.value(), 0);
    EXPECT_FALSE(has_text("6 people · Acme Design"));
    EXPECT_EQ(count_regions("chat.toggle-details"), 1u);  // the header's people button only
}

TEST_F(Panels, PeoplePanelShowsWhoIsInACall) {
    m_app.click(hit::ToggleRightFlap{});
    settle();
    // The demonstration workspace has people in the "Design Huddle" call.
    EXPECT_TRUE(has_text("🔊 In voice · Design Huddle"));
}

TEST_F(Panels, OpenPersonShowsThePeoplePanelAndAClickClearsTheSelection) {
    auto outcome = m_app.perform_chat_operation(ChatOperation{ChatOperation::OpenPerson{"u_greta"}},
                                                orvo_ui::OperationType::View);
    ASSERT_EQ(outcome.kind, orvo_ui::OperationOutcome::Kind::Handled);
    settle();
    EXPECT_EQ(nav().selected_person, "u_greta");
    EXPECT_FALSE(nav().open_thread);
    EXPECT_TRUE(has_text("People"));
    EXPECT_TRUE(has_text("Greta Moss"));
    click("chat.composer");
    EXPECT_FALSE(nav().selected_person);
}

TEST_F(Panels, SidePanelBesideTheConversationWhenWideOverItWhenCompact) {
    struct Case {
        double width;
        bool over;  // lies over the conversation, with a backdrop that closes it
    };
    const Case cases[] = {{1280, false}, {1000, true}, {700, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        resize(c.width);
        settle();
        m_app.click(hit::ToggleRightFlap{});
        settle();
        const HitRegion* close = panel_close();
        const HitRegion* composer = region("chat.send");  // the composer bar's rightmost button
        ASSERT_TRUE(close && composer);
        ASSERT_TRUE(has_text("6 people · Acme Design"));
        if (!c.over) {
            EXPECT_LT(composer->rect.right(), close->rect.x);
            EXPECT_FALSE(region(HitTarget{hit::Dismiss{}}));
            EXPECT_FALSE(backdrop_point());
            m_app.click(hit::ToggleRightFlap{});
            settle();
            continue;
        }
        EXPECT_GT(composer->rect.right(), close->rect.x);  // the composer bar runs on under the panel
        std::optional<orvo_ui::Point> backdrop = backdrop_point();
        ASSERT_TRUE(backdrop);
        click_at(*backdrop);
        EXPECT_EQ(m_app.state().overlays.right_flap.override_state(), FlapOverride::Closed);
        settle();
        EXPECT_FALSE(has_text("6 people · Acme Design"));
        EXPECT_FALSE(region(HitTarget{hit::Dismiss{}}));
    }
}

TEST_F(Panels, ViewOnlyThreadPanelShowsTheBannerInsteadOfTheReplyInput) {
    m_app.set_permissions(orvo_ui::PermissionContext::view_only());
    open_thread_from_summary();
    EXPECT_TRUE(region("chat.close-thread"));
    EXPECT_FALSE(region("chat.thread-composer"));
    const auto texts = scene_texts(m_scene);
    // One banner under the conversation, one in the thread panel.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "🔒 View-only access to this workspace"), 2);
}

TEST_F(Panels, InboxListsConversationsOfEveryWorkspaceAndOpensThem) {
    click("chat.inbox");
    frame();
    ASSERT_TRUE(nav().inbox);
    EXPECT_TRUE(has_text("Conversations across Orvo workspaces"));
    const HitRegion* kernel = region("chat.channel:c_kernel");
    ASSERT_TRUE(kernel);
    EXPECT_EQ(kernel->node.label, "# kernel, from Orvo Core");
    EXPECT_TRUE(region("chat.channel:c_ideas"));
    EXPECT_FALSE(region("chat.voice-channel:c_huddle"));
    EXPECT_FALSE(region("chat.voice-channel:c_warroom"));
    click_at(kernel->rect.center());
    EXPECT_FALSE(nav().inbox);
    EXPECT_EQ(nav().selected_workspace, "ws_orvo");
    EXPECT_EQ(nav().selected_channel, "c_kernel");
    EXPECT_EQ(nav().sidebar_workspace, "ws_acme");
}

}  // namespace
}  // namespace chat::testing

namespace chat::testing {
namespace {

// A category's rename field is as high as a channel's, whose line shows whole.
TEST_F(Panels, TheRenameFieldOfACategoryIsAsHighAsAChannels) {
    std::vector<double> heights;
    for (const RenameTarget& target : {RenameTarget{RenameTarget::Kind::Channel, "c_general"},
                                       RenameTarget{RenameTarget::Kind::Category, "cat_acme_voice"}}) {
        m_app.composer().start_rename(target);
        frame();
        const HitRegion* field = region("chat.rename");
        ASSERT_TRUE(field) << target.id;
        heights.push_back(field->rect.height);
        m_app.composer().cancel_rename();
    }
    EXPECT_EQ(heights[1], heights[0]);
}

}  // namespace
}  // namespace chat::testing
