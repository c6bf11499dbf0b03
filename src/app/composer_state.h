#pragma once

// What the message inputs hold: the composer and the thread's reply input, the editor of a
// message being edited, the rename input, the emoji picker and the edit-history popover. The
// composer (app/composer.h) changes it; the views read it and lay the inputs out.

#include <optional>
#include <string>

#include <orvo_ui/geometry.h>
#include <orvo_ui/text_input.h>

#include "app/rename_target.h"

namespace chat {

struct EmojiPickerState {
    bool open = false;
    std::optional<std::string> target;  // the message to react to; absent: insert into the active input
    std::optional<orvo_ui::Point> anchor;  // beside the chip that opened it; absent: above the composer
};

struct EditHistoryPopover {
    std::string msg;
    orvo_ui::Point anchor;
};

// Which text input keyboard input goes to.
enum class ActiveInput { Composer, Reply, Editor, Rename };

struct ComposerState {
    orvo_ui::TextInput composer = orvo_ui::TextInput::local(15);
    orvo_ui::TextInput reply = orvo_ui::TextInput::local(13);
    orvo_ui::TextInput editor{15, true};
    orvo_ui::TextInput rename{15, false};
    std::optional<std::string> editing;  // the message being edited
    std::optional<RenameTarget> renaming;
    EmojiPickerState emoji;
    std::optional<EditHistoryPopover> edit_history;
    // The draft keys whose text the composer and reply inputs currently hold.
    std::string composer_draft_key;
    std::string reply_draft_key;
};

}  // namespace chat
