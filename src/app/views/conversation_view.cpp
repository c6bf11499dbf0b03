/*
 * Paints the conversation pane: a header with the channel title and the call and people pills, the
 * message list, and the composer at the bottom. Rows come from build_rows and are measured with
 * measure_row_layout. Their heights are cached in RowHeights under a signature of what each height
 * depends on. While the list is stuck to the bottom, only the rows in view plus a per-frame budget
 * are measured; the rest count with an estimate, and a repaint is requested. On a full
 * measurement, settle_estimates corrects the remembered content height. Visible rows are laid out
 * again at their real position, painted, and their hit regions are clipped to the list.
 */
#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>

#include <orvo_ui/avatar.h>
#include <orvo_ui/button.h>
#include <orvo_ui/colors.h>
#include <orvo_ui/painters.h>
#include <orvo_ui/rich_text_layout.h>
#include <orvo_ui/scene.h>
#include <orvo_ui/text_renderer.h>
#include <orvo_ui/theme.h>

#include "app/views/app_view.h"
#include "app/views/attachment_text.h"
#include "app/views/attachment_tile.h"
#include "app/views/display_text.h"
#include "app/views/message_rows.h"
#include "app/views/paint_helpers.h"
#include "app/views/time_labels.h"
#include "app/views/views.h"

namespace chat::views {

using namespace orvo_ui;

namespace {

// Space above a row that starts a new day, holding the divider line and its date pill.
constexpr double kDividerHeight = 36;
constexpr double kRowPadTop = 8;
constexpr double kRowPadBottom = 10;
// The text column starts 68 in, leaving room for the avatar centred 34 in with radius 18.
constexpr double kTextLeft = 68;
constexpr double kTextRight = 24;
constexpr double kBodySize = 15;
constexpr double kChipHeight = 26;
constexpr double kSummaryHeight = 26;
constexpr double kEditedHeight = 18;
constexpr double kEditorButtons = 30;
constexpr double kHintHeight = 18;

// Everything the row painting needs that is the same for all rows of a frame.
struct RowContext {
    // All members are references, so a RowContext must not outlive the frame objects it refers to.
    const AppView& app;
    PaintContext& ctx;
    const std::vector<Message>& messages;
    const TimeRule& times;
    double width;
    // True when the user lacks the Attach permission. It is passed on to attachment tile sizing
    // and painting.
    bool locked;
};

// Matches only the one message whose id equals the edited id; there is no match when nothing is
// edited.
bool is_editing(const AppView& app, const Message& message) {
    const auto& editing = app.input.editing;
    return editing && *editing == message.id;
}

// Where the parts of a message row go, top to bottom; positions are in the list's coordinates.
struct RowLayout {
    double x = 0;  // the row's left edge
    double text_x = 0;  // where the name, the body and everything under it start
    double text_width = 0;
    double top = 0;
    double header_y = 0;  // avatar, name and time
    double body_y = 0;
    std::optional<RichTextLayout> body;  // shaped; absent while the message is being edited
    double editor_input_height = 0;  // while editing: the input, then the hint and the buttons
    double edited_y = 0;  // the "(edited)" line, on edited messages
    double attachment_y = 0;
    double chips_y = 0;
    double summary_y = 0;  // the thread summary, on messages with replies
    double bottom = 0;

