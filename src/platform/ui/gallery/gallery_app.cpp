/*
 * Runs a one-window gallery that paints samples of text, avatars, buttons, two text inputs, a
 * picture, a video frame, a draggable call card, a sliding panel, tooltips and a context menu.
 * Each paint rebuilds m_regions, the hit areas that input_event, accessibility_tree and
 * semantic_action look up later, so input is matched against the last painted frame. update, the
 * input handlers and the surface reports set m_dirty, and take_repaint_request hands that flag
 * over once. With a report folder, paint keeps a copy of its scene and writes pointer targets to a
 * "ready" file, and F12 renders that copy offscreen and writes a summary.
 */
#include "gallery_app.h"

#include <cmath>
#include <fstream>

#include "orvo_ui/avatar.h"
#include "orvo_ui/button.h"
#include "orvo_ui/colors.h"
#include "orvo_ui/format.h"
#include "orvo_ui/i18n_manager.h"
#include "orvo_ui/offscreen_renderer.h"
#include "orvo_ui/painters.h"
#include "orvo_ui/rich_text_layout.h"
#include "orvo_ui/text_renderer.h"
#include "orvo_ui/theme.h"
#include "orvo_ui/widget_layout.h"

using namespace orvo_ui;

namespace gallery {

namespace {

// ensure_strings registers this resource text; paint fills the subtitle's $renderer argument.
const char* kStrings =
    "# Texts of the toolkit gallery.\n"
    "gallery-title = orvo_ui gallery\n"
    "gallery-subtitle = Every widget of the toolkit, drawn by { $renderer }\n";

// Command codes carried by the menu items. input_event maps a chosen code back to its label
// through these same constants.
constexpr uint32_t kMenuRename = 0, kMenuPin = 10, kMenuArchive = 8, kMenuDelete = 1;

// Initialises the i18n manager with en-US only if nothing has initialised it yet, then adds the
// gallery strings to whichever locale is current. The thread_local flag stops the constructor and
// every paint from adding the resource again on the same thread.
void ensure_strings() {
    thread_local bool registered = false;
    if (registered) return;
    auto& i18n = I18nManager::current();
    if (!i18n.is_initialized()) i18n.init("en-US");
    i18n.add_resource(i18n.current_locale(), kStrings);
    registered = true;
}

// A generated picture: a dusk gradient with a sun, as PNG bytes (decoded by the image store).
std::optional<std::vector<uint8_t>> sunset_png() {
    // Draws twenty 10-pixel bands with mix fraction i/19, which runs from 0 for the top band to 1
    // for the bottom one. A failed render or encode yields nullopt, which the image provider
    // passes on.
    OffscreenRenderer r(320, 200);
    Scene s;
    for (int i = 0; i < 20; ++i)
        s.fill_rect({0, i * 10.0, 320, 10}, Color::rgb(0x2B1B4A).mix(Color::rgb(0xF28C38), i / 19.0));
    s.fill_circle({220, 150}, 38, Color::rgb(0xFFD37A));
    s.fill_rect({0, 170, 320, 30}, Color::rgb(0x1B2238));
    if (!r.render_resilient(s).is_ok()) return std::nullopt;
    auto png = r.encode_png();
    if (!png) return std::nullopt;
    return std::move(*png);
}

// Builds a w×h RGBA buffer, four bytes per pixel, row-major with a stride of w*4. Column x takes
// bar x*7/w: for w=160, column 22 gives 154/160, which is bar 0, and column 23 gives 161/160,
// which is bar 1. Alpha is always 255.
std::vector<uint8_t> colour_bars(int w, int h) {
    static const uint32_t kBars[] = {0xC0C0C0, 0xC0C000, 0x00C0C0, 0x00C000, 0xC000C0, 0xC00000, 0x0000C0};
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t c = kBars[x * 7 / w];
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(c >> 16);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c);
            p[3] = 255;
        }
    return rgba;
}

}  // namespace

