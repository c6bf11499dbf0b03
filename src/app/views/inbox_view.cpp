// The inbox in the sidebar: conversations of every workspace, one group per workspace.

#include <algorithm>

#include <orvo_ui/colors.h>
#include <orvo_ui/scene.h>
#include <orvo_ui/text_renderer.h>
#include <orvo_ui/theme.h>

#include "app/views/app_view.h"
#include "app/views/display_text.h"
#include "app/views/paint_helpers.h"
#include "app/views/panel_text.h"
#include "app/views/views.h"

namespace chat::views {

using namespace orvo_ui;

namespace {

// Height of a workspace header. The upper-cased name is drawn 10 below the group's top, then y
// moves down by this amount before the first row.
constexpr double kGroupHeight = 30;
constexpr double kRowHeight = 32;

}  // namespace

// Paints the groups from `top` downward and returns the y just past the last painted group,
// including its 6-unit gap. The bottom check runs only after a whole group, so the last group can
// run past the column.
double paint_inbox(const AppView& app, PaintContext& ctx, HitRegions& regions, Rect column, double top) {
    const auto& colors = ctx.theme.colors;
    const auto& model = app.model;
    const auto& nav = app.nav;
    double y = top;
    for (const InboxGroup& group : inbox_groups(model.workspaces, model.channels)) {
        ctx.text.draw_text_weighted(ctx.scene, upper_case(group.workspace_name),
                                    {column.x + 16, y + 10}, 11, kWeightBold, colors.text_muted, column.width - 32);
        y += kGroupHeight;
        std::string initials = workspace_initials(group.workspace_name);
        for (const Channel* channel : group.channels) {
            Rect row{column.x + 8, y, column.width - 16, kRowHeight};
            // A row counts as selected only when both the channel id and its workspace id match
            // the navigation state, since rows from every workspace share this list.
            bool selected = channel->id == nav.selected_channel && channel->workspace_id == nav.selected_workspace;
            if (selected) ctx.scene.fill_rounded_rect(row, 6, colors.surface_hover);
            Rect badge{row.x + 4, row.y + 5, 22, 22};
            ctx.scene.fill_rounded_rect(badge, 6, colors.surface_raised);
            draw_centered(ctx, initials, badge, 10, kWeightBold, colors.text_muted);
            // `right` is the free right edge of the row. An unread pill takes space from it, so
            // the name's width limit shrinks by the pill plus 6.
            double right = row.right() - 6;
            if (channel->unread > 0) {
                Rect count = draw_pill_right(ctx, std::to_string(channel->unread), right, row.y + 7, 18, 11,
                                             colors.danger, Color::rgb(0xFFFFFF));
                right = count.x - 6;
            }
            Color name_color = (selected || channel->unread > 0) ? colors.text : colors.text_muted;
            // Centres one line of size-14 text vertically in the 32-high row.
            double text_top = row.y + (row.height - ctx.text.line_height(14)) / 2;
            // The max(0, …) keeps the width limit non-negative when a wide count pill leaves no
            // room. Unread channels are drawn semibold.
            ctx.text.draw_text_weighted(ctx.scene, "# " + channel->name, {badge.right() + 8, text_top}, 14,
                                        channel->unread > 0 ? kWeightSemibold : kWeightRegular, name_color,
                                        std::max(0.0, right - badge.right() - 8));
            // The label is built in inbox mode, so it ends with ", from {workspace}".
            add_region(regions, row, hit::Channel{channel->id}, "chat.channel:" + channel->id,
                       channel_node_label(*channel, true, model.workspaces), AccessRole::ListEntry, selected);
            y += kRowHeight;
        }
        y += 6;
        if (y > column.bottom()) break;
    }
    return y;
}

}  // namespace chat::views
