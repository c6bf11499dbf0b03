// Input routing: region lookup, clicks, the wheel, focus regions, and the Escape and backdrop
// orders.

#include "app_fixture.h"

namespace chat::testing {
namespace {

using orvo_ui::Key;
using orvo_ui::Rect;

// Adds nothing to AppFixture; clicks run against its seeded chat state.
class RoutingTest : public AppFixture {};

// Uses HitRegions on its own, without an app.
TEST(HitRegions, LaterRegionsWinAndGapsFindNothing) {
    HitRegions regions;
    regions.push(Rect{0, 0, 100, 100}, hit::Channel{"c_a"});
    regions.push(Rect{50, 50, 100, 100}, hit::Channel{"c_b"});
    // Where two regions overlap, the one pushed later wins.
    EXPECT_EQ(regions.at({60, 60})->target, HitTarget(hit::Channel{"c_b"}));
    EXPECT_EQ(regions.at({10, 10})->target, HitTarget(hit::Channel{"c_a"}));
    // Rectangles are half-open: 50 + 100 = 150, so 149.5 is inside and 150 is not.
    EXPECT_EQ(regions.at({149.5, 149.5})->target, HitTarget(hit::Channel{"c_b"}));
    EXPECT_EQ(regions.at({150, 150}), nullptr);  // right and bottom edges are outside
    EXPECT_EQ(regions.at({-1, 5}), nullptr);
    // regions() keeps push order, so index 1 is the second region pushed.
    EXPECT_EQ(regions.regions()[1].node.rect, (Rect{50, 50, 100, 100}));
}

TEST_F(RoutingTest, ReleaseRunsTheTopmostRegionOnly) {
    HitRegions regions;
    regions.push(Rect{0, 0, 300, 300}, hit::Channel{"c_general"});
    regions.push(Rect{100, 100, 50, 50}, hit::Channel{"c_random"});
    // Replaces the regions from the last paint, so clicks resolve against these two.
    m_app->replace_hit_regions(std::move(regions));
    click_at({120, 120});
    EXPECT_EQ(nav().selected_channel, "c_random");
    click_at({10, 10});
    EXPECT_EQ(nav().selected_channel, "c_general");
    click_at({500, 500});  // over nothing
    EXPECT_EQ(nav().selected_channel, "c_general");
}

// Any click clears the reveal and the selected person, even on a target such as JumpToLatest that
// has nothing to do with them.
TEST_F(RoutingTest, EveryClickClearsTheRevealAndSelectedPerson) {
    m_app->navigation().reveal_message("ws_acme", "c_crit", "m_open", std::nullopt);
    ASSERT_TRUE(nav().scroll.to_revealed);
    m_app->click(hit::JumpToLatest{});
    EXPECT_FALSE(nav().revealed_message);
    EXPECT_FALSE(nav().scroll.to_revealed);

    m_app->navigation().show_person("u_nadia");
    m_app->click(hit::JumpToLatest{});
    EXPECT_FALSE(nav().selected_person);
}

TEST_F(RoutingTest, WheelScrollsByLinesOrPixels) {
    ASSERT_TRUE(nav().scroll.stick_to_bottom);
    send(orvo_ui::WheelEvent{{400, 400}, 0, 1, false, 0});
    // One wheel line scrolls 44 pixels, and a positive delta moves towards older messages, which
    // unsticks the list.
    EXPECT_EQ(nav().scroll.offset, 44);
    EXPECT_FALSE(nav().scroll.stick_to_bottom);
    orvo_ui::EventContext ctx = event_context();
    ctx.scale_factor = 2;
    // A pixel delta is divided by the scale factor: -30 / 2 = -15, and 44 - 15 = 29.
    m_app->input_event(orvo_ui::WheelEvent{{400, 400}, 0, -30, true, 0}, ctx);
    EXPECT_EQ(nav().scroll.offset, 29);
    m_app->click(hit::JumpToLatest{});
    // JumpToLatest resets the offset to zero and sticks the list to the bottom again.
    EXPECT_EQ(nav().scroll.offset, 0);
    EXPECT_TRUE(nav().scroll.stick_to_bottom);
    // Towards newer messages keeps the list stuck.
    send(orvo_ui::WheelEvent{{400, 400}, 0, -2, false, 0});
    EXPECT_TRUE(nav().scroll.stick_to_bottom);
}

TEST_F(RoutingTest, ClickOnTheComposerFocusesItAndPlacesTheCaret) {
    // Reply focus comes first, so the test can show the click moving focus from the reply field to
    // the main composer.
    m_app->navigation().focus_reply();
    ASSERT_EQ(m_app->active_input(), ActiveInput::Reply);
    orvo_ui::TextInput& composer = m_app->composer().field(ActiveInput::Composer);
    composer.set_text("hello world");
    const Rect area{300, 700, 600, 40};
    // Gives the composer its area, so the release position can be turned into a caret position.
    composer.apply_layout_external(area);
    HitRegions regions;
    regions.push(area, hit::FocusMain{});
    m_app->replace_hit_regions(std::move(regions));

    // One pixel inside the text padding is before the first character, so the caret lands at 0.
    click_at({area.x + orvo_ui::TextInput::kPaddingX + 1, area.y + 20});
    EXPECT_EQ(m_app->active_input(), ActiveInput::Composer);
    EXPECT_FALSE(nav().reply_focus);
    EXPECT_TRUE(composer.focused());
    EXPECT_EQ(composer.cursor_pos(), 0u);  // moved from the end to where the pointer was released
}

TEST_F(RoutingTest, EscapeClosesOneThingAtATimeInOrder) {
    // Opening the tray closes the picker and the popover, so they are opened after it.
    m_app->click(hit::Attach{});
    m_app->click(hit::AddReaction{"m_open", {5, 5}});
    m_app->composer().show_edit_history("m_greta", {10, 10});
    m_app->join_call("c_huddle");
    m_app->call().toggle_expanded();
    ASSERT_TRUE(m_app->attachments().picker_open());
    ASSERT_TRUE(m_app->state().input.emoji.open);
    ASSERT_TRUE(nav().open_thread);

    struct Step {
        const char* closes;
        std::function<bool()> still_open;
    };
    // Listed in the order Escape must close them. Each check also covers the other flags that
    // Escape clears with that item.
    const std::vector<Step> steps = {
        {"tray", [&] { return m_app->attachments().picker_open(); }},
        {"emoji picker", [&] { return m_app->state().input.emoji.open || m_app->state().input.emoji.target; }},
        {"edit history", [&] { return m_app->state().input.edit_history.has_value(); }},
        {"expanded call", [&] { return m_app->call().local().overlay.expanded; }},
        {"thread", [&] { return nav().open_thread.has_value() || nav().reply_focus; }},
    };
    // After Escape number i + 1, steps 0 through i are closed and every later step is still open.
    for (size_t i = 0; i < steps.size(); ++i) {
        press_key(Key::Escape);
        for (size_t j = 0; j < steps.size(); ++j)
            EXPECT_EQ(steps[j].still_open(), j > i) << "after Escape " << i + 1 << ": " << steps[j].closes;
    }
    press_key(Key::Escape);  // nothing left: no change
    // With nothing left to close, Escape does not change the selection.
    EXPECT_EQ(nav().selected_channel, "c_crit");
}

TEST_F(RoutingTest, BackdropClosesOnlyTheTopmostOverlay) {
    layout(700);  // narrow and compact
    m_app->click(hit::ToggleLeftFlap{});
    m_app->click(hit::ToggleRightFlap{});
    m_app->open_attachment_tray();
    m_app->composer().open_emoji_picker(std::nullopt);
    m_app->composer().show_edit_history("m_greta", {10, 10});

    const auto& s = m_app->state();
    // Dismiss closes one overlay per click, in this order: tray, emoji picker, edit history, left
    // flap, right flap.
    m_app->click(hit::Dismiss{});
    EXPECT_FALSE(m_app->attachments().picker_open());
    EXPECT_TRUE(s.input.emoji.open);
    m_app->click(hit::Dismiss{});
    EXPECT_FALSE(s.input.emoji.open);
    EXPECT_TRUE(s.input.edit_history);
    m_app->click(hit::Dismiss{});
    EXPECT_FALSE(s.input.edit_history);
    // The left flap is still open, so the third Dismiss closed only the edit history.
    EXPECT_EQ(s.overlays.left_flap.override_state(), FlapOverride::Open);
    m_app->click(hit::Dismiss{});
    EXPECT_EQ(s.overlays.left_flap.override_state(), FlapOverride::Closed);
    EXPECT_EQ(s.overlays.right_flap.override_state(), FlapOverride::Open);
    m_app->click(hit::Dismiss{});
    EXPECT_EQ(s.overlays.right_flap.override_state(), FlapOverride::Closed);
}

// Escape while editing cancels the edit but leaves the emoji picker open.
TEST_F(RoutingTest, EscapeInTheEditorOrRenameCancelsOnlyThat) {
    m_app->click(hit::ComposerEmoji{});
    m_app->composer().start_edit("m_me2");
    press_key(Key::Escape);
    EXPECT_FALSE(m_app->state().input.editing);
    EXPECT_TRUE(m_app->state().input.emoji.open);
}

// Clicking the summary of the open thread again closes it and drops reply focus.
TEST_F(RoutingTest, ThreadSummaryOpensAndClosesTheThread) {
    m_app->click(hit::CloseThread{});
    EXPECT_FALSE(nav().open_thread);
    m_app->click(hit::OpenThread{"m_concept"});
    EXPECT_EQ(nav().open_thread, "m_concept");
    EXPECT_TRUE(nav().reply_focus);
    EXPECT_EQ(m_app->state().overlays.right_flap.override_state(), FlapOverride::Open);
    m_app->click(hit::OpenThread{"m_concept"});
    EXPECT_FALSE(nav().open_thread);
    EXPECT_FALSE(nav().reply_focus);
}

TEST_F(RoutingTest, RailButtonsMoveBetweenInboxAndWorkspace) {
    m_app->click(hit::Inbox{});
    EXPECT_TRUE(nav().inbox);
    EXPECT_FALSE(nav().open_thread);
    m_app->click(hit::CurrentContext{});
    EXPECT_FALSE(nav().inbox);
    EXPECT_EQ(nav().selected_channel, "c_crit");  // same workspace: the channel stays

    ASSERT_EQ(operate(ChatOperation{ChatOperation::OpenChannel{"ws_orvo", "c_kernel"}}).kind,
              orvo_ui::OperationOutcome::Kind::Handled);
    m_app->click(hit::Inbox{});
    m_app->click(hit::CurrentContext{});
    // After switching workspaces, CurrentContext returns to ws_acme with no channel, rather than
    // restoring c_crit.
    EXPECT_EQ(nav().selected_workspace, "ws_acme");
    EXPECT_EQ(nav().selected_channel, "");
}

// The call toolbar's buttons: each changes its own flag of the local call and no other.
TEST_F(RoutingTest, CallToolbarButtonsChangeTheirOwnFlag) {
    // The defaults describe a call just joined. Each case lists only the fields its button
    // changes, so the others keep these defaults.
    struct Flags {
        bool in_call = true;
        bool muted = false;
        bool deafened = false;
        bool audio_only = false;
        bool sharing = false;
        bool expanded = false;
        bool participants_open = false;
        bool operator==(const Flags&) const = default;
    };
    const auto flags_of = [](const LocalCall& call) {
        return Flags{call.in_call,  call.muted,           call.deafened,
                     call.audio_only, call.sharing, call.overlay.expanded, call.overlay.participants_open};
    };
    struct Case {
        const char* name;
        HitTarget target;
        Flags after;
    };
    const Case cases[] = {
        {"mute", hit::CallMute{}, {.muted = true}},
        {"deafen mutes too", hit::CallDeafen{}, {.muted = true, .deafened = true}},
        {"audio only", hit::CallAudioOnly{}, {.audio_only = true}},
        {"share screen does nothing from the toolbar", hit::CallShareScreen{}, {}},
        {"expand", hit::CallExpand{}, {.expanded = true}},
        {"participants", hit::CallParticipantsToggle{}, {.participants_open = true}},
        {"drag handle", hit::CallDragHandle{}, {}},
        {"leave", hit::CallLeave{}, {.in_call = false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets and rejoins before every case, so each button is tested from the default Flags
        // alone.
        m_app->call().reset();
        m_app->join_call("c_huddle");
        ASSERT_TRUE(flags_of(m_app->call().local()) == Flags{});
        m_app->click(c.target);
        EXPECT_TRUE(flags_of(m_app->call().local()) == c.after);
    }
}

}  // namespace
}  // namespace chat::testing