GalleryApp::GalleryApp(std::optional<std::filesystem::path> report_folder) : m_report_folder(std::move(report_folder)) {
    ensure_strings();
    m_composer.set_placeholder("Message #gallery");
    m_composer.set_local_author("u_gallery");
    m_name.set_placeholder("Channel name");
    m_name.set_text("design-review");
    m_images.register_provider("gallery", [](const std::string& uri) -> std::optional<std::vector<uint8_t>> {
        if (uri == "gallery://sunset") return sunset_png();
        return std::nullopt;
    });
    auto bars = colour_bars(160, 90);
    m_video.set_rgba_frame(160, 90, bars.data(), 160 * 4);
    m_menu.push("Rename", {kMenuRename, MenuIcon::Pencil});
    m_menu.push("Pin / unpin", {kMenuPin, MenuIcon::Pin});
    m_menu.push("Archive / unarchive", {kMenuArchive, MenuIcon::Archive});
    m_menu.push("Delete", {kMenuDelete, MenuIcon::Trash, true});
}

// An unknown name changes nothing, so "gallery" leaves the default state. Before the first
// after_layout the viewport is empty, so the menu opens without clamping.
void GalleryApp::apply_scene(const std::string& name) {
    if (name == "gallery-menu") open_menu({300, 330});
    if (name == "gallery-panel") {
        m_panel.pin(1);
        m_composer.set_text("Shift+Enter for a new line,\nEnter sends.");
        m_composer.set_focused(true);
    }
}

// Lets a shot see the decoded sunset instead of the loading placeholder; 10 is passed to the store
// as shown.
void GalleryApp::settle() { m_images.block_until_idle(10); }

void GalleryApp::update(FrameContext& ctx) {
    m_now = ctx.now;
    m_scale_factor = ctx.scale_factor;
    // The sunset is requested every frame and the result is discarded here; paint asks for it
    // again.
    m_images.get("gallery://sunset");
    // A change reported by the tooltip host requests a repaint.
    if (m_tooltips.tick(ctx.now)) m_dirty = true;
}

// Of these nodes, after_layout reads back only composer, name, video and call-area. paint places
// the other samples with its own arithmetic, and its left_w uses the same 1.2 share given to the
// left column here.
WidgetNode GalleryApp::build(FrameContext&) {
    WidgetNode root = WidgetNode::column("root").padded({24, 16, 24, 16}, 12);
    root.add(WidgetNode::stack("header").sized(Length::fill(), Length::fixed(56)));
    WidgetNode& body = root.add(WidgetNode::row("body").padded({}, 24));
    WidgetNode& left = body.add(WidgetNode::column("left").sized(Length::fill(1.2), Length::fill()).padded({}, 12));
    left.add(WidgetNode::stack("text").sized(Length::fill(), Length::fixed(120)));
    left.add(WidgetNode::stack("avatars").sized(Length::fill(), Length::fixed(56)));
    left.add(WidgetNode::row("buttons").sized(Length::fill(), Length::fixed(36)));
    left.add(WidgetNode::stack("composer").sized(Length::fill(), Length::fixed(96)));
    left.add(WidgetNode::stack("name").sized(Length::fill(), Length::fixed(36)));
    left.add(WidgetNode::stack("status"));
    WidgetNode& right = body.add(WidgetNode::column("right").padded({}, 12));
    right.add(WidgetNode::row("media").sized(Length::fill(), Length::fixed(150)).padded({}, 12));
    // children.back() is the media row added just above.
    right.children.back().add(WidgetNode::stack("image"));
    right.children.back().add(WidgetNode::stack("video"));
    right.add(WidgetNode::stack("call-area"));
    return root;
}

// Insets the card 10% on each side, 48 below the area's top, and caps its height at 200. For
// example, an area 500 wide at x=100 gives a card at x=150 that is 400 wide.
void GalleryApp::after_layout(const WidgetLayout& layout, FrameContext& ctx) {
    m_viewport = {0, 0, ctx.window_size.width, ctx.window_size.height};
    if (auto r = layout.rect("composer")) m_composer.apply_layout_external(*r);
    if (auto r = layout.rect("name")) m_name.apply_layout_external(*r);
    if (auto r = layout.rect("video")) m_video.apply_layout(*r);
    if (auto area = layout.rect("call-area")) {
        Rect card{area->x + area->width * 0.1, area->y + 48, area->width * 0.8, std::min(200.0, area->height - 60)};
        m_placement.set_attached_chrome(card, {12, 40, 12, 0});
    }
}

