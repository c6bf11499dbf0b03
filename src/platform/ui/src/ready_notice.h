#pragma once

namespace orvo_ui::ready_notice {

// A launcher that wants to know when the window first shows something (a start-up benchmark, a
// test driver) passes the write end of a pipe as ORVO_UI_READY_FD. take_from_environment()
// reads and clears that setting (so programs we start do not inherit it) and keeps the descriptor
// away from them; send() writes "ready\n" to it after the first frame is on screen and closes it.
// Without the setting, or with a value that is not a descriptor number, both do nothing.
void take_from_environment();
void send();

}  // namespace orvo_ui::ready_notice
