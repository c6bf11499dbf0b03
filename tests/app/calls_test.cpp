// Joining and leaving calls and the local call flags: what is published, in which order, and
// what the permission context refuses.

#include "app_fixture.h"

#include "call/media_service.h"

namespace chat::testing {
namespace {

class CallsTest : public AppFixture {
protected:
    // Returns only the labels recorded after index start, so a test can snapshot the count before
    // an action and compare just what that action published. The start is clamped to the current
    // size, so a start of 7 with only 5 labels yields an empty vector instead of an iterator past
    // the end.
    std::vector<std::string> labels_since(size_t start) {
        std::vector<std::string> all = recent_labels();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(start, all.size())),
                                        all.end());
    }
    // Looks through the voice participants stored in the document for this channel and returns the
    // local person's entry ("u_me"). Tests use its truthiness to mean "the local user is in this
    // call", so nullopt means absent.
    std::optional<VoiceParticipant> me_in(const std::string& channel) {
        for (const VoiceParticipant& p : voice_participants(doc(), channel))
            if (p.person_id == "u_me") return p;
        return std::nullopt;
    }
};

TEST_F(CallsTest, JoinPublishesJoinTicketAndStateInThatOrder) {
    // The count is taken before the click so that labels from the fixture's own setup are not part
    // of the comparison.
    const size_t start = recent_labels().size();
    m_app->click(hit::VoiceChannel{"c_huddle"});
    // The order matters: the join is published first, then the connection ticket, then the call
    // state.
    EXPECT_EQ(labels_since(start),
              (std::vector<std::string>{"Join call", "Update call connection", "Update call state"}));
    const LocalCall& call = m_app->call().local();
    EXPECT_TRUE(call.in_call);
    EXPECT_EQ(call.channel, "c_huddle");
    std::optional<VoiceParticipant> me = me_in("c_huddle");
    ASSERT_TRUE(me);
    // The ticket is the loopback media endpoint's, since no peer endpoint runs in this instance.
    EXPECT_EQ(me->ticket, "sim://local");
    EXPECT_TRUE(me->talking);
    EXPECT_FALSE(me->muted);
    // Joining enables audio only; video or screen kinds stay off.
    EXPECT_EQ(m_app->call().media()->enabled_kinds(), std::vector<MediaKind>{MediaKind::audio});
    // A voice channel never becomes the selected text channel.
    EXPECT_EQ(nav().selected_channel, "c_crit");
}

TEST_F(CallsTest, SwitchingCallsLeavesTheOldOneFirstAndLeaveCleansUp) {
    m_app->join_call("c_huddle");
    const size_t start = recent_labels().size();
    m_app->join_call("c_standup");
    // Joining a second channel while in a call publishes a leave for the old one before the join
    // for the new one.
    EXPECT_EQ(labels_since(start), (std::vector<std::string>{"Leave call", "Join call", "Update call connection",
                                                             "Update call state"}));
    EXPECT_FALSE(me_in("c_huddle"));
    EXPECT_TRUE(me_in("c_standup"));

    const size_t rejoin = recent_labels().size();
    m_app->join_call("c_standup");  // the same channel: no leave
    // This passes trivially if the rejoin publishes nothing; it only forbids a leave.
    for (const std::string& label : labels_since(rejoin)) EXPECT_NE(label, "Leave call");
    EXPECT_TRUE(me_in("c_standup"));

    // Leaving must undo every part of the join: the local flag, the participant entry in the
    // document and the enabled media kinds.
    m_app->click(hit::CallLeave{});
    EXPECT_FALSE(m_app->call().local().in_call);
    EXPECT_FALSE(me_in("c_standup"));
    EXPECT_TRUE(m_app->call().media()->enabled_kinds().empty());
    EXPECT_EQ(recent_labels().back(), "Leave call");
}

