/*
 * Paints the left sidebar: a narrow rail with the inbox and workspace buttons, then a column with
 * a header, the channel list or inbox, and an identity bar at the bottom. paint_sidebar splits the
 * area into rail and column, lets paint_header report where the list starts, and clips the list so
 * it ends above the identity bar. Rows are painted top down; each row painter takes a y and
 * returns the y below it, so rows chain without a separate layout pass. Alongside drawing, each
 * interactive element adds a hit region with an id, an accessible label and a role to the shared
 * HitRegions. A channel or category being renamed shows the one shared rename input in place of
 * its name.
 */
#include <algorithm>

#include <orvo_ui/avatar.h>
#include <orvo_ui/colors.h>
#include <orvo_ui/painters.h>
#include <orvo_ui/scene.h>
#include <orvo_ui/text_renderer.h>
#include <orvo_ui/theme.h>

#include "app/views/app_view.h"
#include "app/strings/chat_strings.h"
#include "app/views/display_text.h"
#include "app/views/paint_helpers.h"
#include "app/views/views.h"

namespace chat::views {

using namespace orvo_ui;

namespace {

constexpr double kRowHeight = 30;
constexpr double kCategoryHeight = 30;
constexpr double kParticipantHeight = 26;
// The identity bar's height; the list's clip ends this far above the column's bottom.
constexpr double kIdentityHeight = 60;

// Linear search returning the first workspace with the id, or null when none matches.
const Workspace* find_workspace(const std::vector<Workspace>& workspaces, const std::string& id) {
    for (const Workspace& w : workspaces)
        if (w.id == id) return &w;
    return nullptr;
}

void paint_rail(const AppView& app, PaintContext& ctx, HitRegions& regions, Rect rail) {
    const auto& colors = ctx.theme.colors;
    const auto& model = app.model;
    const auto& nav = app.nav;
    ctx.scene.fill_rect(rail, Colors::lift(colors.background, 0.0).mix(colors.surface, 0.5));
    separator(ctx.scene, {rail.right() - 1, rail.y}, rail.height, ctx.theme, true);

    Rect inbox{rail.x + 12, rail.y + 14, 40, 40};
    ctx.scene.fill_rounded_rect(inbox, 12, nav.inbox ? colors.accent : colors.surface_raised);
    draw_centered(ctx, "✉", inbox, 18, kWeightRegular, nav.inbox ? colors.on_accent : colors.text);
    std::uint32_t unread = total_unread(model.channels);
    // The badge is only drawn when unread_badge returns a text; the accessible label below counts
    // unread whenever there are any.
    if (auto badge = unread_badge(unread))
        draw_pill_right(ctx, *badge, inbox.right() + 6, inbox.y - 4, 18, 11, colors.danger, Color::rgb(0xFFFFFF));
    std::string inbox_label = "Inbox";
    // For example, 3 unread messages give the label "Inbox, 3 unread".
    if (unread > 0) inbox_label += ", " + std::to_string(unread) + " unread";
    add_region(regions, inbox, hit::Inbox{}, "chat.inbox", inbox_label, AccessRole::NavigationEntry, nav.inbox);

    separator(ctx.scene, {rail.x + 18, inbox.bottom() + 10}, 28, ctx.theme);

    const Workspace* workspace = find_workspace(model.workspaces, nav.sidebar_workspace);
    // If the sidebar workspace id matches no workspace, the rail ends after the inbox button and
    // separator.
    if (!workspace) return;
    Rect button{rail.x + 12, inbox.bottom() + 20, 40, 40};
    // The workspace button counts as selected whenever the inbox is not open.
    bool selected = !nav.inbox;
    // Selection is shown by a 4 px bar on the rail's left edge, beside the button's middle.
    if (selected) ctx.scene.fill_rounded_rect({rail.x, button.y + 8, 4, 24}, 2, colors.text);
    // On a 40 px button, radius 12 gives a rounded square when selected and radius 20 gives a
    // circle otherwise.
    ctx.scene.fill_rounded_rect(button, selected ? 12 : 20, user_color(static_cast<uint32_t>(workspace->color_idx)));
    draw_centered(ctx, workspace->glyph, button, 17, kWeightBold, Color::rgb(0xFFFFFF));
    add_region(regions, button, hit::CurrentContext{}, "chat.current-context", workspace->name + " channels, current workspace",
               AccessRole::NavigationEntry, selected);
}

// The inline rename input in place of a name.
void paint_rename_field(const AppView& app, PaintContext& ctx, HitRegions& regions, Rect rect) {
    auto& input = app.paint.rename;
    // There is one rename input, laid out into this frame's rect before it is drawn, so it is
    // drawn and hit-tested wherever the current rename target's row is.
    input.apply_layout_external(rect);
    input.draw(ctx.scene, ctx.text, ctx.theme);
    add_region(regions, rect, hit::FocusRename{}, "chat.rename", "Rename field", AccessRole::TextField);
}

bool renaming(const AppView& app, RenameTarget::Kind kind, const std::string& id) {
    const auto& target = app.input.renaming;
    // Kind and id must both match, so a category and a channel sharing an id never both show the
    // field.
    return target && target->kind == kind && target->id == id;
}

double paint_channel_row(const AppView& app, PaintContext& ctx, HitRegions& regions, const Channel& channel, Rect column,
                         double y) {
    const auto& colors = ctx.theme.colors;
    const auto& nav = app.nav;
    Rect row{column.x + 8, y, column.width - 16, kRowHeight};
    bool voice = channel.kind == ChannelKind::Voice;
    // Voice channels are never marked selected, and no channel is while the inbox is open.
    bool selected = !voice && !nav.inbox && channel.id == nav.selected_channel;
    if (selected) ctx.scene.fill_rounded_rect(row, 6, colors.accent_soft);
    // A name is muted unless its channel is selected or has unread messages.
    Color name_color = (selected || channel.unread > 0) ? colors.text : colors.text_muted;
    draw_centered(ctx, voice ? "🔊" : "#", {row.x + 4, row.y, 20, row.height}, voice ? 13 : 16, kWeightMedium,
                  colors.text_muted);
    double right = row.right() - 6;
    std::string label = (voice ? "🔊 " : "# ") + channel.name;
    if (channel.unread > 0) {
        // The badge is right-aligned at the row's inner edge, and the name's right limit moves to
        // 6 px left of it.
        Rect badge = draw_pill_right(ctx, std::to_string(channel.unread), right, row.y + 6, 18, 11, colors.danger,
                                     Color::rgb(0xFFFFFF));
        right = badge.x - 6;
        // The accessible label counts unread messages, as in "# general, 2 unread".
        label += ", " + std::to_string(channel.unread) + " unread";
    }
    if (renaming(app, RenameTarget::Kind::Channel, channel.id)) {
        // The rename field spans from the name's start to the same right limit the name would have
        // had.
        paint_rename_field(app, ctx, regions, {row.x + 26, row.y + 1, right - row.x - 26, row.height - 2});
    } else {
        double size = 14;
        ctx.text.draw_text_weighted(ctx.scene, channel.name, {row.x + 28, row.y + (row.height - ctx.text.line_height(size)) / 2},
                                    size, channel.unread > 0 ? kWeightSemibold : kWeightRegular, name_color,
                                    std::max(0.0, right - row.x - 28));
    }
    // Voice rows always report unselected to accessibility; text rows report their selection.
    if (voice)
        add_region(regions, row, hit::VoiceChannel{channel.id}, "chat.voice-channel:" + channel.id, label,
                   AccessRole::ListEntry, false);
    else
        add_region(regions, row, hit::Channel{channel.id}, "chat.channel:" + channel.id, label, AccessRole::ListEntry,
                   selected);
    y += kRowHeight;
    // Text channels, and voice channels without a call in calls, take exactly one row.
    if (!voice) return y;
    auto call = app.model.calls.find(channel.id);
    if (call == app.model.calls.end()) return y;
    // Each participant in the voice channel's call adds a 26 px row under it, indented past the
    // channel's icon.
    for (const VoiceParticipant& participant : call->second) {
        const Person* person = find_person(app.model.people, participant.person_id);
        Point centre{row.x + 38, y + kParticipantHeight / 2};
        Avatar::draw_at(ctx.scene, ctx.text, centre, 9, initials_or_unknown(person ? person->initials : "", person),
                        person ? user_color(static_cast<uint32_t>(person->color_idx)) : user_color(participant.person_id));
        // The talking ring has radius 11 around the 9 px avatar, so it leaves a gap.
        if (participant.talking) ctx.scene.stroke_circle(centre, 11, 2, colors.talking);
        double right_edge = row.right() - 6;
        std::string flags;
        if (participant.muted) flags += "🔇";
        if (participant.deafened) flags += "🎧";
        // Mute and deafen glyphs are centred in a 40 px box at the right; the name's limit moves
        // left by their drawn width plus 4.
        if (!flags.empty()) right_edge -= draw_centered(ctx, flags, {right_edge - 40, y, 40, kParticipantHeight}, 12,
                                                        kWeightRegular, colors.text_muted) + 4;
        std::string name = display_name(participant.person_id, app.me.user_id, app.model.people);
        ctx.text.draw_text(ctx.scene, name, {row.x + 54, y + 5}, 13, colors.text_muted,
                           std::max(0.0, right_edge - row.x - 54 - 20));
        y += kParticipantHeight;
    }
    return y;
}

void paint_identity_bar(const AppView& app, PaintContext& ctx, HitRegions& regions, Rect bar) {
    const auto& colors = ctx.theme.colors;
    const auto& me = app.me;
    const auto& call = app.call.local;
    ctx.scene.fill_rect(bar, Colors::lift(colors.surface, 0.03));
    separator(ctx.scene, {bar.x, bar.y}, bar.width, ctx.theme);
    const Person* person = find_person(app.model.people, me.user_id);
    // Colour comes from the person's colour index when their record exists, otherwise from the
    // user id.
    Color avatar = person ? user_color(static_cast<uint32_t>(person->color_idx)) : user_color(me.user_id);
    Point centre{bar.x + 30, bar.y + bar.height / 2};
    Avatar::draw_at(ctx.scene, ctx.text, centre, 16,
                    me.initials.empty() ? Avatar::initials_for_name(me.display_name) : me.initials, avatar);
    // The green presence dot is drawn whatever the status text says.
    ctx.scene.fill_circle({centre.x + 12, centre.y + 12}, 5, colors.success);
    // In a call, 76 px on the right is reserved for the two 32 px buttons, so the name and status
    // stop before them.
    double buttons = call.in_call ? 76 : 0;
    double text_width = std::max(0.0, bar.width - 56 - 12 - buttons);
    // The name in the person record takes precedence over the account's display name.
    std::string name = person ? person->name : me.display_name;
    ctx.text.draw_text_weighted(ctx.scene, name, {bar.x + 54, bar.y + 12}, 14, kWeightSemibold, colors.text, text_width);
    std::string status = strings::translate(call.in_call ? strings::kIdentityInVoice : strings::kIdentityAvailable);
    ctx.text.draw_text(ctx.scene, status, {bar.x + 54, bar.y + 32}, 12, call.in_call ? colors.success : colors.text_muted,
                       text_width);
    if (!call.in_call) return;
    // Deafen at right − 76 and mute at right − 40: two 32 px squares 4 px apart and 8 px from the
    // edge.
    Rect deafen{bar.right() - 76, bar.y + 14, 32, 32};
    Rect mute{bar.right() - 40, bar.y + 14, 32, 32};
    ctx.scene.fill_rounded_rect(deafen, 8, call.deafened ? colors.danger.with_alpha(0.3) : colors.surface_hover);
    draw_centered(ctx, call.deafened ? "🔕" : "🎧", deafen, 15, kWeightRegular, colors.text);
    add_region(regions, deafen, hit::CallDeafen{}, "chat.call-deafen", "Deafen call audio", AccessRole::Toggle,
               call.deafened);
    ctx.scene.fill_rounded_rect(mute, 8, call.muted ? colors.danger.with_alpha(0.3) : colors.surface_hover);
    draw_centered(ctx, call.muted ? "🔇" : "🎤", mute, 15, kWeightRegular, colors.text);
    add_region(regions, mute, hit::CallMute{}, "chat.call-mute", "Mute microphone", AccessRole::Toggle, call.muted);
}

// Returns the y at which the list starts below the header.
double paint_header(const AppView& app, PaintContext& ctx, HitRegions& regions, Rect column) {
    const auto& colors = ctx.theme.colors;
    const auto& model = app.model;
    const auto& nav = app.nav;
    double y = column.y + 14;
    if (nav.inbox) {
        ctx.text.draw_text_weighted(ctx.scene, "Inbox", {column.x + 16, y}, 17, kWeightBold, colors.text,
                                    column.width - 32);
        ctx.text.draw_text(ctx.scene, "Conversations across Orvo workspaces", {column.x + 16, y + 26}, 12,
                           colors.text_muted, column.width - 32);
        // In the inbox the header is just a title and a line, and the list starts 52 px below y.
        return y + 52;
    }
    const Workspace* workspace = find_workspace(model.workspaces, nav.selected_workspace);
    // An unknown workspace still gets a title, " channels" with an empty name.
    std::string title = (workspace ? workspace->name : std::string()) + " channels";
    ctx.text.draw_text_weighted(ctx.scene, title, {column.x + 16, y}, 17, kWeightBold, colors.text, column.width - 32);
    y += 26;
    // The online line and its dot are only shown when online_line returns one; they add 22 px.
    if (auto online = online_line(model.people, app.me.user_id)) {
        ctx.scene.fill_circle({column.x + 20, y + 8}, 4, colors.success);
        ctx.text.draw_text(ctx.scene, *online, {column.x + 30, y}, 12, colors.text_muted, column.width - 46);
        y += 22;
    }
    y += 4;
    std::string chip = strings::translate(strings::kSidebarAddCategory);
    Rect rect = draw_pill(ctx, chip, {column.x + 14, y}, 24, 12, colors.surface_hover, colors.text);
    // The chip is always drawn, but it is only clickable when the selected workspace exists.
    if (workspace)
        add_region(regions, rect, hit::AddCategory{workspace->id}, "chat.add-category:" + workspace->id, "Add category",
                   AccessRole::Button);
    // A 24 px chip plus 12 px of space.
    return y + 36;
}

}  // namespace

void paint_sidebar(const AppView& app, PaintContext& ctx, HitRegions& regions, Rect area) {
    const auto& colors = ctx.theme.colors;
    const auto& model = app.model;
    const auto& nav = app.nav;
    Rect rail{area.x, area.y, kRailWidth, area.height};
    // The column gets whatever is right of the rail, clamped to 0 on very narrow areas.
    Rect column{area.x + kRailWidth, area.y, std::max(0.0, area.width - kRailWidth), area.height};
    ctx.scene.fill_rect(column, colors.surface);
    paint_rail(app, ctx, regions, rail);
    separator(ctx.scene, {column.right() - 1, column.y}, column.height, ctx.theme, true);

    double y = paint_header(app, ctx, regions, column);
    // The list runs from the header's end to the identity bar's top, clamped to 0 height.
    Rect list{column.x, y, column.width, std::max(0.0, column.bottom() - kIdentityHeight - y)};
    ctx.scene.push_clip(list);
    // The inbox branch and the channel branch are exclusive, since one tests nav.inbox and the
    // other its negation.
    if (nav.inbox) paint_inbox(app, ctx, regions, column, y);
    if (!nav.inbox) {
        // Channels outside any category come first, then each category with its channels.
        for (const Channel& channel : model.channels)
            if (channel.workspace_id == nav.selected_workspace && channel.category_id.empty())
                y = paint_channel_row(app, ctx, regions, channel, column, y);
        for (const Category& category : model.categories) {
            if (category.workspace_id != nav.selected_workspace) continue;
            // The header sits 6 px below the row's top, so it is 24 px tall inside the 30 px
            // category row.
            Rect header{column.x + 8, y + 6, column.width - 16, kCategoryHeight - 6};
            // The add-channel button is a 24 px box 2 px in from the header's right edge.
            Rect add{header.right() - 26, header.y, 24, header.height};
            if (renaming(app, RenameTarget::Kind::Category, category.id)) {
                // The whole row's height, as a channel's rename field has: the header's own is too
                // low for the input's line.
                paint_rename_field(app, ctx, regions, {header.x + 18, y + 1, header.width - 48, kCategoryHeight - 2});
            } else {
                draw_centered(ctx, category.collapsed ? "▸" : "▾", {header.x, header.y, 16, header.height}, 11,
                              kWeightRegular, colors.text_muted);
                ctx.text.draw_text_weighted(ctx.scene, upper_case(category.name),
                                            {header.x + 18, header.y + (header.height - ctx.text.line_height(11)) / 2},
                                            11, kWeightBold, colors.text_muted, header.width - 48);
                // The toggle region stops where the add button begins, so the two regions never
                // overlap.
                add_region(regions, {header.x, header.y, header.width - add.width, header.height},
                           hit::CategoryToggle{category.id}, "chat.category-toggle:" + category.id,
                           (category.collapsed ? "Expand " : "Collapse ") + category.name, AccessRole::Toggle,
                           !category.collapsed);
            }
            draw_centered(ctx, "+", add, 16, kWeightRegular, colors.text_muted);
            add_region(regions, add, hit::AddChannel{category.workspace_id, category.id},
                       "chat.add-channel:" + category.workspace_id + ":" + category.id, "Add channel", AccessRole::Button);
            y += kCategoryHeight;
            // A collapsed category keeps its header and add button but hides its channels.
            if (category.collapsed) continue;
            for (const Channel& channel : model.channels)
                if (channel.workspace_id == nav.selected_workspace && channel.category_id == category.id)
                    y = paint_channel_row(app, ctx, regions, channel, column, y);
            // Painting stops once y is 400 px past the list's bottom. The check only runs after a
            // whole category, so uncategorised channels and the rows within one category are
            // always all painted.
            if (y > list.bottom() + 400) break;
        }
    }
    // The clip is popped before the identity bar, which lies below the list.
    ctx.scene.pop_clip();
    paint_identity_bar(app, ctx, regions, {column.x, column.bottom() - kIdentityHeight, column.width, kIdentityHeight});
}

}  // namespace chat::views
