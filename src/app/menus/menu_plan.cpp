/*
 * Maps the hit region under a secondary click to a menu target and its items. Channel and voice
 * channel rows map to their channel, and category toggles and add-channel buttons to their
 * category. Message menu buttons map to their message, and every other region to the selected
 * workspace.
 */
#include "app/menus/menu_plan.h"

namespace chat::menus {

namespace {

MenuTarget target_of(const HitTarget& region, const std::string& selected_workspace) {
    if (const auto* channel = std::get_if<hit::Channel>(&region)) return target::Channel{channel->channel};
    if (const auto* voice = std::get_if<hit::VoiceChannel>(&region)) return target::Channel{voice->channel};
    if (const auto* toggle = std::get_if<hit::CategoryToggle>(&region)) return target::Category{toggle->category};
    if (const auto* add = std::get_if<hit::AddChannel>(&region)) return target::Category{add->category};
    if (const auto* message = std::get_if<hit::MessageMenu>(&region)) return target::Message{message->msg};
    // With no workspace selected this gives an empty workspace, and choosing NewCategory then
    // resolves to nothing.
    return target::Workspace{selected_workspace};
}

}  // namespace

MenuPlan plan_context_menu(const HitTarget& region_target, const std::string& selected_workspace) {
    MenuTarget target = target_of(region_target, selected_workspace);
    // The item list for the target is copied into the plan in display order.
    return MenuPlan{target, menu_items_for(target)};
}

}  // namespace chat::menus
