// The side panel on the right of the conversation: the thread panel while a thread is open,
// otherwise the people panel.

#include <algorithm>

#include <orvo_ui/avatar.h>
#include <orvo_ui/colors.h>
#include <orvo_ui/painters.h>
#include <orvo_ui/permission_context.h>
#include <orvo_ui/rich_text_layout.h>
#include <orvo_ui/scene.h>
#include <orvo_ui/text_renderer.h>
#include <orvo_ui/theme.h>

#include "app/views/app_view.h"
#include "app/views/attachment_tile.h"
#include "app/views/display_text.h"
#include "app/views/paint_helpers.h"
#include "app/views/panel_text.h"
#include "app/views/time_labels.h"
#include "app/views/views.h"

namespace chat::views {

using namespace orvo_ui;

namespace {

constexpr double kPad = 16;
constexpr double kAvatarRadius = 14;
// 16 + 2·14 + 10 = 54: the text column starts right of the avatar's full diameter and a 10 px gap,
// and every compact message line starts here.
constexpr double kTextLeft = kPad + 2 * kAvatarRadius + 10;
constexpr double kBodySize = 14;
constexpr double kChipHeight = 22;
constexpr double kPersonRow = 48;
// Side of each square reply-bar button; paint_reply_bar places the buttons with it and
// reply_bar_height subtracts three of them from the input's width.
constexpr double kButton = 30;

// Title, subtitle and a close button along the top of the panel; returns the button's rect.
Rect paint_panel_header(PaintContext& ctx, Rect header, std::string_view title, std::string_view subtitle) {
    const auto& colors = ctx.theme.colors;
    separator(ctx.scene, {header.x, header.bottom() - 1}, header.width, ctx.theme);
    // The close button is a 32×32 square, 16 px in from the header's right edge and 14 px below
    // its top; the caller turns the returned rect into a hit region.
    Rect close{header.right() - kPad - 32, header.y + 14, 32, 32};
    // Title and subtitle stop 8 px short of the button, and the width is clamped to 0 for very
    // narrow headers. For example, a header at x 0 and 360 wide puts the button at 312, leaving
    // 312 − 16 − 8 = 288.
    double width = std::max(0.0, close.x - header.x - kPad - 8);
    ctx.text.draw_text_weighted(ctx.scene, title, {header.x + kPad, header.y + 10}, 16, kWeightBold, colors.text, width);
    ctx.text.draw_text(ctx.scene, subtitle, {header.x + kPad, header.y + 33}, 12, colors.text_muted, width);
    ctx.scene.fill_rounded_rect(close, 8, colors.surface_hover);
    draw_centered(ctx, "✕", close, 14, kWeightRegular, colors.text);
    return close;
}

// One message in the compact form (avatar, name, time, text, attachment, reactions) with its
// top at `y`; returns the y below it.
double paint_compact_message(const AppView& app, PaintContext& ctx, const Message& message, Rect column, double y,
                             const TimeRule& times) {
    const auto& colors = ctx.theme.colors;
    const auto& people = app.model.people;
    const Person* author = find_person(people, message.author_id);
    double text_x = column.x + kTextLeft;
    // The width is held at 40 or more even when the column is narrower, so shaping always gets a
    // usable width and the text may then run past the column's right edge.
    double text_width = std::max(40.0, column.right() - kPad - text_x);
    // An author found in people is coloured by their stored colour index; otherwise the colour
    // comes from the author id, so unknown authors still keep one stable colour.
    Avatar::draw_at(ctx.scene, ctx.text, {column.x + kPad + kAvatarRadius, y + kAvatarRadius}, kAvatarRadius,
                    initials_or_unknown(author ? author->initials : "", author),
                    author ? user_color(static_cast<uint32_t>(author->color_idx)) : user_color(message.author_id));
    std::string name = display_name(message.author_id, app.me.user_id, people);
    double name_width =
        ctx.text.draw_text_weighted(ctx.scene, name, {text_x, y}, 14, kWeightSemibold, colors.text, text_width - 50);
    ctx.text.draw_text(ctx.scene, times.time_of_day(message.ts), {text_x + name_width + 8, y + 2}, 11,
                       colors.text_muted);
    y += 20;
    RichTextLayout body = message_body_layout(ctx, message, kBodySize);
    body.shape(ctx.text, text_width);
    ctx.text.draw_rich(ctx.scene, body, {text_x, y});
    // An empty body still takes one line height, so a message with only an attachment or reactions
    // keeps its spacing.
    y += std::max(body.height(), ctx.text.line_height(kBodySize));
    if (message.attachment) {
        y += 6;
        // The tile returns its own height. The last argument is true when the user lacks Attach
        // permission.
        y += paint_attachment_tile(app, ctx, *message.attachment, {text_x, y}, text_width,
                                   !app.permissions.check(Permission::Attach));
    }
    if (!message.reactions.empty()) {
        y += 6;
        // Chips go left to right with 6 px gaps and no wrapping, so the whole reaction row adds
        // exactly one chip height.
        double x = text_x;
        for (const Reaction& reaction : message.reactions) {
            Rect chip = draw_pill(ctx, compact_reaction_label(reaction), {x, y}, kChipHeight, 12, colors.surface,
                                  colors.text);
            x = chip.right() + 6;
        }
        y += kChipHeight;
    }
    // 12 px below every message; the thread loop passes this y on as the next message's top.
    return y + 12;
}

// The reply input with its buttons, or the view-only banner, inside `area`.
void paint_reply_bar(const AppView& app, PaintContext& ctx, HitRegions& regions, Rect area) {
    const auto& colors = ctx.theme.colors;
    // Inset 12 px left and right and 8 px top and bottom; reply_bar_height counts the same 24 and
    // 16.
    Rect bar{area.x + 12, area.y + 8, area.width - 24, area.height - 16};
    // Without Change permission only the banner is drawn, and no hit region is added, so the
    // composer cannot be focused or sent from.
    if (!app.permissions.check(Permission::Change)) {
        card(ctx.scene, bar, ctx.theme, 12);
        draw_centered(ctx, "🔒 View-only access to this workspace", bar, 13, kWeightMedium, colors.text_muted);
        return;
    }
    ctx.scene.fill_rounded_rect(bar, 12, colors.surface);
    soft_outline(ctx.scene, bar, 12, ctx.theme);
    // Buttons sit 5 px above the bar's bottom, so they stay on the last line as the input grows
    // taller.
    double top = bar.bottom() - kButton - 5;
    Rect attach{bar.x + 5, top, kButton, kButton};
    Rect send{bar.right() - 5 - kButton, top, kButton, kButton};
    Rect emoji{send.x - 2 - kButton, top, kButton, kButton};
    ctx.scene.fill_rounded_rect(attach, kButton / 2, colors.surface_hover);
    draw_centered(ctx, "+", attach, 18, kWeightRegular, colors.text);
    draw_centered(ctx, "🙂", emoji, 16, kWeightRegular, colors.text);
    auto& input = app.paint.reply;
    bool empty = input.text().empty();
    // The send button only looks disabled while the input is empty; its hit region is still added
    // below.
    ctx.scene.fill_rounded_rect(send, kButton / 2, empty ? colors.surface_hover : colors.accent);
    draw_centered(ctx, "➤", send, 14, kWeightRegular, empty ? colors.text_muted : colors.on_accent);
    // The input field fills the space between attach and emoji with a 4 px gap on each side,
    // clamped to 0 width.
    Rect field{attach.right() + 4, bar.y + 3, std::max(0.0, emoji.x - attach.right() - 8), bar.height - 6};
    // The layout must be applied before draw, so the input draws and is hit-tested in this frame's
    // field rect.
    input.apply_layout_external(field);
    input.draw(ctx.scene, ctx.text, ctx.theme);
    add_region(regions, field, hit::FocusThread{}, "chat.thread-composer", "Thread reply composer",
               AccessRole::MultiLineTextField, input.focused());
    add_region(regions, attach, hit::Attach{}, "chat.attach", "Attach a workspace file", AccessRole::Button);
    add_region(regions, emoji, hit::ComposerEmoji{}, "chat.composer-emoji", "Insert emoji", AccessRole::Button);
    add_region(regions, send, hit::Send{}, "chat.send", "Send message", AccessRole::Button);
}

double reply_bar_height(const AppView& app, PaintContext& ctx, double width) {
    // The view-only banner's 52 px plus the bar's 16 px of vertical inset.
    if (!app.permissions.check(Permission::Change)) return 52 + 16;
    // The input's width is the panel width less the 24 px inset, three buttons and 16 px of gaps,
    // floored at 60.
    double input = app.input.reply.desired_height(ctx.text, std::max(60.0, width - 24 - 3 * kButton - 16));
    // The bar is never shorter than a button plus 10; the 6 + 16 covers the input's padding and
    // the bar's inset. For example, a 24 px input gives max(24, 40) + 22 = 62.
    return std::max(input, kButton + 10) + 6 + 16;
}

void paint_thread_panel(const AppView& app, PaintContext& ctx, HitRegions& regions, Rect area, const Message& root) {
    const auto& colors = ctx.theme.colors;
    const Channel* channel = app.selected_channel;
    Rect header{area.x, area.y, area.width, kHeaderHeight};
    // The subtitle is "#" followed by the channel name, or just "#" when no channel is selected.
    Rect close = paint_panel_header(ctx, header, "Thread", "#" + (channel ? channel->name : std::string()));
    add_region(regions, close, hit::CloseThread{}, "chat.close-thread", "Close thread", AccessRole::Button);

    // The reply bar's height is worked out first, because the scrolling content gets whatever lies
    // between the header and the bar.
    double bar_height = reply_bar_height(app, ctx, area.width);
    Rect bar{area.x, area.bottom() - bar_height, area.width, bar_height};
    Rect content{area.x, header.bottom(), area.width, std::max(0.0, bar.y - header.bottom())};
    TimeRule times = app.live ? TimeRule::local_now() : TimeRule::fixed();
    std::vector<const Message*> replies = thread_replies(app.model.messages, root.id);

    ctx.scene.push_clip(content);
    // The root message is drawn 14 px below the header, above the reply count and separator.
    double y = paint_compact_message(app, ctx, root, content, content.y + 14, times);
    ctx.text.draw_text_weighted(ctx.scene, reply_count_label(replies.size()), {content.x + kPad, y}, 12,
                                kWeightSemibold, colors.text_muted);
    y += 22;
    separator(ctx.scene, {content.x + kPad, y}, content.width - 2 * kPad, ctx.theme);
    y += 12;
    for (const Message* reply : replies) {
        // Drawing stops once a message would start below the content area; a message that starts
        // inside but runs past the bottom is cut off by the clip.
        if (y > content.bottom()) break;
        y = paint_compact_message(app, ctx, *reply, content, y, times);
    }
    // The clip is popped before the reply bar, so the bar, which lies outside content, is not
    // clipped away.
    ctx.scene.pop_clip();
    paint_reply_bar(app, ctx, regions, bar);
}

void paint_people_panel(const AppView& app, PaintContext& ctx, HitRegions& regions, Rect area) {
    const auto& colors = ctx.theme.colors;
    const auto& model = app.model;
    const auto& nav = app.nav;
    Rect header{area.x, area.y, area.width, kHeaderHeight};
    std::string workspace = workspace_name_or_default(model.workspaces, nav.selected_workspace);
    Rect close = paint_panel_header(ctx, header, people_panel_title(model.people),
                                    people_panel_subtitle(model.people, workspace));
    // In the people panel the header button toggles the right flap rather than closing a thread.
    add_region(regions, close, hit::ToggleRightFlap{}, "chat.toggle-details", "Show people or thread",
               AccessRole::Button);

    Rect list{area.x, header.bottom(), area.width, std::max(0.0, area.bottom() - header.bottom())};
    ctx.scene.push_clip(list);
    double y = list.y + 8;
    for (const Person& person : model.people) {
        // As in the thread panel, people below the list's bottom are skipped.
        if (y > list.bottom()) break;
        Rect row{list.x + 8, y, list.width - 16, kPersonRow};
        if (nav.selected_person && *nav.selected_person == person.id)
            ctx.scene.fill_rounded_rect(row, 8, colors.accent_soft);
        Point centre{row.x + 8 + 16, row.y + row.height / 2};
        Avatar::draw_at(ctx.scene, ctx.text, centre, 16, initials_or_unknown(person.initials, true),
                        user_color(static_cast<uint32_t>(person.color_idx)));
        // An online dot at the avatar's lower right.
        if (person.status == PersonStatus::Online) ctx.scene.fill_circle({centre.x + 12, centre.y + 12}, 4.5, colors.success);
        double text_x = row.x + 8 + 32 + 12;
        double width = std::max(0.0, row.right() - 8 - text_x);
        std::optional<std::string> voice = person_voice_line(person, model.calls, model.channels);
        // With a voice line, the name sits 6 px from the row's top and the voice line at 26;
        // without one, the name is centred vertically.
        double name_y = voice ? row.y + 6 : row.y + (row.height - ctx.text.line_height(14)) / 2;
        ctx.text.draw_text_weighted(ctx.scene, person_row_label(person, app.me.user_id), {text_x, name_y}, 14,
                                    kWeightMedium, colors.text, width);
        if (voice) ctx.text.draw_text(ctx.scene, *voice, {text_x, row.y + 26}, 12, colors.success, width);
        // Rows are spaced by 2 px.
        y += kPersonRow + 2;
    }
    ctx.scene.pop_clip();
}

}  // namespace

double side_panel_width(const AppView& app, double width) {
    // Narrow: nearly the whole width, with a strip of the dimmed conversation left to click.
    if (app.layout.narrow) return std::clamp(width - 56, std::min(kSidePanelWidth, width), width);
    // When not narrow, the panel is its normal width, capped by the space available.
    return std::min(kSidePanelWidth, width);
}

void paint_side_panel(const AppView& app, PaintContext& ctx, HitRegions& regions, Rect area) {
    ctx.scene.fill_rect(area, ctx.theme.colors.surface);
    // A vertical separator along the panel's left edge.
    separator(ctx.scene, {area.x, area.y}, area.height, ctx.theme, true);
    const auto& thread = app.nav.open_thread;
    const Message* root = nullptr;
    // The root is found by a linear search over all messages; if ids repeat, the last match wins.
    if (thread)
        for (const Message& message : app.model.messages)
            if (message.id == *thread) root = &message;
    // A thread id that matches no message falls back to the people panel, just as having no open
    // thread does.
    if (root)
        paint_thread_panel(app, ctx, regions, area, *root);
    else
        paint_people_panel(app, ctx, regions, area);
}

}  // namespace chat::views