    double height() const { return bottom - top; }
};

// Lays a row out with its top-left corner at (x, top). The body is kept shaped for drawing only
// when `for_paint`: measured rows keep only their height (RowHeights).
RowLayout measure_row_layout(RowContext& rc, const MessageRow& row, double x, double top, bool for_paint) {
    const Message& message = rc.messages[row.message];
    RowLayout layout;
    layout.x = x;
    layout.text_x = kTextLeft + x;
    // The text column width is the width minus 68 on the left and 24 on the right, never below 40.
    // For example, 600 gives 508.
    layout.text_width = std::max(40.0, rc.width - kTextLeft - kTextRight);
    layout.top = top;
    double y = top;
    // A row that starts a day pushes its header down by the 36 of the divider.
    if (row.first) y += kDividerHeight;
    y += kRowPadTop;
    layout.header_y = y;
    // 22 is the header line (name and time) above the body.
    y += 22;
    layout.body_y = y;
    // While editing, the editor's desired height takes the body's place, followed by a 6 gap, the
    // hint line and the button row.
    if (is_editing(rc.app, message)) {
        layout.editor_input_height = rc.app.input.editor.desired_height(rc.ctx.text, layout.text_width);
        y += layout.editor_input_height + 6 + kHintHeight + kEditorButtons;
    } else {
        layout.body = message_body_layout(rc.ctx, message, kBodySize);
        // Shaping at the column width sets the body height; for_paint is passed on so that only
        // painted rows keep what drawing needs.
        layout.body->shape(rc.ctx.text, layout.text_width, for_paint);
        // An empty body still takes one line of the body font.
        y += std::max(layout.body->height(), rc.ctx.text.line_height(kBodySize));
    }
    if (message.edited) {
        y += 2;
        layout.edited_y = y;
        y += kEditedHeight;
    }
    if (message.attachment) {
        y += 8;
        layout.attachment_y = y;
        y += attachment_tile_height(*message.attachment, layout.text_width, rc.locked);
    }
    // The chip line is always reserved, since the add-reaction chip is drawn even without
    // reactions.
    y += 6;
    layout.chips_y = y;
    y += kChipHeight;
    if (row.thread.replies > 0) {
        y += 4;
        layout.summary_y = y;
        y += kSummaryHeight;
    }
    y += kRowPadBottom;
    layout.bottom = y;
    return layout;
}

// The height does not depend on position, because every step adds to y relative to top. So
// measuring at the origin without keeping the shaped body is enough.
double row_height(RowContext& rc, const MessageRow& row) { return measure_row_layout(rc, row, 0, 0, false).height(); }

void paint_day_divider(RowContext& rc, const Message& message, const RowLayout& layout) {
    const auto& colors = rc.ctx.theme.colors;
    std::string label = rc.times.day_label(message.ts);
    // The pill is the label width plus 20, centred on the divider line.
    double label_width = rc.ctx.text.measure_weighted(label, 12, kWeightSemibold) + 20;
    double mid = layout.top + kDividerHeight / 2;
    rc.ctx.scene.line({layout.x + 16, mid}, {layout.x + rc.width - 16, mid}, 1, colors.hairline);
    Rect pill{layout.x + (rc.width - label_width) / 2, mid - 11, label_width, 22};
    rc.ctx.scene.fill_rounded_rect(pill, 11, colors.background);
    draw_centered(rc.ctx, label, pill, 12, kWeightSemibold, colors.text_muted);
}

void paint_row_header(RowContext& rc, const Message& message, const RowLayout& layout) {
    const auto& colors = rc.ctx.theme.colors;
    const auto& people = rc.app.model.people;
    double y = layout.header_y;
    const Person* author = find_person(people, message.author_id);
    // A known author is colored from their color index; an unknown author id is colored from the
    // id itself.
    Color avatar = author ? user_color(static_cast<uint32_t>(author->color_idx)) : user_color(message.author_id);
    Avatar::draw_at(rc.ctx.scene, rc.ctx.text, {layout.x + 34, y + 18}, 18,
                    initials_or_unknown(author ? author->initials : "", author), avatar);
    std::string name = display_name(message.author_id, rc.app.me.user_id, people);
    // The name is capped 60 short of the column so the time fits. Its drawn width places the time
    // 8 to its right.
    double name_width = rc.ctx.text.draw_text_weighted(rc.ctx.scene, name, {layout.text_x, y}, 15, kWeightSemibold,
                                                       colors.text, layout.text_width - 60);
    rc.ctx.text.draw_text(rc.ctx.scene, rc.times.time_of_day(message.ts), {layout.text_x + name_width + 8, y + 3}, 12,
                          colors.text_muted);
}

// The editor of the message being edited, its hint, and its Save and Cancel buttons.
void paint_row_editor(RowContext& rc, const RowLayout& layout, HitRegions& regions) {
    const auto& colors = rc.ctx.theme.colors;
    Scene& scene = rc.ctx.scene;
    // Only the row matching app.input.editing reaches here, so the single editor widget in
    // app.paint serves it.
    auto& editor = rc.app.paint.editor;
    Rect input{layout.text_x, layout.body_y, layout.text_width, layout.editor_input_height};
    editor.set_placeholder("Edit message…");
    editor.apply_layout_external(input);
    editor.draw(scene, rc.ctx.text, rc.ctx.theme);
    regions.push(input, hit::FocusEdit{}, AccessNode("chat.message-edit", "Edit message", AccessRole::MultiLineTextField));
    // These offsets follow measure_row_layout: a 6 gap, the hint, then the 26-high buttons inside
    // the 30 reserved. Changing one without the other makes parts overlap.
    double hint_y = input.bottom() + 6;
    rc.ctx.text.draw_text(scene, "Enter to save · Esc to cancel", {layout.text_x, hint_y}, 12, colors.text_muted);
    Rect save{layout.text_x, hint_y + kHintHeight + 2, 64, 26};
    Rect cancel{save.right() + 8, save.y, 72, 26};
    ButtonStyle save_style;
    save_style.primary = true;
    Button::paint(scene, rc.ctx.text, rc.ctx.theme, save, "Save", save_style);
    Button::paint(scene, rc.ctx.text, rc.ctx.theme, cancel, "Cancel", ButtonStyle{});
    add_region(regions, save, hit::EditSave{}, "chat.edit-save", "Save message edit", AccessRole::Button);
    add_region(regions, cancel, hit::EditCancel{}, "chat.edit-cancel", "Cancel message edit", AccessRole::Button);
}

void paint_edited_note(RowContext& rc, const Message& message, const RowLayout& layout, HitRegions& regions) {
    const char* label = "(edited) · view history";
    double w = rc.ctx.text.draw_text(rc.ctx.scene, label, {layout.text_x, layout.edited_y}, 12,
                                     rc.ctx.theme.colors.text_muted);
    // The region covers only the drawn label, and the history popup is anchored at its
    // bottom-left.
    Rect rect{layout.text_x, layout.edited_y, w, kEditedHeight - 2};
    add_region(regions, rect, hit::EditHistory{message.id, {rect.x, rect.bottom()}}, "chat.edit-history:" + message.id,
               "Show edit history", AccessRole::Button);
}

// Reaction chips, then the add-reaction chip.
void paint_reaction_chips(RowContext& rc, const Message& message, const RowLayout& layout, HitRegions& regions) {
    const auto& colors = rc.ctx.theme.colors;
    const std::string& me = rc.app.me.user_id;
    double chip_x = layout.text_x;
    double y = layout.chips_y;
    for (const Reaction& reaction : message.reactions) {
        // A chip counts as the user's own when their id is among the reaction's users. Own chips
        // get a soft accent fill, an accent outline and a "Remove" label.
        bool mine = std::find(reaction.users.begin(), reaction.users.end(), me) != reaction.users.end();
        std::string label = reaction_chip_label(reaction);
        Rect chip = draw_pill(rc.ctx, label, {chip_x, y}, kChipHeight - 2, 13, mine ? colors.accent_soft : colors.surface,
                              colors.text);
        if (mine) rc.ctx.scene.stroke_rounded_rect(chip, chip.height / 2, 1, colors.accent);
        add_region(regions, chip, hit::Reaction{message.id, reaction.emoji},
                   "chat.reaction:" + message.id + ":" + reaction.emoji,
                   (mine ? "Remove " : "Add ") + reaction.emoji + " reaction", AccessRole::Toggle, mine);
        // Chips run left to right on one line, 6 apart, and the add chip follows the last one.
        chip_x = chip.right() + 6;
    }
    Rect add = draw_pill(rc.ctx, "☺", {chip_x, y}, kChipHeight - 2, 14, colors.surface, colors.text_muted, 34);
    add_region(regions, add, hit::AddReaction{message.id, {add.x, add.bottom()}}, "chat.add-reaction:" + message.id,
               "Add reaction", AccessRole::Button);
}

// The repliers' avatars, the reply count and the time of the last reply; opens the thread.
void paint_thread_summary(RowContext& rc, const MessageRow& row, const Message& message, const RowLayout& layout,
                          HitRegions& regions) {
    const auto& colors = rc.ctx.theme.colors;
    const auto& people = rc.app.model.people;
    double text_x = layout.text_x;
    double y = layout.summary_y;
    double ax = text_x;
    for (const std::string& author_id : row.thread.authors) {
        const Person* author = find_person(people, author_id);
        Avatar::draw_at(rc.ctx.scene, rc.ctx.text, {ax + 10, y + kSummaryHeight / 2}, 10,
                        initials_or_unknown(author ? author->initials : "", author),
                        author ? user_color(static_cast<uint32_t>(author->color_idx)) : user_color(author_id));
        // Each replier avatar takes 24 across; the count and the time follow after a 4 gap.
        ax += 24;
    }
    double w = rc.ctx.text.draw_text_weighted(rc.ctx.scene, row.thread.count_label(), {ax + 4, y + 4}, 13,
                                              kWeightSemibold, colors.link);
    double w2 = rc.ctx.text.draw_text(rc.ctx.scene, "last reply " + rc.times.time_of_day(row.thread.newest_ts),
                                      {ax + 4 + w + 8, y + 5}, 12, colors.text_muted);
    // The clickable rect spans from the first avatar to the end of the last-reply text.
    Rect rect{text_x, y, ax + 4 + w + 8 + w2 - text_x, kSummaryHeight};
    add_region(regions, rect, hit::OpenThread{message.id}, "chat.open-thread:" + message.id, "Open message thread",
               AccessRole::Button);
}

// Paints a row where `layout` puts its parts and registers its regions.
void paint_row(RowContext& rc, const MessageRow& row, const RowLayout& layout, HitRegions& regions) {
    const Message& message = rc.messages[row.message];
    if (row.first) paint_day_divider(rc, message, layout);
    paint_row_header(rc, message, layout);
    // A missing body means the layout found this message being edited, so the editor is painted in
    // its place.
    if (layout.body)
        rc.ctx.text.draw_rich(rc.ctx.scene, *layout.body, {layout.text_x, layout.body_y});
    else
        paint_row_editor(rc, layout, regions);
    if (message.edited) paint_edited_note(rc, message, layout, regions);
    if (message.attachment)
        paint_attachment_tile(rc.app, rc.ctx, *message.attachment, {layout.text_x, layout.attachment_y},
                              layout.text_width, rc.locked);
    paint_reaction_chips(rc, message, layout, regions);
    if (row.thread.replies > 0) paint_thread_summary(rc, row, message, layout, regions);
}

// Everything a row's height depends on besides the row's own layout code.
std::size_t row_signature(const RowContext& rc, const MessageRow& row) {
    // Starts from the text's hash and folds in each further input with a shift-and-xor mix. A
    // change to any of these inputs gives a new signature, so the memo misses and the row is
    // measured again.
    const Message& m = rc.messages[row.message];
    std::size_t h = std::hash<std::string>{}(m.text);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<double>{}(rc.width));
    mix(std::hash<double>{}(rc.ctx.text.text_scale()));
    mix(m.edited);
    // The attachment kind is folded in as variant index plus one, so "no attachment" (0) differs
    // from the first kind (1).
    mix(m.attachment ? m.attachment->value.index() + 1 : 0);
    if (m.attachment) mix(std::hash<std::string>{}(m.attachment->name()));
    mix(row.thread.replies > 0);
    mix(row.first);
    mix(rc.locked);
    mix(m.mentions.size());
    return h;
}

// Rows measured per frame, beyond those in view, while the list is stuck to the bottom and
// heights are still missing (a few milliseconds of text shaping).
constexpr std::size_t kRowsMeasuredPerFrame = 200;

// The height of a one-line row without an attachment: what a row not measured yet counts with.
double estimated_row_height(RowContext& rc, const MessageRow& row) {
    const Message& m = rc.messages[row.message];
    // For example, a row with no day divider and a line height of 20 gives 8 + 22 + 20 + 6 + 26 +
    // 10 = 92.
    double h = (row.first ? kDividerHeight : 0) + kRowPadTop + 22 + rc.ctx.text.line_height(kBodySize) + 6 +
               kChipHeight + kRowPadBottom;
    if (m.edited) h += 2 + kEditedHeight;
    if (row.thread.replies > 0) h += 4 + kSummaryHeight;
    return h;
}

// Per-row heights in row order and their sum, the content height.
struct ListHeights {
    std::vector<double> heights;
    double content = 0;
};

// A row's height measured now and remembered for its signature.
double measure_row(RowContext& rc, const MessageRow& row, RowHeights& memo, std::size_t signature) {
    // Stored under the message id and signature, so the next lookup with an unchanged signature
    // finds it.
    double height = row_height(rc, row);
    memo.store(rc.messages[row.message].id, signature, height);
    return height;
}

// Every row measured (or taken from the heights measured before).
ListHeights measure_all(RowContext& rc, const std::vector<MessageRow>& rows, RowHeights& memo) {
    ListHeights list;
    list.heights.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const MessageRow& row = rows[i];
        double height;
        // The edited row is measured every time and never stored. Its height depends on the
        // editor's content, which the signature does not cover.
        if (is_editing(rc.app, rc.messages[row.message])) {
            height = row_height(rc, row);
        } else {
            std::size_t signature = row_signature(rc, row);
            std::optional<double> known = memo.find(rc.messages[row.message].id, signature);
            height = known ? *known : measure_row(rc, row, memo, signature);
        }
        // The chained assignment stores the height and adds it to the content total.
        list.content += list.heights[i] = height;
    }
    return list;
}

