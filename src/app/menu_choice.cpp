// ChatApp: what choosing a context menu item does.

#include "app/chat_app.h"
#include "app/menus/menu_command.h"
#include "app/overload.h"
#include "doc/new_id.h"

namespace chat {

// This is the menu host's choose hook. It checks the code and reads the facts of the menu's target
// from a freshly refreshed model. It then resolves the command, carries it out, and refreshes the
// view.
void ChatApp::choose_menu_item(const menus::MenuTarget& target, std::uint32_t code) {
    request_repaint();
    // The code arrives as a raw integer. Anything above DeleteMessage, the highest item code, is
    // dropped before it is cast to MenuItemCode.
    if (code > static_cast<std::uint32_t>(menus::MenuItemCode::DeleteMessage)) return;
    refresh_model();
    const ReadModelSnapshot& m = model();
    menus::MenuFacts facts;
    facts.selected_workspace = m_nav.state().selected_workspace;
    facts.selected_channel = m_nav.state().selected_channel;
    // Only the facts of the target's own kind are filled in. An object that is not found leaves
    // its optional empty, and the resolver reads that as false.
    std::visit(Overload{
                   [&](const menus::target::Channel& t) {
                       for (const Channel& channel : m.channels)
                           if (channel.id == t.channel) facts.channel_archived = channel.archived;
                   },
                   [&](const menus::target::Category& t) {
                       for (const Category& category : m.categories)
                           if (category.id == t.category) facts.category_collapsed = category.collapsed;
                   },
                   [&](const menus::target::Message& t) {
                       for (const Message& message : m.messages)
                           if (message.id == t.msg) {
                               facts.message_pinned = message.pinned;
                               facts.message_is_own = message.author_id == m_me.user_id;
                           }
                   },
                   [&](const menus::target::Workspace&) {},
               },
               target);
    // A fresh id is drawn on every choice, because only the resolver knows whether the item
    // creates a channel or category.
    facts.fresh_uuid = new_id("");
    const menus::MenuCommand command = menus::resolve_menu_command(
        target, static_cast<menus::MenuItemCode>(code), m_permissions.check(orvo_ui::Permission::Change), facts);
    std::visit(Overload{
                   [&](const menus::command::Nothing&) {},
                   [&](const menus::command::Dispatch& c) {
                       dispatch(c.action);
                       // A created channel or category goes straight into renaming, under the id
                       // the resolver gave it.
                       if (c.then_rename) m_composer.start_rename(*c.then_rename);
                   },
                   [&](const menus::command::StartRename& c) { m_composer.start_rename(c.target); },
                   [&](const menus::command::StartEdit& c) { m_composer.start_edit(c.msg); },
               },
               command);
    // The view is refreshed after the command, and focus is synced last, so focus follows a rename
    // or edit that was just started.
    refresh();
    m_composer.sync_focus();
}

}  // namespace chat
