// ChatApp: joining and leaving calls and the local call flags. Every change is published into
// the document as chat actions, in a fixed order, so peers see the same call.

#include "app/chat_app.h"
#include "call/media_service.h"
#include "doc/read_model.h"

namespace chat {
namespace {

// Joining and the three toggles check this; leave_call does not, so leaving needs no permission.
bool may_call(const orvo_ui::PermissionContext& permissions) { return permissions.check(orvo_ui::Permission::Call); }

}  // namespace

// Nothing is published outside a call; each publish carries the whole flag set, with the third
// field derived as the opposite of muted.
void ChatApp::publish_call_state() {
    const LocalCall& call = m_state.call.local;
    if (!call.in_call) return;
    dispatch(ChatAction{ChatAction::SetCallState{call.channel, m_me.user_id, !call.muted, call.muted, call.deafened,
                                                 call.audio_only}});
}

void ChatApp::join_call(const std::string& channel_id) {
    if (!may_call(m_permissions)) return;
    const std::string me = m_me.user_id;
    LocalCall& call = m_state.call.local;
    // When switching channels the old call is left first, so the document does not keep the user
    // in both.
    if (call.in_call && call.channel != channel_id)
        dispatch(ChatAction{ChatAction::LeaveCall{call.channel, me}});
    call.in_call = true;
    call.channel = channel_id;
    // Overlay, deafen and sharing reset on every join, while muted and audio_only carry over from
    // before.
    call.overlay = CallOverlayState{};
    call.deafened = false;
    call.sharing = false;
    // Must run before the ticket is read below, since it is what creates the media service.
    start_live_services();  // the peer endpoint's ticket, when joining before it started by itself
    dispatch(ChatAction{ChatAction::JoinCall{channel_id, me}});
    // The ticket is published only when the media service exists and has a non-empty one.
    if (m_media && !m_media->local_ticket().empty())
        dispatch(ChatAction{ChatAction::SetCallTicket{channel_id, me, m_media->local_ticket()}});
    // Comes after JoinCall so the flags refer to the call just joined.
    publish_call_state();
    if (m_media) m_media->enable_kind(MediaKind::audio);
    // Connects at once to the participants already in the call rather than waiting for the next
    // media_step.
    peer_sync();
    m_state.flags.one_shot = true;
}

void ChatApp::leave_call() {
    LocalCall& call = m_state.call.local;
    if (!call.in_call) return;
    // Dispatched while call.channel still names the channel being left; muted, deafened and
    // audio_only are kept for the next join.
    dispatch(ChatAction{ChatAction::LeaveCall{call.channel, m_me.user_id}});
    if (m_media) m_media->disable_kind(MediaKind::audio);
    call.in_call = false;
    call.overlay = CallOverlayState{};
    call.sharing = false;
    m_state.flags.one_shot = true;
}

void ChatApp::toggle_mute() {
    if (!may_call(m_permissions)) return;
    LocalCall& call = m_state.call.local;
    call.muted = !call.muted;
    // Unmuting also undeafens and deafening (below) also mutes, keeping the rule that deafened
    // implies muted.
    if (!call.muted) call.deafened = false;
    publish_call_state();
    m_state.flags.one_shot = true;
}

void ChatApp::toggle_deafen() {
    if (!may_call(m_permissions)) return;
    LocalCall& call = m_state.call.local;
    call.deafened = !call.deafened;
    if (call.deafened) call.muted = true;
    publish_call_state();
    m_state.flags.one_shot = true;
}

void ChatApp::toggle_audio_only() {
    if (!may_call(m_permissions)) return;
    LocalCall& call = m_state.call.local;
    call.audio_only = !call.audio_only;
    publish_call_state();
    m_state.flags.one_shot = true;
}

void ChatApp::peer_sync() {
    const LocalCall& call = m_state.call.local;
    if (!call.in_call || !m_media) return;
    std::vector<AllowedPeer> allowed;
    for (const VoiceParticipant& participant : voice_participants(*m_doc, call.channel)) {
        // The local user and participants without a ticket are skipped; a ticket whose endpoint id
        // is empty is still connected and subscribed, but not added to the allowed list.
        if (participant.person_id == m_me.user_id || !participant.ticket) continue;
        if (std::string endpoint = media_ticket_endpoint_id(*participant.ticket); !endpoint.empty())
            allowed.push_back(AllowedPeer{std::move(endpoint), participant.person_id});
        m_media->connect(*participant.ticket);
        m_media->subscribe(participant.person_id, MediaKind::audio);
    }
    // The allowed list is replaced as a whole on every sync.
    m_media->set_allowed_peers(std::move(allowed));
}

// Runs each frame: while in a call it resyncs peers, otherwise it clears the call notice.
void ChatApp::media_step() {
    if (m_state.call.local.in_call) {
        peer_sync();
        return;
    }
    m_state.call.notice.reset();
}

}  // namespace chat