// For a list stuck to the bottom: the rows from the bottom up to `needed` (the view) measured,
// then, when those were all known already, up to kRowsMeasuredPerFrame more; the rest counted
// with an estimate and listed in memo.estimated.
ListHeights measure_from_bottom(RowContext& rc, const std::vector<MessageRow>& rows, RowHeights& memo, double needed) {
    ListHeights list;
    list.heights.resize(rows.size());
    memo.estimated.clear();
    size_t fresh = 0;
    std::optional<size_t> budget;
    double covered = 0;
    // Walks from the last row upward. covered sums the heights so far, and a row is in view while
    // covered is still below needed.
    for (size_t i = rows.size(); i-- > 0;) {
        const MessageRow& row = rows[i];
        const Message& message = rc.messages[row.message];
        bool in_view = covered < needed;
        // The budget is fixed at the first row out of view. It is 200 if no in-view row needed
        // shaping (fresh is 0) and 0 otherwise, so a frame that shaped visible rows shapes nothing
        // more.
        if (!in_view && !budget) budget = fresh == 0 ? kRowsMeasuredPerFrame : 0;
        double height;
        if (is_editing(rc.app, message)) {
            height = row_height(rc, row);
        } else {
            std::size_t signature = row_signature(rc, row);
            if (auto known = memo.find(message.id, signature)) {
                height = *known;
            } else if (in_view || *budget > 0) {
                if (!in_view) --*budget;
                ++fresh;
                height = measure_row(rc, row, memo, signature);
            } else {
                // Rows past the budget count with the estimate and are listed with their
                // signature, so a later full measurement can correct the content height.
                height = estimated_row_height(rc, row);
                memo.estimated.push_back({message.id, signature, height});
            }
        }
        list.heights[i] = height;
        covered += height;
    }
    for (double h : list.heights) list.content += h;
    return list;
}