// Searches from the last region pushed, so where rects overlap, the region painted later wins.
std::optional<size_t> GalleryApp::region_at(Point p) const {
    for (size_t i = m_regions.size(); i-- > 0;)
        if (m_regions[i].rect.contains(p)) return i;
    return std::nullopt;
}

// Clamps the menu into the viewport once after_layout has set one.
void GalleryApp::open_menu(Point at) {
    if (m_viewport.is_empty())
        m_menu.open_at(at);
    else
        m_menu.open_at_clamped(at, m_viewport);
    m_dirty = true;
}

// Composer, Name and DragGrip do nothing here, but every target still requests a repaint.
void GalleryApp::run(Target target, Point at) {
    switch (target) {
        case Target::ClickMe: ++m_clicks; break;
        case Target::TogglePanel: m_panel.set_open(!m_panel.is_open(), m_now); break;
        case Target::OpenMenu: open_menu(at); break;
        case Target::Leave: m_sent.clear(); break;
        default: break;
    }
    m_dirty = true;
}

// Handles the event in this order: the F12 report, the open menu, pointer tracking with tooltips,
// the two text inputs, then the painted regions. Returning true marks the event consumed.
bool GalleryApp::input_event(const InputEvent& event, EventContext& ctx) {
    m_now = ctx.now;
    m_dirty = true;
    // F12 acts only with a report folder. m_dirty is cleared so that writing the report does not
    // request a repaint of its own.
    if (const auto* key = std::get_if<KeyEvent>(&event); key && key->pressed && key->key == Key::F12 && m_report_folder) {
        write_report();
        m_dirty = false;
        return true;
    }
    // While the menu is open, a choice records its label and swallows the event. Otherwise only
    // pointer moves and non-primary button events go on to the rest of the window, so any other
    // event, including a primary click, stops here.
    if (m_menu.is_open()) {
        MenuResponse r = m_menu.handle_event(event);
        if (r.chosen) {
            // Maps the chosen code to the label shown in the status line; a code not listed keeps
            // the previous choice.
            static const std::pair<uint32_t, const char*> kNames[] = {{kMenuRename, "Rename"},
                                                                       {kMenuPin, "Pin / unpin"},
                                                                       {kMenuArchive, "Archive / unarchive"},
                                                                       {kMenuDelete, "Delete"}};
            for (const auto& [code, label] : kNames)
                if (code == *r.chosen) m_menu_choice = label;
            return true;
        }
        if (r.consumed) return true;
        bool passes = std::holds_alternative<PointerMoveEvent>(event) ||
                      (std::holds_alternative<PointerButtonEvent>(event) &&
                       std::get<PointerButtonEvent>(event).button != PointerButton::Primary);
        if (!passes) return true;
    }
    // Only a region with a non-empty label yields a hovered node, whose id uses the Target's enum
    // value. Any other position passes nullopt to the tooltip host.
    if (const auto* move = std::get_if<PointerMoveEvent>(&event)) {
        m_pointer = move->position;
        if (m_placement.is_dragging()) m_placement.update_drag(move->position);
        std::optional<AccessNode> hovered;
        if (auto i = region_at(m_pointer); i && !m_regions[*i].label.empty())
            hovered = AccessNode("gallery." + std::to_string(static_cast<int>(m_regions[*i].target)), m_regions[*i].label,
                                 AccessRole::Button, false, m_regions[*i].rect);
        m_tooltips.on_pointer(ctx.now, hovered);
    }
    // Both inputs see every event that gets this far; the name input is called even when the
    // composer consumed the event.
    TextInputResponse composer = m_composer.handle_event(event, ctx);
    // Submit stores the text as sent only if it is non-empty, and always clears the composer.
    if (composer.submit) {
        if (!m_composer.text().empty()) m_sent.push_back(m_composer.text());
        m_composer.set_text("");
    }
    TextInputResponse name = m_name.handle_event(event, ctx);
    if (composer.consumed || name.consumed) return true;

    if (const auto* button = std::get_if<PointerButtonEvent>(&event)) {
        auto hit = region_at(button->position);
        // A secondary release opens the menu at the pointer anywhere, before any region is
        // checked.
        if (button->button == PointerButton::Secondary && !button->pressed) {
            open_menu(button->position);
            return true;
        }
        if (button->button != PointerButton::Primary) return false;
        // A primary press on the grip starts a drag within the viewport. Its release ends the
        // drag, and if end_drag reports that the pointer left the window, the card is detached to
        // a desktop surface the size of the card, which floating_surface then describes.
        if (button->pressed && hit && m_regions[*hit].target == Target::DragGrip) {
            m_placement.begin_drag(m_viewport, button->position);
            return true;
        }
        if (!button->pressed && m_placement.is_dragging()) {
            bool left_window = m_placement.end_drag();
            if (left_window) {
                Rect r = m_placement.rect(m_now);
                m_placement.detach_to_desktop({0, 0, r.width, r.height});
                m_detached = true;
            }
            return true;
        }
        // Other primary events act on release only, yet a press over a region is still reported as
        // handled.
        if (!button->pressed && hit) run(m_regions[*hit].target, button->position);
        return hit.has_value();
    }
    return false;
}