TEST_F(CallsTest, MuteAndDeafenMoveTogether) {
    m_app->join_call("c_huddle");
    struct Step {
        const char* name;
        void (CallControl::*toggle)();
        bool muted;
        bool deafened;
    };
    // The steps run in sequence on one call, so each expected pair depends on the steps before it.
    // Deafening also mutes, undeafening keeps the mute, and unmuting while deafened clears both
    // flags.
    const std::vector<Step> steps = {
        {"deafen while unmuted", &CallControl::toggle_deafen, true, true},
        {"undeafen keeps mute", &CallControl::toggle_deafen, true, false},
        {"deafen again", &CallControl::toggle_deafen, true, true},
        {"unmute while deafened clears both", &CallControl::toggle_mute, false, false},
        {"mute", &CallControl::toggle_mute, true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        (m_app->call().*step.toggle)();
        const LocalCall& call = m_app->call().local();
        EXPECT_EQ(call.muted, step.muted);
        EXPECT_EQ(call.deafened, step.deafened);
        std::optional<VoiceParticipant> me = me_in("c_huddle");
        ASSERT_TRUE(me);
        EXPECT_EQ(me->muted, step.muted);
        EXPECT_EQ(me->deafened, step.deafened);
        // The participant record shows the user as talking exactly when they are not muted.
        EXPECT_EQ(me->talking, !step.muted);
    }
    m_app->call().toggle_audio_only();
    EXPECT_TRUE(me_in("c_huddle")->audio_only);
}

TEST_F(CallsTest, MuteAndAudioOnlySurviveIntoTheNextCallButDeafenDoesNot) {
    m_app->join_call("c_huddle");
    // Deafening also sets the mute, so after the leave and rejoin muted is still true while
    // deafened was reset.
    m_app->call().toggle_deafen();
    m_app->call().toggle_audio_only();
    m_app->call().leave();
    m_app->join_call("c_standup");
    const LocalCall& call = m_app->call().local();
    EXPECT_TRUE(call.muted);
    EXPECT_FALSE(call.deafened);
    EXPECT_TRUE(call.audio_only);
    std::optional<VoiceParticipant> me = me_in("c_standup");
    ASSERT_TRUE(me);
    // Not talking follows from the carried-over mute.
    EXPECT_FALSE(me->talking);
    EXPECT_TRUE(me->muted);
}

TEST_F(CallsTest, RefusedPermissionDoesNothing) {
    m_app->join_call("c_huddle");
    m_app->set_permissions(orvo_ui::PermissionContext::view_only());
    // Unchanged document heads afterwards show that no write reached the document at all.
    const auto heads = doc().heads();
    m_app->call().toggle_mute();
    m_app->call().toggle_deafen();
    m_app->call().toggle_audio_only();
    m_app->join_call("c_standup");
    EXPECT_EQ(doc().heads(), heads);
    // The refused join leaves the user in the first call, and the refused mute leaves them
    // unmuted.
    EXPECT_EQ(m_app->call().local().channel, "c_huddle");
    EXPECT_FALSE(m_app->call().local().muted);
}

TEST_F(CallsTest, PeersWithTicketsAreSubscribedEveryFrame) {
    m_app->join_call("c_huddle");
    frame();
    // The local user's own ticket is published, yet the list is empty, so the local user is never
    // subscribed to.
    EXPECT_TRUE(m_app->call().media()->subscriptions().empty());  // nobody else has published a ticket
    m_app->dispatch(ChatAction{ChatAction::SetCallTicket{"c_huddle", "u_nadia", "sim://local"}});
    // A frame is needed after the ticket arrives, because subscriptions are rebuilt during the
    // frame and not when the action is dispatched.
    frame();
    using Sub = std::pair<std::string, MediaKind>;
    EXPECT_EQ(m_app->call().media()->subscriptions(), (std::vector<Sub>{{"u_nadia", MediaKind::audio}}));
}

TEST_F(CallsTest, CallButtonJoinsTheFirstVoiceChannelOrCreatesOne) {
    // With no call running, the button joins an existing voice channel of the current workspace;
    // here that is c_standup.
    m_app->click(hit::StartCall{});
    EXPECT_EQ(m_app->call().local().channel, "c_standup");
    m_app->click(hit::StartCall{});  // in a call: expands / collapses the overlay
    EXPECT_TRUE(m_app->call().local().overlay.expanded);
    EXPECT_EQ(m_app->call().local().channel, "c_standup");
    m_app->call().leave();

    // ws_jam is opened first because, as the checks below show, it has no voice channel, which
    // makes the button create one.
    ASSERT_EQ(operate(ChatOperation{ChatOperation::OpenChannel{"ws_jam", "c_ideas"}}).kind,
              orvo_ui::OperationOutcome::Kind::Handled);
    m_app->click(hit::StartCall{});
    const std::string channel = m_app->call().local().channel;
    bool created = false;
    // The flag is set only for the channel that was joined, so if that id is missing from the
    // list, created stays false and the test fails.
    for (const Channel& c : list_channels(doc()))
        if (c.id == channel) {
            created = c.workspace_id == "ws_jam" && c.name == "Voice" && c.kind == ChannelKind::Voice &&
                      c.category_id.empty();
        }
    EXPECT_TRUE(created);
    EXPECT_TRUE(me_in(channel));
}

}  // namespace
}  // namespace chat::testing