// The previous frame counted some rows with an estimate and remembered that content height;
// now that every row is measured, it becomes the height those rows measure (a row that changed
// since keeps its estimate: what it measured before is not known).
void settle_estimates(ListScroll& scroll, RowHeights& memo) {
    if (memo.estimated.empty()) return;
    // Corrects only if the remembered content height is the one that included these estimates. For
    // example, an estimate of 92 for a row that measures 140 raises it by 48, so the offset
    // adjustment in paint_list does not jump.
    if (scroll.previous_content_height > 0 && scroll.previous_content_height == memo.estimated_content) {
        double correction = 0;
        for (const RowHeights::Estimated& e : memo.estimated)
            if (auto measured = memo.find(e.message, e.signature)) correction += *measured - e.estimate;
        scroll.previous_content_height += correction;
    }
    memo.estimated.clear();
}

bool show_menu_button(const AppView& app) {
    const AppView& state = app;
    bool thread_open = state.nav.open_thread.has_value();
    // With a thread open in the compact layout, the menu button is hidden.
    if (thread_open && state.layout.compact) return false;
    // Otherwise it shows on narrow layouts or whenever the left flap is closed.
    return state.layout.narrow || !state.overlays.left_flap.is_open();
}

void paint_header(const AppView& app, PaintContext& ctx, HitRegions& regions, Rect header, const Channel* channel) {
    const auto& colors = ctx.theme.colors;
    const auto& model = app.model;
    ctx.scene.fill_rect(header, colors.background);
    separator(ctx.scene, {header.x, header.bottom() - 1}, header.width, ctx.theme);
    double x = header.x + 20;
    if (show_menu_button(app)) {
        Rect menu{header.x + 12, header.y + 14, 32, 32};
        ctx.scene.fill_rounded_rect(menu, 8, colors.surface_hover);
        draw_centered(ctx, "☰", menu, 16, kWeightRegular, colors.text);
        add_region(regions, menu, hit::ToggleLeftFlap{}, "chat.toggle-navigation", "Show conversation navigation",
                   AccessRole::Button);
        x = menu.right() + 12;
    }
    double right = header.right() - 16;
    // The pill shows the number of people in the model.
    std::string people_label = "👥 " + std::to_string(model.people.size());
    Rect people = draw_pill_right(ctx, people_label, right, header.y + 15, 30, 13, colors.surface_hover, colors.text);
    add_region(regions, people, hit::ToggleRightFlap{}, "chat.toggle-details", "Show people or thread",
               AccessRole::Button);
    right = people.x - 8;
    // The call pill is offered only when the current user is among the people.
    if (find_person(model.people, app.me.user_id)) {
        bool in_call = app.call.local.in_call;
        Rect call = draw_pill_right(ctx, in_call ? "● In call" : "📹 Call", right, header.y + 15, 30, 13,
                                    in_call ? colors.success.with_alpha(0.25) : colors.accent,
                                    in_call ? colors.success : colors.on_accent);
        add_region(regions, call, hit::StartCall{}, "chat.start-call", "Start or open call", AccessRole::Button);
        right = call.x - 8;
    }
    // Without a channel, the header shows only the pills and the menu.
    if (!channel) return;
    // The title and subtitle are capped to the space between the menu and the leftmost pill.
    double width = std::max(0.0, right - x - 8);
    ctx.text.draw_text_weighted(ctx.scene, channel_title(*channel), {x, header.y + 10}, 17, kWeightBold, colors.text,
                                width);
    ctx.text.draw_text(ctx.scene, channel_subtitle(*channel, model.workspaces), {x, header.y + 33}, 12,
                       colors.text_muted, width);
}