// Ids carry the region's index from the last paint, "gallery.region:N", which semantic_action
// parses back. A paint in between can change which region N names.
std::optional<AccessNode> GalleryApp::accessibility_tree() {
    AccessNode root("gallery", "orvo_ui gallery", AccessRole::Window);
    for (size_t i = 0; i < m_regions.size(); ++i)
        root.children.emplace_back("gallery.region:" + std::to_string(i), m_regions[i].label, AccessRole::Button, false,
                                   m_regions[i].rect);
    if (auto menu = m_menu.accessibility()) root.children.push_back(std::move(*menu));
    return root;
}

bool GalleryApp::semantic_action(const std::string& target_id, const SemanticAction& action) {
    // Menu item ids go to the menu whatever state the menu is in.
    if (target_id.rfind("context-menu:item:", 0) == 0) return m_menu.perform_semantic_action(target_id, action).consumed;
    const std::string prefix = "gallery.region:";
    if (target_id.rfind(prefix, 0) != 0) return false;
    // strtoul stops at the first non-digit, and an index beyond the current regions is rejected.
    size_t index = std::strtoul(target_id.c_str() + prefix.size(), nullptr, 10);
    if (index >= m_regions.size()) return false;
    // Text-editing actions on the composer's region go to the composer. Any other action must be
    // Activate or Press, and it runs the target as a click at the region's centre.
    if (m_regions[index].target == Target::Composer && action.is_text_editing()) return m_composer.perform_action(action);
    if (action.kind != SemanticActionKind::Activate && action.kind != SemanticActionKind::Press) return false;
    run(m_regions[index].target, m_regions[index].rect.center());
    return true;
}

// Busy while the panel animates, a drag or hand-off animation runs, or the image store is not
// idle.
bool GalleryApp::is_busy() const {
    return m_panel.is_animating() || m_placement.is_dragging() || m_placement.is_handoff_animating(m_now) ||
           !const_cast<ImageStore&>(m_images).is_idle();
}

// Returns the flag and clears it, so each request is reported once.
bool GalleryApp::take_repaint_request() {
    bool dirty = m_dirty;
    m_dirty = false;
    return dirty;
}

