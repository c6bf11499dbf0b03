// ChatApp: the attachment tray, the Escape and backdrop orders, and marking a conversation read.

#include <algorithm>

#include "app/chat_app.h"
#include "doc/read_model.h"

namespace chat {

// Closes the composer's emoji picker and edit history first, so only one of these popups is open;
// the picker is given the Attach permission check.
void ChatApp::open_attachment_tray() {
    m_composer.close_emoji_picker();
    m_composer.close_edit_history();
    m_attachments.open_picker(m_permissions.check(orvo_ui::Permission::Attach));
    request_repaint();
}

// Does nothing without a selected channel or when `path` is not among the listed files; the import
// also gets the listed file's identity.
void ChatApp::pick_attachment(const std::string& path) {
    const std::string& channel = m_nav.state().selected_channel;
    if (channel.empty()) return;
    const auto& listed = m_attachments.files();
    auto picked = std::find_if(listed.begin(), listed.end(), [&](const CandidateFile& f) { return f.path == path; });
    if (picked == listed.end()) return;
    m_attachments.start_import(m_permissions.check(orvo_ui::Permission::Attach), channel, m_me.user_id, path,
                               picked->identity);
    request_repaint();
}

// Returns true when it closed something: the attachment picker first, else whatever the composer's
// close_popup reports.
bool ChatApp::close_popup() {
    if (m_attachments.picker_open()) {
        m_attachments.close_picker();
        request_repaint();
        return true;
    }
    return m_composer.close_popup();
}

// Each press undoes one layer: a popup, else the call's collapse, else an open thread, after which
// the composer's focus is synced.
void ChatApp::escape() {
    request_repaint();
    if (close_popup()) return;
    if (m_call.collapse()) return;
    if (m_nav.state().open_thread) {
        m_nav.close_thread();
        m_composer.sync_focus();
    }
}

// A backdrop click closes a popup, else the narrow layout's left flap, else the compact layout's
// right flap, but a flap only when its override is Open.
void ChatApp::dismiss() {
    request_repaint();
    if (close_popup()) return;
    if (m_layout.narrow && m_overlays.left_flap.override_state() == FlapOverride::Open) {
        m_overlays.left_flap.set_override(FlapOverride::Closed);
        return;
    }
    if (m_layout.compact && m_overlays.right_flap.override_state() == FlapOverride::Open)
        m_overlays.right_flap.set_override(FlapOverride::Closed);
}

void ChatApp::mark_read_if_at_bottom() {
    const Navigation& nav = m_nav.state();
    // Marks read only while a channel, not the inbox, is shown and the list sticks to the bottom.
    if (nav.inbox || !nav.scroll.stick_to_bottom) return;
    const Channel* channel = selected_channel();
    // The cached unread count is top-level count minus read count (never below 0), so the
    // document is only read when there is something to mark.
    if (!channel || channel->kind != ChannelKind::Text || channel->unread == 0) return;
    const std::uint64_t total = top_level_count(*m_doc, channel->id);
    // Dispatches nothing when the stored read count already reaches the top-level count, for
    // example 12 of 12.
    if (static_cast<std::int64_t>(total) <= read_count(*m_doc, channel->id, m_me.user_id)) return;
    dispatch(ChatAction{ChatAction::MarkRead{channel->id, m_me.user_id, static_cast<std::int64_t>(total)}});
}

}  // namespace chat