void paint_empty(const AppView& app, PaintContext& ctx, Rect list, const Channel& channel) {
    const auto& colors = ctx.theme.colors;
    // The icon, name and line form a block whose top sits 70 above the list's middle.
    double y = list.y + list.height / 2 - 70;
    draw_centered(ctx, "#", {list.x, y, list.width, 60}, 48, kWeightBold, colors.text_muted);
    draw_centered(ctx, "#" + channel.name, {list.x, y + 64, list.width, 28}, 20, kWeightBold, colors.text);
    std::string line = empty_conversation_text(channel.name, app.permissions.check(Permission::Change));
    draw_centered(ctx, line, {list.x + 24, y + 98, list.width - 48, 22}, 14, kWeightRegular, colors.text_muted);
}

void paint_list(const AppView& app, PaintContext& ctx, HitRegions& regions, Rect list, double composer_top) {
    const Navigation& nav = app.nav;
    ListScroll& scroll = app.paint.scroll;
    const auto& messages = app.model.messages;
    TimeRule times = app.live ? TimeRule::local_now() : TimeRule::fixed();
    RowContext rc{app, ctx, messages, times, list.width, !app.permissions.check(Permission::Attach)};
    std::vector<MessageRow> rows = build_rows(messages);
    RowHeights& memo = app.paint.row_heights;
    // Stuck to the bottom, the view shows the rows that reach up from the bottom edge.
    bool bottom_only = scroll.stick_to_bottom && !scroll.to_revealed && scroll.offset <= 0.5;
    // needed is the view height plus the small offset allowed while stuck, at most 0.5.
    ListHeights measured = bottom_only ? measure_from_bottom(rc, rows, memo, list.height + std::max(0.0, scroll.offset))
                                       : measure_all(rc, rows, memo);
    if (bottom_only && !memo.estimated.empty()) app.paint.request_repaint();  // measure on next frame
    // Settling runs only after a full measurement, when the estimated rows have been measured and
    // stored.
    if (!bottom_only) settle_estimates(scroll, memo);
    const std::vector<double>& heights = measured.heights;
    // When the list is not stuck, growth since the last frame is added to the offset, so the rows
    // in view keep their place as content grows above or below.
    double content = measured.content;

    // Scrolling: the offset is the distance of the view from the bottom of the content.
    if (!scroll.stick_to_bottom && !scroll.to_revealed && scroll.previous_content_height > 0)
        scroll.offset += content - scroll.previous_content_height;
    // A reply is replaced by its parent's id before the row lookup. The request is cleared whether
    // or not a row is found.
    if (scroll.to_revealed) {
        if (nav.revealed_message) {
            std::string target = *nav.revealed_message;
            for (const Message& m : messages)
                if (m.id == target && m.parent) target = *m.parent;
            size_t index = row_of(rows, messages, target);
            if (index < rows.size()) {
                double top = 0;
                for (size_t i = 0; i < index; ++i) top += heights[i];
                double centre = top + heights[index] / 2;
                // Puts the row's centre at the list's middle. For example, content 2000, centre
                // 1500 and list 600 give 500 - 300 = 200.
                scroll.offset = (content - centre) - list.height / 2;
            }
        }
        scroll.to_revealed = false;
    }
    double max_offset = std::max(0.0, content - list.height);
    // For example, content 400 in a 600 list gives a maximum of 0, pinning the view to the bottom.
    scroll.offset = std::clamp(scroll.offset, 0.0, max_offset);
    // Any offset within 0.5 of the bottom makes the list stick again.
    scroll.stick_to_bottom = scroll.offset <= 0.5;
    scroll.previous_content_height = content;
    // Remembered so settle_estimates can recognise the frame whose content included the estimates.
    memo.estimated_content = content;

    ctx.scene.push_clip(list);
    // The content's bottom sits offset below the list's bottom. Content shorter than the list is
    // aligned to the bottom instead.
    double y = list.bottom() - content + scroll.offset;
    if (content < list.height) y = list.bottom() - content;
    const auto& colors = ctx.theme.colors;
    for (size_t i = 0; i < rows.size(); ++i) {
        double h = heights[i];
        // Only rows overlapping the list are painted; the others only advance y.
        if (y + h >= list.y && y <= list.bottom()) {
            const Message& message = messages[rows[i].message];
            // The highlight and menu region start below the day divider.
            double row_y = y + (rows[i].first ? kDividerHeight : 0);
            Rect row_rect{list.x, row_y, list.width, y + h - row_y};
            if (nav.revealed_message && *nav.revealed_message == message.id)
                ctx.scene.fill_rect(row_rect, colors.accent_soft.with_alpha(0.55));
            // The body region first, so the elements painted inside it win.
            regions.push(row_rect.intersect(list), hit::MessageMenu{message.id}, AccessNode());
            // Regions are collected per row so each can be clipped to the list and dropped when it
            // lies fully outside.
            HitRegions row_regions;
            // Laid out again at the real position with for_paint set. The same code gives the
            // height used above, so the painted row fills its slot.
            paint_row(rc, rows[i], measure_row_layout(rc, rows[i], list.x, y, true), row_regions);
            for (const HitRegion& region : row_regions.regions()) {
                Rect visible = region.rect.intersect(list);
                if (visible.is_empty()) continue;
                regions.push(visible, region.target, region.node);
            }
        }
        y += h;
    }
    ctx.scene.pop_clip();

    // The jump button floats 44 above the composer whenever the list is scrolled away from the
    // bottom.
    if (!scroll.stick_to_bottom) {
        const char* label = "↓ Jump to latest";
        double w = ctx.text.measure(label, 13) + 28;
        Rect jump{list.x + (list.width - w) / 2, composer_top - 44, w, 32};
        shadow(ctx.scene, jump, 16, 2);
        ctx.scene.fill_rounded_rect(jump, 16, colors.accent);
        draw_centered(ctx, label, jump, 13, kWeightSemibold, colors.on_accent);
        add_region(regions, jump, hit::JumpToLatest{}, "chat.jump-to-latest", "Jump to latest message",
                   AccessRole::Button);
    }
}

}  // namespace

void paint_conversation(const AppView& app, PaintContext& ctx, HitRegions& regions, Rect area) {
    const auto& colors = ctx.theme.colors;
    ctx.scene.fill_rect(area, colors.background);
    const Channel* channel = app.selected_channel;
    Rect header{area.x, area.y, area.width, kHeaderHeight};
    double composer = composer_height(app, ctx, area.width);
    Rect composer_area{area.x, area.bottom() - composer, area.width, composer};
    Rect list{area.x, header.bottom(), area.width, std::max(0.0, composer_area.y - header.bottom())};
    if (channel) {
        if (app.model.messages.empty() && !app.nav.inbox)
            paint_empty(app, ctx, list, *channel);
        else
            paint_list(app, ctx, regions, list, composer_area.y);
        paint_composer(app, ctx, regions, composer_area);
    }
    paint_header(app, ctx, regions, header, channel);
}

}  // namespace chat::views