// Draws the card into any rect: the window's card under the placement transform, or the whole
// detached surface. Each call also appends the grip to m_regions.
void GalleryApp::paint_card(PaintContext& ctx, const Rect& card) {
    const Theme& theme = ctx.theme;
    Scene& s = ctx.scene;
    shadow(s, card, 10, 3);
    s.fill_rounded_rect(card, 10, theme.colors.surface_raised);
    soft_outline(s, card, 10, theme);
    panel_border(s, card, 10, theme);
    Rect grip{card.x, card.y, card.width, 24};
    floating_drag_grip(s, grip, theme);
    m_regions.push_back({grip, Target::DragGrip, "Drag the call card"});
    ctx.text.draw_text_weighted(s, "▾ 3 in call · peer-to-peer", {card.x + 12, card.y + 24}, 11, kWeightMedium,
                                theme.colors.text_muted, card.width - 24);
    // The avatar's diameter is 20% of the card width, kept within 22..52, then halved. A 400-wide
    // card gives 80, clamped to 52, so the radius is 26. The centre's y works out to the card's
    // vertical middle.
    double radius = std::clamp(card.width * 0.2, 22.0, 52.0) / 2;
    Point center{card.center().x, card.y + 40 + (card.height - 80) / 2};
    Avatar::draw_at(s, ctx.text, center, radius, Avatar::initials_for_name("You"), user_color("u_gallery"));
    s.stroke_rounded_rect(card, 10, 2.5, theme.colors.talking);
    double w = ctx.text.measure("Camera off", 12);
    ctx.text.draw_text(s, "Camera off", {center.x - w / 2, center.y + radius + 6}, 12, theme.colors.text_muted);
}

