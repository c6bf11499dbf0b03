#pragma once

// What the message inputs do: the composer and the thread's reply input each show the draft of
// their conversation; the editor edits a message, the rename input names a channel or category;
// the emoji picker reacts or types. Exactly one input has the keyboard; sending, saving and
// renaming publish chat actions through the dispatch hook.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/composer_state.h"

namespace automerge {
class Document;
}

namespace chat {

class Navigator;
struct Channel;
struct ChatAction;
struct ReadModelSnapshot;

class Composer {
public:
    struct Hooks {
        // The workspace document the drafts live in.
        std::function<automerge::Document&()> document;
        // The read model, brought up to date first.
        std::function<const ReadModelSnapshot&()> model;
        // Publishes one chat action (the read model and the inputs follow).
        std::function<void(const ChatAction&)> dispatch;
        // Whether the permission context allows changes.
        std::function<bool()> may_change;
        // Whole seconds since the epoch for new messages and edits.
        std::function<std::int64_t()> now;
        // Writes a changed draft to disk.
        std::function<void()> save;
        std::function<void()> request_repaint;
        // Whether the keyboard focus is on a control that is not a text field (then no input
        // shows a caret or takes keys).
        std::function<bool()> keyboard_on_control;
    };

    // The inputs are read against `navigation` (the conversation and thread they write to).
    Composer(Navigator& navigation, Hooks hooks);

    const ComposerState& state() const { return m_state; }
    // Painting lays the inputs out and draws them.
    orvo_ui::TextInput& field(ActiveInput input);

    void set_user(const std::string& user_id);
    ActiveInput active_input() const;
    orvo_ui::TextInput& active_text_input() { return field(active_input()); }
    // Gives the keyboard focus flag to the active input only (to none while the keyboard is on
    // another control).
    void sync_focus();
    // Writes the text of the composer or reply input into its draft (after typing).
    void write_draft(ActiveInput input);
    // Brings the drafts of a newly selected conversation or thread into their inputs, and the
    // composer's placeholder up to `channel` (the selected one, or null).
    void refresh_inputs(const Channel* channel);

    // Sends the composer's or the reply input's text (trimmed text must not be empty).
    void send_from_active_input();
    // Edits the newest own message of the active input's conversation (the thread's newest
    // reply from the reply input, else the newest top-level message); false when there is none
    // or the input holds text.
    bool edit_last_message();
    void start_edit(const std::string& message_id);
    void save_edit();
    void cancel_edit();
    void start_rename(RenameTarget target);
    void confirm_rename();
    void cancel_rename();
    // Opens the picker for reacting to `target_message` (or typing), next to `anchor` when given.
    void open_emoji_picker(std::optional<std::string> target_message,
                           std::optional<orvo_ui::Point> anchor = std::nullopt);
    // Reacts with `emoji` to the picker's message, or types it into the active input.
    void choose_emoji(const std::string& emoji);
    void toggle_reaction(const std::string& message_id, const std::string& emoji);
    void close_emoji_picker();
    void show_edit_history(const std::string& message_id, orvo_ui::Point anchor);
    void close_edit_history();
    // Closes the emoji picker or the edit-history popover (in that order); false when none was open.
    bool close_popup();

private:
    std::string composer_draft_key() const;
    std::string reply_draft_key() const;
    bool allowed() const { return !m_hooks.may_change || m_hooks.may_change(); }
    void changed() {
        if (m_hooks.request_repaint) m_hooks.request_repaint();
    }

    Navigator& m_nav;
    Hooks m_hooks;
    std::string m_user;
    ComposerState m_state;
};

}  // namespace chat
