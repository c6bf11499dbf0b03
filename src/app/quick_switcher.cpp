/*
 * Routes Ctrl+K and every later event through a mode machine: Closed, Search, and three command
 * panels. Search is handled by the toolkit search view over a catalog rebuilt only when the
 * document's settled heads or the presence of sync change. A chosen result reaches invoke, which
 * either opens a panel through show or closes the switcher and performs the result's action as an
 * application operation. Each panel has one text field, a message and an error flag; Enter in the
 * field goes to submit, which talks to the teammate sync. paint lays the panel out every frame and
 * stores its rectangle for the next pointer press.
 */
#include "app/quick_switcher.h"

#include <algorithm>

#include <orvo_actions/action_args.h>
#include <orvo_ui/clipboard.h>
#include <orvo_ui/scene.h>
#include <orvo_ui/text_renderer.h>
#include <orvo_ui/theme.h>

#include "actions/chat_search_catalog.h"
#include "app/chat_app.h"
#include "app/teammate_sync.h"

namespace chat {

namespace {

constexpr double kPanelWidth = 640;
constexpr double kTitleSize = 16;
constexpr double kBodySize = 13;
constexpr double kFieldHeight = 36;
// At most this many lines of the invite are shown; the last kept line gets an ellipsis.
constexpr std::size_t kMaxInviteLines = 6;

struct Command {
    const char* action;
    const char* title;
    const char* subtitle;
    const char* words;
};

// Added to the catalog only while sync runs; `words` gives search terms beyond the title.
constexpr Command kCommands[] = {
    {kInviteCommand, "Invite people…", "Show the workspace link and an invite, copied to the clipboard",
     "invite people share teammate link"},
    {kJoinCommand, "Join workspace…", "Paste an invite or a workspace link",
     "join workspace invite link paste"},
    {kServerCommand, "Sync server…", "Set or clear the sync server", "sync server url settings"},
};

// Closed and Search have no panel and get an empty title.
const char* title_of(QuickSwitcher::Mode mode) {
    switch (mode) {
        case QuickSwitcher::Mode::Invite: return "Invite people";
        case QuickSwitcher::Mode::Join: return "Join workspace";
        case QuickSwitcher::Mode::Server: return "Sync server";
        default: return "";
    }
}

// `text` cut into lines of at most `width` (it is one word of plain ASCII: an invite).
std::vector<std::string> break_long_text(orvo_ui::TextRenderer& text, const std::string& line, double size, double width) {
    std::vector<std::string> lines;
    // Text that fits, or empty text, comes back as a single line.
    double full = text.measure(line, size);
    if (full <= width || line.empty()) return {line};
    // Characters per line are estimated from the average width: 100 characters measuring 500 with
    // a width of 200 give 40 per line. The floor of 8 keeps lines from becoming tiny in a narrow
    // panel.
    std::size_t per_line = std::max<std::size_t>(8, static_cast<std::size_t>(line.size() * width / full));
    // Cuts at byte offsets, which suits the one-word ASCII invite.
    for (std::size_t at = 0; at < line.size(); at += per_line) lines.push_back(line.substr(at, per_line));
    return lines;
}

}  // namespace

// The view is given callbacks rather than data: it asks catalog() whenever it needs results and
// reports the chosen one to invoke.
QuickSwitcher::QuickSwitcher(ChatApp& app)
    : m_app(app),
      m_view([this] { return catalog(); }, [this](const orvo_actions::ActionAddress& address) { invoke(address); }) {}

void QuickSwitcher::open() {
    m_mode = Mode::Search;
    m_view.open();
}

void QuickSwitcher::close() {
    m_view.close();
    m_mode = Mode::Closed;
    m_field.set_text(std::string());
    m_field.set_focused(false);
    m_message.clear();
    m_error = false;
}

const orvo_ui::SearchCatalog* QuickSwitcher::catalog() {
    const automerge::Document& doc = m_app.document();
    const bool commands = m_app.teammate_sync() != nullptr;
    std::optional<std::vector<automerge::ChangeHash>> heads = settled_heads(doc);
    // Rebuilds when there is no catalog, when the heads are unavailable (so every call rebuilds
    // then), when they differ from the heads at the last build, or when sync appeared or went
    // away.
    if (!m_catalog || !heads || heads != m_catalog_heads || commands != m_catalog_has_commands) {
        m_catalog = build_chat_catalog(doc);
        if (commands)
            for (const Command& command : kCommands) {
                orvo_ui::SearchResult result{"Commands", command.title, std::nullopt, std::string(command.subtitle),
                                             orvo_ui::action_target({kSyncCommandResource, command.action})};
                // Keyed as resource, colon, action, for example "chat.sync:invite", so a rebuild
                // cannot add a command twice.
                m_catalog->upsert(std::string(kSyncCommandResource) + ":" + command.action, result,
                                  std::string(command.title) + " " + command.words);
            }
        m_catalog_heads = std::move(heads);
        m_catalog_has_commands = commands;
    }
    // Points into m_catalog and stays valid only until the next rebuild.
    return &*m_catalog;
}

void QuickSwitcher::show(Mode mode) {
    // The search view closes first, so m_mode alone decides what paints and what takes events.
    m_view.close();
    m_mode = mode;
    m_message.clear();
    m_error = false;
    m_field.set_text(std::string());
    // Only Join and Server have something to type; the invite panel keeps the field unfocused,
    // which lets Enter close it.
    m_field.set_focused(mode == Mode::Join || mode == Mode::Server);
    TeammateSync* sync = m_app.teammate_sync();
    // The panel still opens without sync, showing this as an error.
    if (!sync) {
        m_message = "Sync is not running in this window.";
        m_error = true;
        return;
    }
    if (mode == Mode::Invite) {
        auto invite = sync->invite();
        if (!invite) {
            m_message = invite.error();
            m_error = true;
            return;
        }
        m_message = *invite;
        orvo_ui::clipboard::set_text(*invite);
    } else if (mode == Mode::Join) {
        m_field.set_placeholder("Paste an invite or automerge: link");
    } else if (mode == Mode::Server) {
        m_field.set_placeholder("ws:// or wss:// address; empty for none");
        // The server field starts with the current address, so it can be edited or emptied to
        // clear it.
        m_field.set_text(sync->server_url());
    }
}

void QuickSwitcher::invoke(const orvo_actions::ActionAddress& address) {
    if (address.resource_id == kSyncCommandResource) {
        if (address.action_id == kInviteCommand) return show(Mode::Invite);
        if (address.action_id == kJoinCommand) return show(Mode::Join);
        if (address.action_id == kServerCommand) return show(Mode::Server);
        // An unknown command id just closes the switcher.
        return close();
    }
    // Closing comes first, so a result whose resource or action no longer resolves still closes
    // the switcher and does nothing else.
    close();
    auto resource = search_result_resource(m_app.document(), m_app.local_user().user_id, address.resource_id);
    const orvo_actions::ActionSpec* spec = resource ? resource->find_action(address.action_id) : nullptr;
    if (!spec) return;
    // Actions are resolved with no arguments; encodings that are not operations are dropped.
    const orvo_actions::EncodedAction encoded = spec->resolve(orvo_actions::ActionArgs{});
    if (!encoded.is_operation()) return;
    // Effect stays Effect; every other operation type is performed as View.
    const auto type = *encoded.operation_type == orvo_actions::OperationType::Effect ? orvo_ui::OperationType::Effect
                                                                                       : orvo_ui::OperationType::View;
    m_app.perform_operation(orvo_ui::Operation{encoded.kind, encoded.json, type});
}

void QuickSwitcher::submit() {
    TeammateSync* sync = m_app.teammate_sync();
    if (!sync) return;
    if (m_mode == Mode::Join) {
        // A failed join keeps the field focused with its text for correcting; success drops focus,
        // so the panel shows the sync status and Enter closes it.
        if (auto st = sync->join(m_field.text()); !st) {
            m_message = st.error();
            m_error = true;
            return;
        }
        m_message.clear();
        m_error = false;
        m_field.set_focused(false);
    } else if (m_mode == Mode::Server) {
        auto answer = sync->set_server(m_field.text());
        // Success and failure both become the message; the error flag picks the danger colour in
        // paint.
        m_message = answer ? *answer : answer.error();
        m_error = !answer;
    }
}

bool QuickSwitcher::handle_event(const orvo_ui::InputEvent& event, orvo_ui::EventContext& ctx) {
    const auto* key = std::get_if<orvo_ui::KeyEvent>(&event);
    // Only a press of Ctrl+K counts; its release is not a toggle.
    const bool toggle = key && key->pressed && key->key == orvo_ui::letter_key('K') && key->has(orvo_ui::kModCtrl);
    if (m_mode == Mode::Closed) {
        // While closed, everything but the toggle is left for the rest of the window.
        if (!toggle) return false;
        open();
        return true;
    }
    if (m_mode == Mode::Search) {
        m_view.handle_event(event);
        // The view may close itself, and invoke may already have moved m_mode to a panel or to
        // Closed, so m_mode is checked again before marking it closed.
        if (m_mode == Mode::Search && !m_view.is_open()) m_mode = Mode::Closed;
        return true;
    }
    // A command's panel.
    if (toggle || (key && key->pressed && key->key == orvo_ui::Key::Escape)) {
        close();
        return true;
    }
    // Enter on a panel without a field to type in (the invite, a join under way) closes it.
    if (key && key->pressed && key->key == orvo_ui::Key::Enter && !m_field.focused()) {
        close();
        return true;
    }
    if (const auto* button = std::get_if<orvo_ui::PointerButtonEvent>(&event)) {
        // m_panel is the rectangle from the last paint; a primary press outside it closes the
        // panel.
        if (button->pressed && button->button == orvo_ui::PointerButton::Primary && !m_panel.contains(button->position)) {
            close();
            return true;
        }
    }
    // Events reach the field only while it is focused, yet every event is reported as used so
    // nothing behind the panel gets it.
    if (m_field.focused()) {
        const orvo_ui::TextInputResponse response = m_field.handle_event(event, ctx);
        if (response.submit) submit();
    }
    return true;
}

void QuickSwitcher::paint(orvo_ui::PaintContext& ctx) {
    const orvo_ui::Rect viewport{0, 0, ctx.viewport.width, ctx.viewport.height};
    if (m_mode == Mode::Search) return m_view.paint(ctx.scene, ctx.text, ctx.theme, viewport);
    if (m_mode == Mode::Closed) return;
    const orvo_ui::Theme& theme = ctx.theme;
    const orvo_ui::Palette& colors = theme.colors;
    // The viewport less padding on both sides, capped at 640 and never under 160: a 500-wide
    // viewport with padding 16 gives 468.
    const double width = std::max(160.0, std::min(kPanelWidth, viewport.width - 2 * theme.padding));
    const double inner = width - 2 * theme.padding;
    const double body_line = ctx.text.line_height(kBodySize) + 4;

    // What the panel says: the invite, the sync link's progress, or the last answer.
    std::vector<std::pair<std::string, bool>> lines;  // text, muted
    std::string said = m_message;
    // A successful join clears the message, so the join panel then shows the sync link's progress.
    if (said.empty() && m_mode == Mode::Join && m_app.teammate_sync()) said = m_app.teammate_sync()->status_text();
    // The first line of the invite message is shown as it is; everything after the first newline
    // is broken to the panel width and cut to kMaxInviteLines.
    if (m_mode == Mode::Invite && !m_error) {
        const std::size_t newline = said.find('\n');
        lines.emplace_back(said.substr(0, newline), false);
        if (newline != std::string::npos) {
            auto broken = break_long_text(ctx.text, said.substr(newline + 1), kBodySize, inner);
            if (broken.size() > kMaxInviteLines) {
                broken.resize(kMaxInviteLines);
                broken.back() += "…";
            }
            for (auto& line : broken) lines.emplace_back(std::move(line), false);
        }
        lines.emplace_back("Copied to the clipboard. Whoever holds the invite can join this workspace.", true);
    } else if (!said.empty()) {
        // Plain answers are muted; errors are not, and paint them in the danger colour.
        for (auto& line : break_long_text(ctx.text, said, kBodySize, inner)) lines.emplace_back(std::move(line), !m_error);
    }
    const bool has_field = m_mode == Mode::Join || m_mode == Mode::Server;
    const double title_height = ctx.text.line_height(kTitleSize) + theme.padding;
    // Padding, title, the optional field and one body line per text line, so the panel grows with
    // its message.
    const double height = theme.padding + title_height + (has_field ? kFieldHeight + theme.control_spacing : 0) +
                          body_line * static_cast<double>(lines.size()) + theme.padding;

    ctx.scene.fill_rect(viewport, colors.scrim);
    // The panel sits 12% down the viewport but never more than 96 below its top, centred across.
    const double top = viewport.y + std::min(96.0, viewport.height * 0.12);
    m_panel = orvo_ui::Rect{viewport.x + (viewport.width - width) / 2, top, width, height};
    ctx.scene.shadow(m_panel, theme.corner_radius, 24, orvo_ui::Point{0, 8}, orvo_ui::Color{0, 0, 0, 0.35});
    ctx.scene.fill_rounded_rect(m_panel, theme.corner_radius, colors.surface_raised);
    const double x = m_panel.x + theme.padding;
    double y = top + theme.padding;
    ctx.text.draw_text_weighted(ctx.scene, title_of(m_mode), orvo_ui::Point{x, y}, kTitleSize, orvo_ui::kWeightSemibold,
                                colors.text, inner);
    y += title_height;
    if (has_field) {
        // The field is laid out again on every paint, before it is drawn, so it follows the panel.
        m_field.apply_layout_external(orvo_ui::Rect{x, y, inner, kFieldHeight});
        m_field.draw(ctx.scene, ctx.text, theme);
        y += kFieldHeight + theme.control_spacing;
    }
    for (const auto& [line, muted] : lines) {
        // The error colour wins over muted for every line.
        const orvo_ui::Color& color = m_error ? colors.danger : muted ? colors.text_muted : colors.text;
        ctx.text.draw_text(ctx.scene, line, orvo_ui::Point{x, y}, kBodySize, color, inner);
        y += body_line;
    }
}

}  // namespace chat