// m_regions is cleared first, and every region pushed below, in paint order, is what hit tests use
// until the next paint. Region 0 is always the "Click me" button, which the ready file relies on.
void GalleryApp::paint(PaintContext& ctx) {
    ensure_strings();
    m_now = ctx.now;
    m_regions.clear();
    const Theme& theme = ctx.theme;
    const Palette& c = theme.colors;
    Scene& s = ctx.scene;
    TextRenderer& text = ctx.text;
    auto& i18n = I18nManager::current();
    double W = ctx.viewport.width, H = ctx.viewport.height;
    s.fill_rect({0, 0, W, H}, c.background);

    // Header.
    text.draw_text_weighted(s, i18n.lookup("gallery-title"), {24, 16}, 22, kWeightBold, c.text);
    text.draw_text(s, i18n.lookup("gallery-subtitle", {{"renderer", "Cairo and Pango"}}), {24, 46}, 13, c.text_muted);
    separator(s, {24, 76}, W - 48, theme);

    // The content width (W less 48 of padding and a 24 gap) times 1.2/2.2. For example, W=1200
    // gives 1128*1.2/2.2 ≈ 615.
    double left_w = (W - 48 - 24) * 1.2 / 2.2;
    double x = 24, y = 88;

    // Text: rich text with a mention, emoji and ellipsis.
    const std::string sample =
        "Shipping the composer on the shared TextInput — @Dana take a look 🎉🚀. Mentions are "
        "highlighted, long lines wrap, and colour emoji come from Noto.";
    RichTextLayout rich(sample, 15, c.text);
    // The span is given the byte offsets that find returns, five bytes long.
    size_t mention = sample.find("@Dana");
    rich.add_span({mention, mention + 5, c.mention_text, c.mention_background, kWeightSemibold});
    rich.set_max_lines(3);
    rich.shape(text, left_w);
    text.draw_rich(s, rich, {x, y});
    text.draw_text(s, "A very long channel name that will not fit in its row at all, shortened with an ellipsis",
                   {x, y + rich.height() + 8}, 13, c.text_muted, left_w * 0.7);
    text.draw_text(s, format::bytes(84992) + " · " + format::bytes(132480), {x, y + rich.height() + 30}, 12,
                   c.text_muted);
    // A fixed advance of 132, whatever height the rich text measured.
    y += 132;

    // Avatars.
    const char* names[] = {"Ada Lovelace", "Grace Hopper", "émile zola", "Dana", "build-bot"};
    // Places five avatars 52 apart; only the second one gets a ring in the talking colour.
    for (int i = 0; i < 5; ++i) {
        Point center{x + 22 + i * 52.0, y + 24};
        Avatar::draw_at(s, text, center, 20, Avatar::initials_for_name(names[i]), user_color(static_cast<uint32_t>(i)));
        if (i == 1) s.stroke_circle(center, 24, 2, c.talking);
    }
    y += 68;

    // Buttons.
    struct B {
        const char* label;
        const char* icon;
        Target target;
        ButtonStyle style;
        const char* tooltip;
    };
    const B buttons[] = {{"Click me", "", Target::ClickMe, {.primary = true}, "Counts clicks"},
                         {"Panel", "◧", Target::TogglePanel, {.active = m_panel.is_open()}, "Slide the panel in or out"},
                         {"Menu", "☰", Target::OpenMenu, {}, "Open the context menu"},
                         {"Leave", "✕", Target::Leave, {.destructive = true}, "Clear the sent messages"}};
    double bx = x;
    // Buttons are 112 wide with theme spacing between them. Hover comes from the last pointer
    // position, and the tooltip text doubles as the region label used by tooltips and
    // accessibility.
    for (const auto& b : buttons) {
        Rect r{bx, y, 112, 36};
        ButtonStyle style = b.style;
        style.icon = b.icon;
        style.hovered = r.contains(m_pointer);
        Button::paint(s, text, theme, r, b.label, style);
        m_regions.push_back({r, b.target, b.tooltip});
        bx += 112 + theme.control_spacing;
    }
    y += 48;

    // Inputs.
    m_composer.draw(s, text, theme);
    m_regions.push_back({m_composer.rect(), Target::Composer, ""});
    m_name.draw(s, text, theme);
    m_regions.push_back({m_name.rect(), Target::Name, ""});
    Rect status_area{x, m_name.rect().bottom() + 12, left_w, 60};
    std::string status = "Clicks: " + std::to_string(m_clicks) + " · Menu: " + m_menu_choice +
                         " · Sent: " + std::to_string(m_sent.size()) +
                         (m_permissions.is_view_only() ? " · view-only" : "");
    text.draw_text(s, status, status_area.origin(), 13, c.text_muted, left_w);
    if (!m_sent.empty()) text.draw_text(s, "Last sent: " + m_sent.back(), {x, status_area.y + 22}, 13, c.text, left_w);

    // Media.
    Rect media_left{x + left_w + 24, 88, (W - (x + left_w + 24) - 24 - 12) / 2, 150};
    Rect image_tile = media_left;
    Rect video_tile{media_left.right() + 12, media_left.y, media_left.width, media_left.height};
    // The placeholder shows until the store returns a decoded picture.
    if (auto picture = m_images.get("gallery://sunset")) {
        paint_image_cover(s, picture, image_tile, 12);
    } else {
        s.fill_rounded_rect(image_tile, 12, c.surface_raised);
        text.draw_text(s, "🖼 Loading image…", {image_tile.x + 12, image_tile.y + 12}, 13, c.text_muted);
    }
    // This tile replaces, for this paint, the rect that after_layout gave the video.
    m_video.apply_layout(video_tile);
    m_video.draw(s, 12);
    edge_outline(s, video_tile, 12, c.background);

    // Call area with the floating card.
    Rect area{media_left.x, media_left.bottom() + 12, W - media_left.x - 24, H - media_left.bottom() - 28};
    card(s, area, theme, 14);
    text.draw_text_weighted(s, "Call area", {area.x + 14, area.y + 12}, 14, kWeightSemibold, c.text);
    // The card is drawn in the window unless it was detached and the placement also reports
    // Detached; a detached card in any other state is still drawn here.
    if (!m_detached || m_placement.state(m_now) != PlacementState::Detached) {
        s.push_transform(m_placement.presentation_transform(m_now));
        paint_card(ctx, m_placement.rect(m_now));
        s.pop_transform();
    } else {
        text.draw_text(s, "The card is on the desktop — drag it back.", {area.x + 14, area.y + 40}, 13, c.text_muted);
    }

    // Sliding panel.
    double t = m_panel.eased(m_now);
    if (t > 0.001) {
        Rect panel{W - 260 * t, 0, 260, H};
        s.fill_rect({0, 0, W, H}, c.scrim.with_alpha(c.scrim.a * t));
        shadow(s, panel, 0, 4);
        s.fill_rect(panel, c.surface);
        panel_border(s, panel, 0, theme);
        text.draw_text_weighted(s, "People", {panel.x + 16, 20}, 16, kWeightBold, c.text);
        const char* people[] = {"Ada Lovelace (you)", "Grace Hopper", "build-bot (agent)"};
        for (int i = 0; i < 3; ++i) {
            Avatar::draw_at(s, text, {panel.x + 32, 70 + i * 44.0}, 14, Avatar::initials_for_name(people[i]),
                            user_color(static_cast<uint32_t>(i)));
            text.draw_text(s, people[i], {panel.x + 56, 60 + i * 44.0}, 13, c.text, 190);
        }
    }

    // Tooltips and the menu are painted last, over everything else.
    m_tooltips.draw(s, text, theme, m_viewport.is_empty() ? Rect{0, 0, W, H} : m_viewport);
    m_menu.draw(s, text, theme, m_now);

    // Keeps the scene and size for write_report. Each paint also rewrites the "ready" file with
    // points to use: the first button, the composer, a neutral spot near the bottom left, and the
    // grip of each card drawn this frame.
    if (m_report_folder) {
        m_last_scene = s;
        m_last_size = ctx.viewport;
        std::ofstream ready(*m_report_folder / "ready");
        ready << "click " << m_regions[0].rect.center().x << " " << m_regions[0].rect.center().y << "\n"
              << "composer " << m_composer.rect().center().x << " " << m_composer.rect().center().y << "\n"
              << "neutral " << 12 << " " << H - 6 << "\n";
        for (const auto& region : m_regions)
            if (region.target == Target::DragGrip)
                ready << "grip " << region.rect.center().x << " " << region.rect.center().y << "\n";
    }
}

