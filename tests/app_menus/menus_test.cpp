/*
 * Checks the menu layer without painting: the table of item labels, destructive flags and icons,
 * the target and item list that each kind of hit region yields, and the command a chosen item
 * becomes. plan_context_menu turns a region and a workspace id into a MenuPlan, and menu_items_for
 * gives a target's items. resolve_menu_command takes a target, an item, a permission flag and
 * MenuFacts about the current selection, and returns StartRename, StartEdit, Dispatch or Nothing.
 * Each test builds its inputs by value, so the tests share no state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/menus/menu_command.h"
#include "app/menus/menu_items.h"
#include "app/menus/menu_plan.h"

namespace chat::menus {
namespace {

using enum MenuItemCode;

// Maps each code to its table label in the same order, so whole plans compare as readable strings;
// an empty list gives an empty list.
std::vector<std::string> labels(const std::vector<MenuItemCode>& items) {
    std::vector<std::string> out;
    for (MenuItemCode code : items) out.push_back(menu_item_info(code).label);
    return out;
}

// Each row pins one table entry. Among these rows only Delete and DeleteMessage are destructive,
// and the two share icon 78. The label is streamed on failure so the failing row can be named.
TEST(MenuItems, TableHoldsLabelsDestructiveFlagsAndIcons) {
    struct Case {
        MenuItemCode code;
        std::string label;
        bool destructive;
        int icon;
    };
    const Case cases[] = {
        {Rename, "Rename", false, 49},
        {Delete, "Delete", true, 78},
        {MoveUp, "Move up", false, 15},
        {MoveDown, "Move down", false, 16},
        {NewTextChannel, "New text channel", false, 18},
        {NewVoiceChannel, "New voice channel", false, 18},
        {NewCategory, "New category", false, 18},
        {CollapseExpand, "Collapse / expand", false, 16},
        {ArchiveUnarchive, "Archive / unarchive", false, 36},
        {EditMessage, "Edit message", false, 49},
        {PinUnpin, "Pin / unpin", false, 55},
        {DeleteMessage, "Delete message", true, 78},
    };
    for (const auto& c : cases) {
        const MenuItemInfo& info = menu_item_info(c.code);
        EXPECT_EQ(info.label, c.label);
        EXPECT_EQ(info.destructive, c.destructive) << c.label;
        EXPECT_EQ(info.icon, c.icon) << c.label;
    }
}

// The workspace in a Workspace target comes from the second argument, not the region:
// AddCategory{"ws_other"} still yields Workspace{"ws_acme"}. AddChannel{"ws_other", "cat_ops"}
// yields its category, "cat_ops". The composer, send button, inbox and a reaction all fall back to
// the workspace menu.
TEST(MenuPlan, RegionTargetChoosesMenuTargetAndItems) {
    // Whole vectors are compared, so item order is part of the rule: the channel menu starts with
    // Delete and ends with the two move items.
    const std::vector<std::string> channel_menu{"Delete", "Archive / unarchive", "Rename", "Move up", "Move down"};
    const std::vector<std::string> category_menu{"New text channel", "New voice channel", "Rename",
                                                 "Collapse / expand", "Delete"};
    const std::vector<std::string> message_menu{"Edit message", "Pin / unpin", "Delete message"};
    const std::vector<std::string> workspace_menu{"New category"};
    struct Case {
        const char* what;
        HitTarget region;
        MenuTarget target;
        std::vector<std::string> items;
    };
    // Voice and text channel rows both map to target::Channel, so a voice channel gets the same
    // five items as a text channel.
    const Case cases[] = {
        {"text channel row", hit::Channel{"c_general"}, target::Channel{"c_general"}, channel_menu},
        {"voice channel row", hit::VoiceChannel{"c_lounge"}, target::Channel{"c_lounge"}, channel_menu},
        {"category toggle", hit::CategoryToggle{"cat_eng"}, target::Category{"cat_eng"}, category_menu},
        {"category +", hit::AddChannel{"ws_other", "cat_ops"}, target::Category{"cat_ops"}, category_menu},
        {"message menu", hit::MessageMenu{"m_1"}, target::Message{"m_1"}, message_menu},
        {"composer", hit::FocusMain{}, target::Workspace{"ws_acme"}, workspace_menu},
        {"send button", hit::Send{}, target::Workspace{"ws_acme"}, workspace_menu},
        {"inbox", hit::Inbox{}, target::Workspace{"ws_acme"}, workspace_menu},
        {"add category", hit::AddCategory{"ws_other"}, target::Workspace{"ws_acme"}, workspace_menu},
        {"reaction", hit::Reaction{"m_1", "👍"}, target::Workspace{"ws_acme"}, workspace_menu},
    };
    for (const auto& c : cases) {
        MenuPlan plan = plan_context_menu(c.region, "ws_acme");
        EXPECT_EQ(plan.target, c.target) << c.what;
        EXPECT_EQ(labels(plan.items), c.items) << c.what;
    }
}

// Baseline facts with a selected workspace and channel and the fixed fresh_uuid "0f4b", which
// makes created ids predictable: "c_0f4b" for a channel and "cat_0f4b" for a category. The toggle
// facts are left untouched here, and the cases named "not found" rely on that.
MenuFacts facts() {
    MenuFacts f;
    f.selected_workspace = "ws_acme";
    f.selected_channel = "c_general";
    f.fresh_uuid = "0f4b";
    return f;
}

using Rk = RenameTarget::Kind;

// Runs every item with permission granted. Each toggle reads one fact: an archived channel gives
// ArchiveChannel with false, and otherwise the action gets true. Collapse/expand and pin/unpin
// follow the same rule. Create items dispatch the action together with a RenameTarget for the new
// id, so the new row opens for renaming. Every other Dispatch carries an empty second member.
TEST(MenuCommand, EachItemOnItsMenu) {
    MenuFacts archived = facts();
    archived.channel_archived = true;
    MenuFacts collapsed = facts();
    collapsed.category_collapsed = true;
    MenuFacts pinned = facts();
    pinned.message_pinned = true;
    MenuFacts own = facts();
    own.message_is_own = true;
    // Sets each toggle fact explicitly to false, to show that it gives the same action as the
    // untouched facts() default.
    MenuFacts known_flags_false = facts();
    known_flags_false.channel_archived = false;
    known_flags_false.category_collapsed = false;
    known_flags_false.message_pinned = false;

    const target::Channel channel{"c_general"};
    const target::Category category{"cat_eng"};
    const target::Message message{"m_1"};
    const target::Workspace workspace{"ws_acme"};
    struct Case {
        const char* what;
        MenuTarget target;
        MenuItemCode item;
        MenuFacts facts;
        MenuCommand expected;
    };
    // Message actions take "c_general" from selected_channel, because target::Message holds only
    // the message id. New channels take the workspace from selected_workspace and the category
    // from the target. A text channel is named "new-channel" and a voice channel "New Voice". Edit
    // gives StartEdit only when message_is_own is set, and Nothing otherwise.
    const Case cases[] = {
        {"rename channel", channel, Rename, facts(), command::StartRename{{Rk::Channel, "c_general"}}},
        {"delete channel", channel, Delete, facts(), command::Dispatch{{ChatAction::DeleteChannel{"c_general"}}, {}}},
        {"archive, channel not found", channel, ArchiveUnarchive, facts(),
         command::Dispatch{{ChatAction::ArchiveChannel{"c_general", true}}, {}}},
        {"archive a live channel", channel, ArchiveUnarchive, known_flags_false,
         command::Dispatch{{ChatAction::ArchiveChannel{"c_general", true}}, {}}},
        {"unarchive", channel, ArchiveUnarchive, archived,
         command::Dispatch{{ChatAction::ArchiveChannel{"c_general", false}}, {}}},
        {"move up", channel, MoveUp, facts(), command::Dispatch{{ChatAction::ReorderChannel{"c_general", true}}, {}}},
        {"move down", channel, MoveDown, facts(),
         command::Dispatch{{ChatAction::ReorderChannel{"c_general", false}}, {}}},
        {"new text channel", category, NewTextChannel, facts(),
         command::Dispatch{{ChatAction::CreateChannel{"ws_acme", "cat_eng", "c_0f4b", "new-channel", ChannelKind::Text}},
                           RenameTarget{Rk::Channel, "c_0f4b"}}},
        {"new voice channel", category, NewVoiceChannel, facts(),
         command::Dispatch{{ChatAction::CreateChannel{"ws_acme", "cat_eng", "c_0f4b", "New Voice", ChannelKind::Voice}},
                           RenameTarget{Rk::Channel, "c_0f4b"}}},
        {"rename category", category, Rename, facts(), command::StartRename{{Rk::Category, "cat_eng"}}},
        {"collapse, category not found", category, CollapseExpand, facts(),
         command::Dispatch{{ChatAction::SetCategoryCollapsed{"cat_eng", true}}, {}}},
        {"collapse an open category", category, CollapseExpand, known_flags_false,
         command::Dispatch{{ChatAction::SetCategoryCollapsed{"cat_eng", true}}, {}}},
        {"expand", category, CollapseExpand, collapsed,
         command::Dispatch{{ChatAction::SetCategoryCollapsed{"cat_eng", false}}, {}}},
        {"delete category", category, Delete, facts(), command::Dispatch{{ChatAction::DeleteCategory{"cat_eng"}}, {}}},
        {"edit own message", message, EditMessage, own, command::StartEdit{"m_1"}},
        {"edit another's message", message, EditMessage, facts(), command::Nothing{}},
        {"pin, message not found", message, PinUnpin, facts(),
         command::Dispatch{{ChatAction::PinMessage{"c_general", "m_1", true}}, {}}},
        {"pin an unpinned message", message, PinUnpin, known_flags_false,
         command::Dispatch{{ChatAction::PinMessage{"c_general", "m_1", true}}, {}}},
        {"unpin", message, PinUnpin, pinned, command::Dispatch{{ChatAction::PinMessage{"c_general", "m_1", false}}, {}}},
        {"delete message", message, DeleteMessage, facts(),
         command::Dispatch{{ChatAction::DeleteMessage{"c_general", "m_1"}}, {}}},
        {"new category", workspace, NewCategory, facts(),
         command::Dispatch{{ChatAction::CreateCategory{"ws_acme", "cat_0f4b", "New Category"}},
                           RenameTarget{Rk::Category, "cat_0f4b"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_menu_command(c.target, c.item, true, c.facts), c.expected) << c.what;
}

// With the permission flag false, every item that menu_items_for lists for each of the four
// targets resolves to Nothing. message_is_own is set so that the edit item would otherwise
// succeed, which means the refusal comes from the permission flag alone.
TEST(MenuCommand, ViewOnlyRefusesEveryItemOfEveryMenu) {
    const MenuTarget targets[] = {target::Channel{"c_general"}, target::Category{"cat_eng"}, target::Message{"m_1"},
                                  target::Workspace{"ws_acme"}};
    MenuFacts all = facts();
    all.message_is_own = true;
    for (const auto& target : targets)
        for (MenuItemCode item : menu_items_for(target))
            EXPECT_EQ(resolve_menu_command(target, item, false, all), MenuCommand{command::Nothing{}})
                << menu_item_info(item).label;
}

// Choices that cannot apply resolve to Nothing instead of a partial command. These include an item
// from another target's menu, a create with an empty selected workspace or an empty Workspace id,
// and pin or delete of a message with no selected channel, whose id those actions need.
TEST(MenuCommand, ChoicesThatCannotApplyDoNothing) {
    MenuFacts no_workspace = facts();
    no_workspace.selected_workspace.clear();
    MenuFacts no_channel = facts();
    no_channel.selected_channel.clear();
    struct Case {
        const char* what;
        MenuTarget target;
        MenuItemCode item;
        MenuFacts facts;
    };
    const Case cases[] = {
        {"item from another menu", target::Channel{"c_general"}, DeleteMessage, facts()},
        {"new category on a channel", target::Channel{"c_general"}, NewCategory, facts()},
        {"move up on a message", target::Message{"m_1"}, MoveUp, facts()},
        {"new channel without a selected workspace", target::Category{"cat_eng"}, NewTextChannel, no_workspace},
        {"new category without a workspace", target::Workspace{""}, NewCategory, facts()},
        {"pin without a selected channel", target::Message{"m_1"}, PinUnpin, no_channel},
        {"delete message without a selected channel", target::Message{"m_1"}, DeleteMessage, no_channel},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_menu_command(c.target, c.item, true, c.facts), MenuCommand{command::Nothing{}}) << c.what;
}

}  // namespace
}  // namespace chat::menus
