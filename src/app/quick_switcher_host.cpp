// ChatApp: the quick switcher's place in input routing.

#include "app/chat_app.h"
#include "app/quick_switcher.h"

namespace chat {

QuickSwitcher& ChatApp::quick_switcher() {
    if (!m_switcher) m_switcher = std::make_unique<QuickSwitcher>(*this);
    return *m_switcher;
}

bool ChatApp::route_to_quick_switcher(const orvo_ui::InputEvent& event, orvo_ui::EventContext& ctx) {
    const bool used = quick_switcher().handle_event(event, ctx);
    if (used) request_repaint();
    return used;
}

}  // namespace chat
