// ChatApp: what the composer, the message editor, the rename input, the emoji picker and the
// attachment tray do, and the Escape and backdrop orders.

#include <algorithm>

#include "app/chat_app.h"
#include "app/mention_matching.h"
#include "doc/document_writes.h"
#include "doc/new_id.h"
#include "doc/read_model.h"

namespace chat {
namespace {

// Returns the text without leading and trailing ASCII whitespace; empty or all-whitespace input
// gives an empty string.
std::string trimmed(std::string_view text) {
    const char* space = " \t\n\r\f\v";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

// Changes are allowed only when the permission context grants Change; attachments are checked
// separately against Attach.
bool allowed(const orvo_ui::PermissionContext& permissions) { return permissions.check(orvo_ui::Permission::Change); }

}  // namespace

// Precedence runs editor, rename, thread reply (only with reply focus in an open thread), then
// composer, so an edit in progress wins over everything.
ActiveInput ChatApp::active_input() const {
    if (m_state.input.editing) return ActiveInput::Editor;
    if (m_state.input.renaming) return ActiveInput::Rename;
    if (m_state.nav.open_thread && m_state.nav.reply_focus) return ActiveInput::Reply;
    return ActiveInput::Composer;
}

orvo_ui::TextInput& ChatApp::active_text_input() {
    switch (active_input()) {
        case ActiveInput::Editor: return m_state.input.editor;
        case ActiveInput::Rename: return m_state.input.rename;
        case ActiveInput::Reply: return m_state.input.reply;
        case ActiveInput::Composer: break;
    }
    return m_state.input.composer;
}

// Exactly one of the four inputs ends up with the focus flag, whichever active_input picks.
void ChatApp::sync_focus() {
    const ActiveInput active = active_input();
    m_state.input.composer.set_focused(active == ActiveInput::Composer);
    m_state.input.reply.set_focused(active == ActiveInput::Reply);
    m_state.input.editor.set_focused(active == ActiveInput::Editor);
    m_state.input.rename.set_focused(active == ActiveInput::Rename);
}

void ChatApp::write_draft(ActiveInput input) {
    const bool reply = input == ActiveInput::Reply;
    if (!reply && input != ActiveInput::Composer) return;
    const std::string key = reply ? reply_draft_key() : composer_draft_key();
    if (key.empty()) return;
    const orvo_ui::TextInput& field = reply ? m_state.input.reply : m_state.input.composer;
    // The store is flushed only when set_draft reports true; empty keys and non-draft inputs are
    // skipped earlier.
    if (set_draft(*m_doc, key, field.text())) flush_store();
}

void ChatApp::send_from_active_input() {
    const ActiveInput input = active_input();
    if (input != ActiveInput::Composer && input != ActiveInput::Reply) return;
    if (!allowed(m_permissions)) return;
    const bool reply = input == ActiveInput::Reply;
    const std::string key = reply ? reply_draft_key() : composer_draft_key();
    if (key.empty() || m_state.nav.selected_channel.empty()) return;
    // What the user sees is what goes out, even when the last keystroke's draft write failed.
    write_draft(input);
    const std::string text = draft_text(*m_doc, key);
    // Whitespace-only text is not sent and the draft is kept; otherwise the text goes out
    // untrimmed.
    if (trimmed(text).empty()) return;

    ChatAction::SendMessage send;
    send.channel = m_state.nav.selected_channel;
    send.id = new_id("m_");
    send.author = m_me.user_id;
    send.ts = now_seconds();
    send.text = text;
    if (reply) send.parent = m_state.nav.open_thread;
    send.mentions = find_mentions(text, model().people);
    dispatch(ChatAction{std::move(send)});

    clear_draft(*m_doc, key);
    (reply ? m_state.input.reply : m_state.input.composer).set_text({});
    flush_store();
    if (!reply) jump_to_latest();
    refresh();
}

void ChatApp::jump_to_latest() {
    // Setting stick_to_bottom is what lets mark_read_if_at_bottom mark the channel as read later.
    m_state.nav.scroll_offset = 0;
    m_state.nav.stick_to_bottom = true;
    request_repaint();
}

void ChatApp::start_edit(const std::string& message_id) {
    // The model is refreshed before the lookup, so the message and its author are current; a
    // message that is missing or not the user's own does nothing.
    refresh_model();
    const Message* message = find_message(message_id);
    if (!message || message->author_id != m_me.user_id) return;
    ComposerState& in = m_state.input;
    in.editor.set_text(message->text);
    in.editor.set_cursor_pos(message->text.size());
    in.editing = message_id;
    in.renaming.reset();
    // Clearing reply_focus means that once the edit ends, active_input falls back to the composer
    // rather than the reply input.
    m_state.nav.reply_focus = false;
    in.emoji.target.reset();
    in.edit_history.reset();
    sync_focus();
    request_repaint();
}

void ChatApp::save_edit() {
    ComposerState& in = m_state.input;
    // The edit state and editor are cleared before the checks, so cancelling by empty text, or
    // being refused permission, still closes the editor.
    std::optional<std::string> id = std::exchange(in.editing, std::nullopt);
    const std::string text = in.editor.text();
    in.editor.set_text({});
    sync_focus();
    request_repaint();
    if (!id || trimmed(text).empty() || !allowed(m_permissions)) return;
    dispatch(ChatAction{ChatAction::EditMessage{m_state.nav.selected_channel, *id, text, now_seconds()}});
}

void ChatApp::cancel_edit() {
    m_state.input.editing.reset();
    m_state.input.editor.set_text({});
    sync_focus();
    request_repaint();
}

void ChatApp::start_rename(RenameTarget target) {
    // The model is refreshed so the current name is found. An unknown id starts no rename, and a
    // duplicate id gives the name of the later entry.
    refresh_model();
    std::string name;
    bool found = false;
    if (target.kind == RenameTarget::Kind::Channel) {
        for (const Channel& channel : model().channels)
            if (channel.id == target.id) name = channel.name, found = true;
    } else {
        for (const Category& category : model().categories)
            if (category.id == target.id) name = category.name, found = true;
    }
    if (!found) return;
    ComposerState& in = m_state.input;
    in.rename.set_text(name);
    in.rename.set_cursor_pos(name.size());
    in.renaming = std::move(target);
    sync_focus();
    request_repaint();
}

void ChatApp::confirm_rename() {
    ComposerState& in = m_state.input;
    std::optional<RenameTarget> target = std::exchange(in.renaming, std::nullopt);
    const std::string name = trimmed(in.rename.text());
    in.rename.set_text({});
    sync_focus();
    request_repaint();
    // The trimmed name is what is dispatched; an empty name, or missing Change permission, drops
    // the rename silently.
    if (!target || name.empty() || !allowed(m_permissions)) return;
    if (target->kind == RenameTarget::Kind::Channel)
        dispatch(ChatAction{ChatAction::RenameChannel{target->id, name}});
    else
        dispatch(ChatAction{ChatAction::RenameCategory{target->id, name}});
}

void ChatApp::cancel_rename() {
    m_state.input.renaming.reset();
    m_state.input.rename.set_text({});
    sync_focus();
    request_repaint();
}

void ChatApp::open_emoji_picker(std::optional<std::string> target_message) {
    m_state.input.emoji.open = true;
    m_state.input.emoji.target = std::move(target_message);
    request_repaint();
}

void ChatApp::toggle_reaction(const std::string& message_id, const std::string& emoji) {
    // Permission is checked before any model work. Whether the user has reacted comes from the
    // last reaction entry with this emoji: listed means remove, otherwise add.
    if (!allowed(m_permissions)) return;
    refresh_model();
    const Message* message = find_message(message_id);
    if (!message) return;
    bool reacted = false;
    for (const Reaction& reaction : message->reactions)
        if (reaction.emoji == emoji)
            reacted = std::find(reaction.users.begin(), reaction.users.end(), m_me.user_id) != reaction.users.end();
    const std::string channel = message->channel_id;
    if (reacted)
        dispatch(ChatAction{ChatAction::RemoveReaction{channel, message_id, emoji, m_me.user_id}});
    else
        dispatch(ChatAction{ChatAction::AddReaction{channel, message_id, emoji, m_me.user_id}});
}

void ChatApp::choose_emoji(const std::string& emoji) {
    EmojiPickerState& picker = m_state.input.emoji;
    if (picker.target) {
        const std::string target = *picker.target;
        // The picker is closed and its target copied out before toggle_reaction runs, which
        // matters because that call may not return early.
        picker.open = false;
        picker.target.reset();
        toggle_reaction(target, emoji);
    } else {
        const ActiveInput input = active_input();
        active_text_input().insert_at_cursor(emoji);
        write_draft(input);
    }
    request_repaint();
}

// Opening the tray closes the emoji picker and the edit-history popover, and passes the Attach
// permission result to open_picker.
void ChatApp::open_attachment_tray() {
    m_state.input.emoji.open = false;
    m_state.input.emoji.target.reset();
    m_state.input.edit_history.reset();
    m_attachments.open_picker(m_permissions.check(orvo_ui::Permission::Attach));
    request_repaint();
}

void ChatApp::pick_attachment(const std::string& path) {
    if (m_state.nav.selected_channel.empty()) return;
    const auto& listed = m_attachments.files();
    // Only a path currently in the tray's file list is imported, together with that entry's
    // identity. The result of start_import is not checked, and a repaint follows either way.
    auto picked = std::find_if(listed.begin(), listed.end(), [&](const CandidateFile& f) { return f.path == path; });
    if (picked == listed.end()) return;
    m_attachments.start_import(m_permissions.check(orvo_ui::Permission::Attach), m_state.nav.selected_channel,
                               m_me.user_id, path, picked->identity);
    request_repaint();
}

// Closes one popup per call, in this order: the attachment picker, then the emoji picker, then the
// edit-history popover.
bool ChatApp::close_popup() {
    ComposerState& in = m_state.input;
    if (m_attachments.picker_open()) {
        m_attachments.close_picker();
        return true;
    }
    if (in.emoji.open) {
        in.emoji.open = false;
        in.emoji.target.reset();
        return true;
    }
    if (in.edit_history) {
        in.edit_history.reset();
        return true;
    }
    return false;
}

// Escape does one thing per press: close a popup, else collapse the call, else close the open
// thread. A repaint is requested in every case.
void ChatApp::escape() {
    request_repaint();
    if (close_popup()) return;
    if (m_call.collapse()) return;
    if (m_state.nav.open_thread) {
        m_state.nav.open_thread.reset();
        m_state.nav.reply_focus = false;
        // With the thread closed and reply focus off, focus moves back to the composer.
        sync_focus();
    }
}

// Does one thing per call: close a popup, else close the left flap when narrow and overridden
// open, else the right flap when compact and overridden open.
void ChatApp::dismiss() {
    OverlayState& overlays = m_state.overlays;
    request_repaint();
    if (close_popup()) return;
    if (m_state.layout.narrow && overlays.left_flap.override_state() == FlapOverride::Open) {
        overlays.left_flap.set_override(FlapOverride::Closed);
        return;
    }
    if (m_state.layout.compact && overlays.right_flap.override_state() == FlapOverride::Open)
        overlays.right_flap.set_override(FlapOverride::Closed);
}

void ChatApp::mark_read_if_at_bottom() {
    const Navigation& nav = m_state.nav;
    // Nothing is marked while the inbox is shown or while the list is scrolled away from the
    // bottom.
    if (nav.inbox || !nav.stick_to_bottom) return;
    const Channel* channel = selected_channel();
    // The cached unread count is top-level count minus read count (never below 0), so the
    // document is only read when there is something to mark.
    if (!channel || channel->kind != ChannelKind::Text || channel->unread == 0) return;
    // For example, if the top-level count is 12 and the read count is 9, MarkRead records 12; if
    // the read count is already 12, nothing is dispatched.
    const std::uint64_t total = top_level_count(*m_doc, channel->id);
    if (static_cast<std::int64_t>(total) <= read_count(*m_doc, channel->id, m_me.user_id)) return;
    dispatch(ChatAction{ChatAction::MarkRead{channel->id, m_me.user_id, static_cast<std::int64_t>(total)}});
}

}  // namespace chat
