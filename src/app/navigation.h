#pragma once

// Where the user is: the selected workspace and conversation, the open thread, the revealed
// message, the selected person, the inbox, which of the two message inputs has the keyboard, and
// the message list's scroll. The navigator (app/navigator.h) changes it; the views read it.

#include <optional>
#include <string>

namespace chat {

// The message list's scroll. Painting keeps it between frames; the navigator's transitions reset it.
struct ListScroll {
    double offset = 0;                   // distance of the view from the bottom of the list
    double previous_content_height = 0;  // the list's content height at the previous frame
    bool stick_to_bottom = true;
    bool to_revealed = false;  // centre the revealed message at the next layout of the list
};

struct Navigation {
    std::string selected_workspace;  // empty: none
    std::string sidebar_workspace;   // the rail's current-workspace button
    std::string selected_channel;    // empty: none
    std::optional<std::string> open_thread;  // root message of the thread panel
    std::optional<std::string> revealed_message;
    std::optional<std::string> selected_person;
    bool inbox = false;
    bool reply_focus = false;  // the thread's reply input has the keyboard (while a thread is open)
    ListScroll scroll;
};

}  // namespace chat
