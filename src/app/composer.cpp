/*
 * Keeps the state of four text inputs (composer, thread reply, message editor and rename), plus
 * the emoji picker and the edit-history popover. The current conversation and thread come from the
 * Navigator; the document, read model, dispatch, clock, save and repaint come through Hooks. The
 * composer and reply inputs are backed by drafts in the document: refresh_inputs loads a draft
 * when its key changes, write_draft stores typed text, and sending reads the stored draft back.
 * Editing and renaming take over the keyboard, because active_input checks the editor, then
 * rename, then reply, and otherwise falls back to the composer. Every change is dispatched as a
 * chat action, and only after allowed() passes.
 */
#include "app/composer.h"

#include <algorithm>
#include <utility>

#include "app/mention_matching.h"
#include "app/navigator.h"
#include "doc/document_writes.h"
#include "doc/new_id.h"
#include "doc/read_model.h"
#include "doc/read_model_cache.h"
#include "records/chat_action.h"

namespace chat {
namespace {

// Strips the six ASCII whitespace characters from both ends, and returns an empty string for empty
// or all-whitespace text. For example, "  hi\n" gives first=2 and last=3, so the result is the two
// characters "hi".
std::string trimmed(std::string_view text) {
    const char* space = " \t\n\r\f\v";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

// A linear scan of the snapshot's messages, returning null when the id is absent. The pointer
// refers into the snapshot, so it is only good while that snapshot is not rebuilt.
const Message* find_message(const ReadModelSnapshot& model, const std::string& id) {
    for (const Message& message : model.messages)
        if (message.id == id) return &message;
    return nullptr;
}

}  // namespace

Composer::Composer(Navigator& navigation, Hooks hooks) : m_nav(navigation), m_hooks(std::move(hooks)) {
    // The composer gets no placeholder here, because refresh_inputs builds it from the selected
    // channel's name.
    m_state.reply.set_placeholder("Reply…");
    m_state.editor.set_placeholder("Edit message…");
}

// ActiveInput::Composer, and any value not listed in the switch, falls through to the composer
// field.
orvo_ui::TextInput& Composer::field(ActiveInput input) {
    switch (input) {
        case ActiveInput::Editor: return m_state.editor;
        case ActiveInput::Rename: return m_state.rename;
        case ActiveInput::Reply: return m_state.reply;
        case ActiveInput::Composer: break;
    }
    return m_state.composer;
}

void Composer::set_user(const std::string& user_id) {
    m_user = user_id;
    // Only the composer and reply inputs learn the local author; the editor and rename inputs do
    // not.
    m_state.composer.set_local_author(m_user);
    m_state.reply.set_local_author(m_user);
}

ActiveInput Composer::active_input() const {
    if (m_state.editing) return ActiveInput::Editor;
    if (m_state.renaming) return ActiveInput::Rename;
    const Navigation& nav = m_nav.state();
    if (nav.open_thread && nav.reply_focus) return ActiveInput::Reply;
    return ActiveInput::Composer;
}

void Composer::sync_focus() {
    // When the hook is unset, typing counts as true. When the keyboard sits on a non-text control,
    // every input loses its focus flag, not just the inactive ones.
    const bool typing = !m_hooks.keyboard_on_control || !m_hooks.keyboard_on_control();
    const ActiveInput active = active_input();
    m_state.composer.set_focused(typing && active == ActiveInput::Composer);
    m_state.reply.set_focused(typing && active == ActiveInput::Reply);
    m_state.editor.set_focused(typing && active == ActiveInput::Editor);
    m_state.rename.set_focused(typing && active == ActiveInput::Rename);
}

// The composer's draft key is the selected channel id. With no channel selected it is empty, and
// write_draft and send then do nothing.
std::string Composer::composer_draft_key() const { return m_nav.state().selected_channel; }

std::string Composer::reply_draft_key() const {
    const Navigation& nav = m_nav.state();
    // There is no reply draft key unless a thread is open and a channel is selected.
    if (!nav.open_thread || nav.selected_channel.empty()) return {};
    return thread_draft_key(nav.selected_channel, *nav.open_thread);
}

void Composer::write_draft(ActiveInput input) {
    const bool reply = input == ActiveInput::Reply;
    // Only the composer and reply inputs have drafts; text in the editor and rename inputs lives
    // only in the input itself.
    if (!reply && input != ActiveInput::Composer) return;
    const std::string key = reply ? reply_draft_key() : composer_draft_key();
    if (key.empty()) return;
    const orvo_ui::TextInput& text = reply ? m_state.reply : m_state.composer;
    // Saving to disk happens only when set_draft returns true and a save hook is set.
    if (set_draft(m_hooks.document(), key, text.text()) && m_hooks.save) m_hooks.save();
}

void Composer::refresh_inputs(const Channel* channel) {
    // With a null channel, the placeholder becomes just "Message #".
    m_state.composer.set_placeholder("Message #" + (channel ? channel->name : std::string()));
    // A conversation that changed brings its own draft into the input.
    if (const std::string key = composer_draft_key(); key != m_state.composer_draft_key) {
        m_state.composer_draft_key = key;
        m_state.composer.set_text(key.empty() ? std::string() : draft_text(m_hooks.document(), key));
    }
    if (const std::string key = reply_draft_key(); key != m_state.reply_draft_key) {
        m_state.reply_draft_key = key;
        m_state.reply.set_text(key.empty() ? std::string() : draft_text(m_hooks.document(), key));
    }
}

void Composer::send_from_active_input() {
    const ActiveInput input = active_input();
    if (input != ActiveInput::Composer && input != ActiveInput::Reply) return;
    // Permission is checked before the draft is written or read, so a refused send leaves the
    // draft untouched.
    if (!allowed()) return;
    const bool reply = input == ActiveInput::Reply;
    const std::string key = reply ? reply_draft_key() : composer_draft_key();
    const Navigation& nav = m_nav.state();
    if (key.empty() || nav.selected_channel.empty()) return;
    // What the user sees is what goes out, even when the last keystroke's draft write failed.
    write_draft(input);
    automerge::Document& doc = m_hooks.document();
    // The text sent is read back from the document rather than from the input, and it is sent
    // untrimmed.
    const std::string text = draft_text(doc, key);
    // A whitespace-only draft is not sent and stays in place as the draft.
    if (trimmed(text).empty()) return;

    ChatAction::SendMessage send;
    send.channel = nav.selected_channel;
    send.id = new_id("m_");
    send.author = m_user;
    send.ts = m_hooks.now();
    send.text = text;
    // A reply carries the open thread's id as its parent; a top-level send has none.
    if (reply) send.parent = nav.open_thread;
    send.mentions = find_mentions(text, m_hooks.model().people);
    m_hooks.dispatch(ChatAction{std::move(send)});

    // The draft and the input are cleared only after the action has been dispatched.
    clear_draft(doc, key);
    field(input).set_text({});
    if (m_hooks.save) m_hooks.save();
    // Only a top-level send jumps the list to the newest message; sending a reply leaves the
    // scroll position where it was.
    if (!reply) m_nav.jump_to_latest();
    changed();
}

bool Composer::edit_last_message() {
    const ActiveInput which = active_input();
    if (which != ActiveInput::Composer && which != ActiveInput::Reply) return false;
    // Nothing happens while the active input holds any text, including whitespace.
    if (!field(which).text().empty()) return false;
    const std::vector<Message>& messages = m_hooks.model().messages;
    // Walks the model's messages from the back, so the last matching entry in model order is
    // chosen. From the reply input a message fits when its parent is the open thread; otherwise it
    // fits only when it has no parent.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->author_id != m_user) continue;
        const bool fits = which == ActiveInput::Reply ? it->parent == m_nav.state().open_thread : !it->parent.has_value();
        if (!fits) continue;
        start_edit(it->id);
        return true;
    }
    return false;
}

void Composer::start_edit(const std::string& message_id) {
    const Message* message = find_message(m_hooks.model(), message_id);
    // Only the user's own messages can be edited; any other id is silently ignored.
    if (!message || message->author_id != m_user) return;
    m_state.editor.set_text(message->text);
    m_state.editor.set_cursor_pos(message->text.size());
    m_state.editing = message_id;
    // Starting an edit ends any rename, drops the picker's reaction target and closes the
    // edit-history popover. The picker's open flag stays as it is.
    m_state.renaming.reset();
    m_state.emoji.target.reset();
    m_state.edit_history.reset();
    m_nav.focus_composer();
    sync_focus();
    changed();
}

void Composer::save_edit() {
    // The edit state is cleared first, so sync_focus moves focus off the editor even when no
    // action follows. The editor always closes; an empty trimmed text is discarded rather than
    // saved, and any other text goes to the selected channel untrimmed.
    std::optional<std::string> id = std::exchange(m_state.editing, std::nullopt);
    const std::string text = m_state.editor.text();
    m_state.editor.set_text({});
    sync_focus();
    changed();
    if (!id || trimmed(text).empty() || !allowed()) return;
    m_hooks.dispatch(ChatAction{ChatAction::EditMessage{m_nav.state().selected_channel, *id, text, m_hooks.now()}});
}

void Composer::cancel_edit() {
    m_state.editing.reset();
    m_state.editor.set_text({});
    sync_focus();
    changed();
}

void Composer::start_rename(RenameTarget target) {
    const ReadModelSnapshot& model = m_hooks.model();
    std::string name;
    bool found = false;
    // The scan does not stop at the first match, so a later duplicate id supplies the name. An
    // unknown id leaves no rename started.
    if (target.kind == RenameTarget::Kind::Channel) {
        for (const Channel& channel : model.channels)
            if (channel.id == target.id) name = channel.name, found = true;
    } else {
        for (const Category& category : model.categories)
            if (category.id == target.id) name = category.name, found = true;
    }
    if (!found) return;
    m_state.rename.set_text(name);
    m_state.rename.set_cursor_pos(name.size());
    m_state.renaming = std::move(target);
    sync_focus();
    changed();
}

void Composer::confirm_rename() {
    // Like save_edit, the rename closes before the checks. The name is trimmed before it is
    // dispatched, and an empty result dispatches nothing.
    std::optional<RenameTarget> target = std::exchange(m_state.renaming, std::nullopt);
    const std::string name = trimmed(m_state.rename.text());
    m_state.rename.set_text({});
    sync_focus();
    changed();
    if (!target || name.empty() || !allowed()) return;
    if (target->kind == RenameTarget::Kind::Channel)
        m_hooks.dispatch(ChatAction{ChatAction::RenameChannel{target->id, name}});
    else
        m_hooks.dispatch(ChatAction{ChatAction::RenameCategory{target->id, name}});
}

void Composer::cancel_rename() {
    m_state.renaming.reset();
    m_state.rename.set_text({});
    sync_focus();
    changed();
}

// Opening the picker needs no permission, and passing no anchor clears any earlier one.
void Composer::open_emoji_picker(std::optional<std::string> target_message, std::optional<orvo_ui::Point> anchor) {
    m_state.emoji.open = true;
    m_state.emoji.target = std::move(target_message);
    m_state.emoji.anchor = anchor;
    changed();
}

void Composer::toggle_reaction(const std::string& message_id, const std::string& emoji) {
    if (!allowed()) return;
    const Message* message = find_message(m_hooks.model(), message_id);
    if (!message) return;
    // Whether the user has reacted comes from the last reaction entry with this emoji. If the user
    // is listed there, the click removes the reaction; otherwise it adds one.
    bool reacted = false;
    for (const Reaction& reaction : message->reactions)
        if (reaction.emoji == emoji)
            reacted = std::find(reaction.users.begin(), reaction.users.end(), m_user) != reaction.users.end();
    const std::string channel = message->channel_id;
    if (reacted)
        m_hooks.dispatch(ChatAction{ChatAction::RemoveReaction{channel, message_id, emoji, m_user}});
    else
        m_hooks.dispatch(ChatAction{ChatAction::AddReaction{channel, message_id, emoji, m_user}});
}

void Composer::choose_emoji(const std::string& emoji) {
    EmojiPickerState& picker = m_state.emoji;
    // The target is copied before close_emoji_picker resets it, because toggle_reaction still
    // needs the message id.
    if (picker.target) {
        const std::string target = *picker.target;
        close_emoji_picker();
        toggle_reaction(target, emoji);
    } else {
        const ActiveInput input = active_input();
        // Without a target, the emoji is typed at the cursor. write_draft then stores it only when
        // the active input is the composer or the reply input.
        active_text_input().insert_at_cursor(emoji);
        write_draft(input);
    }
    changed();
}

void Composer::close_emoji_picker() {
    // A repaint is requested only if the picker was open, but all three fields are reset either
    // way.
    if (m_state.emoji.open) changed();
    m_state.emoji.open = false;
    m_state.emoji.target.reset();
    m_state.emoji.anchor.reset();
}

void Composer::show_edit_history(const std::string& message_id, orvo_ui::Point anchor) {
    m_state.edit_history = EditHistoryPopover{message_id, anchor};
    changed();
}

void Composer::close_edit_history() {
    if (m_state.edit_history) changed();
    m_state.edit_history.reset();
}

// Each call closes at most one popup, the emoji picker taking precedence over the edit-history
// popover.
bool Composer::close_popup() {
    if (m_state.emoji.open) {
        close_emoji_picker();
        return true;
    }
    if (m_state.edit_history) {
        close_edit_history();
        return true;
    }
    return false;
}

}  // namespace chat
