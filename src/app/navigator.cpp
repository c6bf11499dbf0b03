/*
 * Holds the Navigation and changes it through named transitions that reset what pointed into the
 * old view, then call changed(). Focus and scroll changes only ask for a repaint; select and
 * clear_reveal call no hook at all. repair and pick_first_channel take a read-model snapshot after
 * the document changed and move the selection back onto something that exists.
 */
#include "app/navigator.h"

#include <algorithm>

#include "app/sidebar_order.h"
#include "doc/read_model_cache.h"

namespace chat {

Navigator::Navigator(Hooks hooks) : m_hooks(std::move(hooks)) {}

// refresh runs before the repaint so the read model already matches the new selection when the
// views paint; either hook may be empty.
void Navigator::changed() {
    if (m_hooks.refresh) m_hooks.refresh();
    if (m_hooks.request_repaint) m_hooks.request_repaint();
}

void Navigator::select(const std::string& workspace, const std::string& channel, std::optional<std::string> thread) {
    m_nav.selected_workspace = workspace;
    m_nav.sidebar_workspace = workspace;
    m_nav.selected_channel = channel;
    m_nav.open_thread = std::move(thread);
    if (!m_nav.open_thread) m_nav.reply_focus = false;
}

void Navigator::open_conversation(const std::string& workspace, const std::string& channel) {
    m_nav.selected_workspace = workspace;
    m_nav.selected_channel = channel;
    m_nav.inbox = false;
    m_nav.open_thread.reset();
    m_nav.revealed_message.reset();
    m_nav.selected_person.reset();
    m_nav.reply_focus = false;
    // A fresh ListScroll puts the list at the bottom, sticking to it, with no pending reveal.
    m_nav.scroll = ListScroll{};
    changed();
}

void Navigator::reveal_message(const std::string& workspace, const std::string& channel, const std::string& message,
                               std::optional<std::string> parent) {
    m_nav.selected_workspace = workspace;
    m_nav.selected_channel = channel;
    m_nav.inbox = false;
    m_nav.open_thread = std::move(parent);
    m_nav.revealed_message = message;
    m_nav.selected_person.reset();
    // A message with a parent lives in a thread, so the thread's reply input gets the keyboard;
    // without one the main input keeps it.
    m_nav.reply_focus = m_nav.open_thread.has_value();
    m_nav.scroll.to_revealed = true;
    m_nav.scroll.previous_content_height = 0;
    m_nav.scroll.stick_to_bottom = false;
    if (m_nav.open_thread && m_hooks.show_side_panel) m_hooks.show_side_panel();
    changed();
}

void Navigator::show_person(const std::string& user) {
    m_nav.inbox = false;
    m_nav.open_thread.reset();
    m_nav.revealed_message.reset();
    m_nav.scroll.to_revealed = false;
    m_nav.reply_focus = false;
    m_nav.selected_person = user;
    if (m_hooks.show_side_panel) m_hooks.show_side_panel();
    changed();
}

void Navigator::open_inbox() {
    m_nav.inbox = true;
    m_nav.open_thread.reset();
    m_nav.reply_focus = false;
    changed();
}

void Navigator::show_sidebar_workspace() {
    m_nav.inbox = false;
    // Only a different workspace drops the thread and the conversation; when the rail already
    // shows the selected workspace, leaving the inbox returns to its conversation.
    if (m_nav.sidebar_workspace != m_nav.selected_workspace) {
        m_nav.selected_workspace = m_nav.sidebar_workspace;
        m_nav.open_thread.reset();
        m_nav.selected_channel.clear();
    }
    changed();
}

void Navigator::toggle_thread(const std::string& root) {
    // An optional compares unequal to a string when empty, so with no thread open this always
    // opens one.
    if (m_nav.open_thread == root) {
        close_thread();
        return;
    }
    m_nav.open_thread = root;
    m_nav.reply_focus = true;
    if (m_hooks.show_side_panel) m_hooks.show_side_panel();
    changed();
}

void Navigator::close_thread() {
    m_nav.open_thread.reset();
    m_nav.reply_focus = false;
    changed();
}

void Navigator::focus_composer() {
    m_nav.reply_focus = false;
    if (m_hooks.request_repaint) m_hooks.request_repaint();
}

void Navigator::focus_reply() {
    // Without an open thread there is no reply input, so focus stays with the main input.
    m_nav.reply_focus = m_nav.open_thread.has_value();
    if (m_hooks.request_repaint) m_hooks.request_repaint();
}

void Navigator::clear_reveal() {
    m_nav.revealed_message.reset();
    m_nav.scroll.to_revealed = false;
    m_nav.selected_person.reset();
}

void Navigator::jump_to_latest() {
    m_nav.scroll.offset = 0;
    m_nav.scroll.stick_to_bottom = true;
    if (m_hooks.request_repaint) m_hooks.request_repaint();
}

void Navigator::scroll_by(double amount) {
    m_nav.scroll.offset += amount;
    // Only moving away from the bottom stops sticking; scrolling back down never re-sticks by
    // itself, jump_to_latest does.
    if (amount > 0) m_nav.scroll.stick_to_bottom = false;
    if (m_hooks.request_repaint) m_hooks.request_repaint();
}

void Navigator::repair(const ReadModelSnapshot& model) {
    const auto& workspaces = model.workspaces;
    auto has_workspace = [&](const std::string& id) {
        return std::any_of(workspaces.begin(), workspaces.end(), [&](const Workspace& w) { return w.id == id; });
    };
    // The rail goes to the selected workspace when that still exists, else to the first one; with
    // selected "a" present and rail "b" gone, the rail becomes "a".
    if (!has_workspace(m_nav.sidebar_workspace) && !workspaces.empty())
        m_nav.sidebar_workspace =
            has_workspace(m_nav.selected_workspace) ? m_nav.selected_workspace : workspaces.front().id;
    // A vanished selected workspace moves selection and rail to the first workspace and clears the
    // conversation; refresh is called directly because repair asks for no repaint. With no
    // workspaces nothing changes.
    if (!has_workspace(m_nav.selected_workspace) && !workspaces.empty()) {
        m_nav.selected_workspace = workspaces.front().id;
        m_nav.sidebar_workspace = workspaces.front().id;
        m_nav.selected_channel.clear();
        if (m_hooks.refresh) m_hooks.refresh();
    }
    if (m_nav.open_thread) {
        const auto& messages = model.messages;
        const bool present = std::any_of(messages.begin(), messages.end(),
                                         [&](const Message& m) { return m.id == *m_nav.open_thread; });
        if (!present) {
            m_nav.open_thread.reset();
            m_nav.reply_focus = false;
        }
    }
}

void Navigator::pick_first_channel(const ReadModelSnapshot& model) {
    // Opening goes through open_conversation, so all its resets and changed() apply; with no text
    // channel nothing happens.
    if (m_nav.inbox || !m_nav.selected_channel.empty() || m_nav.selected_workspace.empty()) return;
    if (const Channel* channel = first_text_channel(model, m_nav.selected_workspace))
        open_conversation(m_nav.selected_workspace, channel->id);
}

}  // namespace chat
