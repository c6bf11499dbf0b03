/*
 * Keeps the local user's call state and turns each change into ChatActions through the publish
 * hook, while telling the MediaService which audio to send and which participants to connect. The
 * media service is a loopback until set_media_service replaces it. User actions pass allowed()
 * first, update LocalCall, publish the call state while in a call, and then call changed().
 */
#include "call/call_control.h"

#include "doc/read_model.h"

namespace chat {

CallControl::CallControl(Hooks hooks) : m_hooks(std::move(hooks)), m_media(MediaService::create_loopback()) {}

CallControl::~CallControl() = default;

void CallControl::set_media_service(std::unique_ptr<MediaService> media) { m_media = std::move(media); }

// Publishes nothing outside a call, so toggles made then are only sent by the next join.
void CallControl::publish_state() {
    const LocalCall& call = m_state.local;
    if (!call.in_call) return;
    m_hooks.publish(
        ChatAction{ChatAction::SetCallState{call.channel, m_user, !call.muted, call.muted, call.deafened, call.audio_only}});
}

void CallControl::join(const std::string& channel_id, const automerge::Document& doc) {
    if (!allowed()) return;
    LocalCall& call = m_state.local;
    // Switching channels leaves the old one first, so the user is never announced in two calls.
    if (call.in_call && call.channel != channel_id) m_hooks.publish(ChatAction{ChatAction::LeaveCall{call.channel, m_user}});
    call.in_call = true;
    call.channel = channel_id;
    // Overlay, deafen and sharing start fresh on each join; muted and audio_only carry over.
    call.overlay = CallOverlayState{};
    call.deafened = false;
    call.sharing = false;
    if (m_hooks.before_join) m_hooks.before_join();
    m_hooks.publish(ChatAction{ChatAction::JoinCall{channel_id, m_user}});
    // The ticket is published only when the media service has one.
    if (m_media && !m_media->local_ticket().empty())
        m_hooks.publish(ChatAction{ChatAction::SetCallTicket{channel_id, m_user, m_media->local_ticket()}});
    publish_state();
    if (m_media) m_media->enable_kind(MediaKind::audio);
    connect_participants(doc);
    changed();
}

void CallControl::leave() {
    LocalCall& call = m_state.local;
    if (!call.in_call) return;
    m_hooks.publish(ChatAction{ChatAction::LeaveCall{call.channel, m_user}});
    // Leaving keeps muted and deafened as they were, so the next join publishes them unchanged.
    if (m_media) m_media->disable_kind(MediaKind::audio);
    call.in_call = false;
    call.overlay = CallOverlayState{};
    call.sharing = false;
    changed();
}

void CallControl::toggle_mute() {
    if (!allowed()) return;
    LocalCall& call = m_state.local;
    call.muted = !call.muted;
    // Unmuting also undeafens, so a deafened user is never heard.
    if (!call.muted) call.deafened = false;
    publish_state();
    changed();
}

void CallControl::toggle_deafen() {
    if (!allowed()) return;
    LocalCall& call = m_state.local;
    call.deafened = !call.deafened;
    // Deafening also mutes; turning deafen off leaves the mute on.
    if (call.deafened) call.muted = true;
    publish_state();
    changed();
}

void CallControl::toggle_audio_only() {
    if (!allowed()) return;
    m_state.local.audio_only = !m_state.local.audio_only;
    publish_state();
    changed();
}

void CallControl::toggle_expanded() {
    m_state.local.overlay.expanded = !m_state.local.overlay.expanded;
    changed();
}

void CallControl::toggle_participants() {
    m_state.local.overlay.participants_open = !m_state.local.overlay.participants_open;
    changed();
}

// True only when it actually collapsed an expanded overlay in a call.
bool CallControl::collapse() {
    if (!m_state.local.in_call || !m_state.local.overlay.expanded) return false;
    m_state.local.overlay.expanded = false;
    changed();
    return true;
}

// Clears all state without publishing or calling changed().
void CallControl::reset() { m_state = CallState{}; }

void CallControl::publish_stopped_share() {
    if (!m_state.screen_share_announcement_pending) return;
    // The pending flag is cleared even outside a call, so a stale announcement is never sent on a
    // later join.
    m_state.screen_share_announcement_pending = false;
    const LocalCall& call = m_state.local;
    if (call.in_call) m_hooks.publish(ChatAction{ChatAction::SetScreenShare{call.channel, m_user, call.sharing}});
    changed();
}

void CallControl::connect_participants(const automerge::Document& doc) {
    const LocalCall& call = m_state.local;
    if (!call.in_call || !m_media) return;
    std::vector<AllowedPeer> allowed;
    for (const VoiceParticipant& participant : voice_participants(doc, call.channel)) {
        // Skips the local user and participants without a ticket. A ticket with no endpoint id is
        // still connected and subscribed, but stays off the allowed list.
        if (participant.person_id == m_user || !participant.ticket) continue;
        if (std::string endpoint = media_ticket_endpoint_id(*participant.ticket); !endpoint.empty())
            allowed.push_back(AllowedPeer{std::move(endpoint), participant.person_id});
        m_media->connect(*participant.ticket);
        m_media->subscribe(participant.person_id, MediaKind::audio);
    }
    // Replaces the allowed list as a whole with the current participants.
    m_media->set_allowed_peers(std::move(allowed));
}

void CallControl::media_step(const automerge::Document& doc) {
    if (m_state.local.in_call) {
        // Runs every media step while in a call, so newly joined participants get connected and
        // subscribed.
        connect_participants(doc);
        return;
    }
    m_state.notice.reset();
}

}  // namespace chat