// Renders the last scene at its size times the scale factor (800×600 at 1.5 gives 1200×900) over
// the dark theme background; the PNG is skipped if encoding fails. The summary is written to a
// .partial file and renamed into place, so report.txt appears only once it is complete.
void GalleryApp::write_report() {
    OffscreenRenderer renderer(static_cast<int>(std::lround(m_last_size.width * m_scale_factor)),
                               static_cast<int>(std::lround(m_last_size.height * m_scale_factor)), m_scale_factor);
    renderer.render_resilient(m_last_scene, Theme::dark().colors.background);
    if (auto png = renderer.encode_png()) {
        std::ofstream out(*m_report_folder / "offscreen.png", std::ios::binary);
        out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }
    std::ofstream report(*m_report_folder / "report.txt.partial");
    report << "clicks=" << m_clicks << "\ncomposer=" << m_composer.text() << "\nmenu=" << m_menu_choice << "\n";
    report.close();
    std::filesystem::rename(*m_report_folder / "report.txt.partial", *m_report_folder / "report.txt");
}

// Describes a surface only while the card is detached, sized like the card.
std::optional<FloatingSurfaceDescriptor> GalleryApp::floating_surface() {
    if (!m_detached) return std::nullopt;
    Rect r = m_placement.rect(m_now);
    return FloatingSurfaceDescriptor{"gallery-call", "Active call", "so.orvo.ui.gallery", "gallery-call",
                                     {r.width, r.height}, kSurfaceKeepAbove};
}

void GalleryApp::paint_floating_surface(const std::string&, PaintContext& ctx) {
    ctx.scene.fill_rect({0, 0, ctx.viewport.width, ctx.viewport.height}, ctx.theme.colors.surface_raised);
    paint_card(ctx, {0, 0, ctx.viewport.width, ctx.viewport.height});
}

// Returned and Closed both bring the card back into the window and clear m_detached.
void GalleryApp::floating_surface_report(const FloatingSurfaceReport& report) {
    switch (report.kind) {
        case FloatingSurfaceReport::Kind::Adopted: m_placement.confirm_app_adoption(); break;
        case FloatingSurfaceReport::Kind::Moved: m_placement.move_detached_by(report.delta); break;
        case FloatingSurfaceReport::Kind::Returned:
        case FloatingSurfaceReport::Kind::Closed:
            m_placement.reattach_to_app(m_now);
            m_detached = false;
            break;
    }
    m_dirty = true;
}

}  // namespace gallery
