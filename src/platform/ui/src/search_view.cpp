/*
 * Implements a search overlay toggled by Ctrl+K that queries a catalog reached through a callback,
 * groups the hits by section and lets the user pick one by keyboard or click. Every change to the
 * query goes through search(), which fetches the first page of hits and rebuilds the rows with
 * regroup(); load_more() appends further pages when the selection moves past the last result. The
 * selection is held as a position in m_display, the display order, and selected() maps it back to
 * an index in m_results. Each paint records the rectangle of every result it draws, and
 * handle_event tests clicks against the rectangles from the last painted frame. activate() closes
 * the view before it runs the chosen action.
 */
#include "orvo_ui/search_view.h"

#include <algorithm>

#include "orvo_ui/scene.h"
#include "orvo_ui/text_renderer.h"
#include "orvo_ui/theme.h"

namespace orvo_ui {
namespace {

constexpr double kPanelWidth = 640;
constexpr double kFieldHeight = 48;
constexpr double kSectionHeight = 28;
constexpr double kResultHeight = 48;
constexpr double kFieldTextSize = 16;
constexpr double kTitleSize = 14;
constexpr double kDetailSize = 12;
constexpr double kBadgeSize = 11;
constexpr const char* kPlaceholder = "Search";
constexpr const char* kNoResults = "No results";

// Only spaces, tabs and newlines count as blank, and std::all_of is true for an empty string, so
// an empty query is blank too and is never sent to the catalog.
bool blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
}

// Removes the last character (UTF-8) of `text`.
void pop_char(std::string& text) {
    // Drops bytes from the end until it has dropped one that is not a UTF-8 continuation byte (top
    // bits 10). For example, "é" is 0xC3 0xA9: 0xA9 is dropped and the loop goes on, then 0xC3 is
    // dropped and the loop stops. An empty string is left as it is.
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((c & 0xc0) != 0x80) break;
    }
}

}  // namespace

SearchView::SearchView(CatalogSource catalog, Invoke invoke)
    : m_catalog(std::move(catalog)), m_invoke(std::move(invoke)) {}

void SearchView::open() {
    m_open = true;
    // An empty query is blank, so this leaves no results, no rows and no selection.
    set_query(std::string());
}

void SearchView::close() {
    m_open = false;
    m_query.clear();
    m_results.clear();
    m_next.reset();
    m_rows.clear();
    m_display.clear();
    m_selected.reset();
    // Clearing the click rectangles here means a click can never activate a result from a list
    // that has been closed.
    m_result_rects.clear();
}

void SearchView::set_query(std::string query) {
    m_query = std::move(query);
    search();
}

std::optional<std::size_t> SearchView::selected() const {
    if (!m_selected) return std::nullopt;
    // m_selected is a position in display order, so it is mapped through m_display to get an index
    // into m_results.
    return m_display[*m_selected];
}

// Also resets paging and scrolling. With no catalog or a blank query, the results stay empty and
// the selection ends up unset.
void SearchView::search() {
    m_results.clear();
    m_next.reset();
    m_first_visible_row = 0;
    // The catalog comes from a callback and may be null, so the view works without one.
    const SearchCatalog* catalog = m_catalog ? m_catalog() : nullptr;
    if (catalog && !blank(m_query)) {
        SearchPage page = catalog->query_page(m_query);
        m_results = std::move(page.hits);
        m_next = page.next;
    }
    regroup();
    m_selected = m_display.empty() ? std::nullopt : std::optional<std::size_t>(0);
}

void SearchView::load_more() {
    const SearchCatalog* catalog = m_catalog ? m_catalog() : nullptr;
    if (!catalog || !m_next) return;
    if (!catalog->cursor_is_current(*m_next)) {
        // The catalog changed under the list: start again from its first page.
        search();
        return;
    }
    // Keeps the result index rather than the position, because regroup can move that result: new
    // hits can join a section that is shown earlier. The result is still in m_results, so the find
    // below locates its new position.
    const std::optional<std::size_t> kept = selected();
    SearchPage page = catalog->query_page(m_query, m_next);
    for (SearchHit& hit : page.hits) m_results.push_back(std::move(hit));
    m_next = page.next;
    regroup();
    if (kept) m_selected = static_cast<std::size_t>(std::find(m_display.begin(), m_display.end(), *kept) -
                                                    m_display.begin());
}

// Orders sections by where each first appears and keeps the hit order inside each section. For
// example, results 0, 1 and 2 in sections A, B and A give the rows: header A, 0, 2, header B, 1,
// and m_display becomes 0, 2, 1. Header rows carry no result and result rows carry an empty
// section name.
void SearchView::regroup() {
    std::vector<std::string> sections;
    std::vector<std::vector<std::size_t>> members;
    for (std::size_t i = 0; i < m_results.size(); ++i) {
        const std::string& section = m_results[i].result.section;
        // A linear search, so grouping time grows with the number of results times the number of
        // sections.
        auto found = std::find(sections.begin(), sections.end(), section);
        if (found == sections.end()) {
            sections.push_back(section);
            members.emplace_back();
            found = sections.end() - 1;
        }
        members[static_cast<std::size_t>(found - sections.begin())].push_back(i);
    }
    m_rows.clear();
    m_display.clear();
    for (std::size_t s = 0; s < sections.size(); ++s) {
        m_rows.push_back(Row{sections[s], std::nullopt});
        for (std::size_t i : members[s]) {
            m_rows.push_back(Row{std::string(), i});
            m_display.push_back(i);
        }
    }
}

void SearchView::move_selection(int delta) {
    if (m_display.empty()) return;
    const std::size_t current = m_selected.value_or(0);
    // Moving down from the last shown result fetches the next page first, so the step below can
    // land on a newly loaded hit.
    if (delta > 0 && current + 1 >= m_display.size() && m_next) load_more();
    // Checked again because load_more may have restarted the search, which can leave the list
    // empty.
    if (m_display.empty()) return;
    const std::size_t position = m_selected.value_or(0);
    // Clamps at both ends with no wrap-around: Down on the last result stays there, and Up on the
    // first stays at 0.
    if (delta > 0)
        m_selected = std::min(position + 1, m_display.size() - 1);
    else
        m_selected = position == 0 ? 0 : position - 1;
}

void SearchView::activate(std::size_t result) {
    // The address is read before close() because close() clears m_results. The action then runs
    // with the view already closed.
    const std::optional<orvo_actions::ActionAddress> address = m_results[result].result.action_address();
    close();
    if (address && m_invoke) m_invoke(*address);
}

void SearchView::activate_selected() {
    if (std::optional<std::size_t> result = selected()) activate(*result);
}

bool SearchView::handle_event(const InputEvent& event) {
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
        // Ctrl+K toggles the view whether or not it is open. While the view is open, every event
        // is consumed (true is returned), so nothing reaches the UI beneath it.
        if (key->pressed && key->key == letter_key('K') && key->has(kModCtrl)) {
            if (m_open)
                close();
            else
                open();
            return true;
        }
        if (!m_open) return false;
        // Key releases are swallowed while the view is open.
        if (!key->pressed) return true;
        switch (key->key) {
            case Key::Escape: close(); break;
            case Key::Up: move_selection(-1); break;
            case Key::Down: move_selection(1); break;
            case Key::Enter: activate_selected(); break;
            case Key::Backspace:
                // Backspace on an empty query changes nothing. Otherwise it removes one UTF-8
                // character and searches again, which resets the selection and scrolling.
                if (!m_query.empty()) {
                    pop_char(m_query);
                    search();
                }
                break;
            default: break;
        }
        return true;
    }
    if (!m_open) return false;
    if (const auto* text = std::get_if<TextEvent>(&event)) {
        set_query(m_query + text->text);
        return true;
    }
    if (const auto* button = std::get_if<PointerButtonEvent>(&event)) {
        // Only a press of the primary button acts. A press inside the panel that misses every
        // result does nothing, and a press outside the panel closes it.
        if (!button->pressed || button->button != PointerButton::Primary) return true;
        for (const auto& [rect, result] : m_result_rects) {
            if (rect.contains(button->position)) {
                activate(result);
                return true;
            }
        }
        if (!m_panel.contains(button->position)) close();
        return true;
    }
    if (const auto* wheel = std::get_if<WheelEvent>(&event)) {
        // Positive dy scrolls up by one row and negative dy scrolls down by one row. The offset
        // stays between the first row and the last row.
        if (wheel->dy > 0 && m_first_visible_row > 0) --m_first_visible_row;
        if (wheel->dy < 0 && m_first_visible_row + 1 < m_rows.size()) ++m_first_visible_row;
        return true;
    }
    return true;
}

void SearchView::paint(Scene& scene, TextRenderer& text, const Theme& theme, Rect viewport) {
    // Cleared before the early return, so a closed view leaves no click targets.
    m_result_rects.clear();
    if (!m_open) return;
    const Palette& colors = theme.colors;
    scene.fill_rect(viewport, colors.scrim);

    // Caps the width at 640 and never goes below 120, even in a narrow viewport. For example, a
    // viewport 500 wide with padding 16 gives min(640, 468) = 468.
    const double width = std::max(120.0, std::min(kPanelWidth, viewport.width - 2 * theme.padding));
    // The top offset is 12% of the viewport height, capped at 96. For example, a height of 600
    // puts the panel 72 below the top of the viewport.
    const double top = viewport.y + std::min(96.0, viewport.height * 0.12);
    const double list_room = std::max(0.0, viewport.bottom() - top - theme.padding - kFieldHeight);

    // Which rows fit, keeping the selected result in view.
    std::size_t selected_row = 0;
    if (m_selected)
        for (std::size_t r = 0; r < m_rows.size(); ++r)
            if (m_rows[r].result == m_display[*m_selected]) selected_row = r;
    auto row_height = [this](std::size_t r) { return m_rows[r].result ? kResultHeight : kSectionHeight; };
    // Pulls a stale scroll offset back to a valid row, since the row list may have shrunk since
    // the last paint.
    m_first_visible_row = std::min(m_first_visible_row, m_rows.empty() ? 0 : m_rows.size() - 1);
    if (m_selected && selected_row < m_first_visible_row) m_first_visible_row = selected_row;
    auto height_from = [&](std::size_t first, std::size_t last) {
        double h = 0;
        for (std::size_t r = first; r <= last; ++r) h += row_height(r);
        return h;
    };
    // Scrolls down one row at a time until every row from the first visible one through the
    // selected one fits in list_room.
    while (m_selected && m_first_visible_row < selected_row &&
           height_from(m_first_visible_row, selected_row) > list_room)
        ++m_first_visible_row;
    double list_height = 0;
    std::size_t end_row = m_first_visible_row;
    while (end_row < m_rows.size() && list_height + row_height(end_row) <= list_room) list_height += row_height(end_row++);
    // Reserves room for the "No results" line, limited to the space that is available.
    if (m_rows.empty() && !blank(m_query)) list_height = std::min(list_room, kSectionHeight + 8);

    // The panel is centred horizontally and is as tall as the field plus the rows that fit.
    m_panel = Rect{viewport.x + (viewport.width - width) / 2, top, width, kFieldHeight + list_height};
    scene.shadow(m_panel, theme.corner_radius, 24, Point{0, 8}, Color{0, 0, 0, 0.35});
    scene.fill_rounded_rect(m_panel, theme.corner_radius, colors.surface_raised);
    scene.push_clip(m_panel, theme.corner_radius);

    // The field.
    const double inner_x = m_panel.x + theme.padding;
    const double inner_width = width - 2 * theme.padding;
    const double field_line = text.line_height(kFieldTextSize);
    const double field_y = top + (kFieldHeight - field_line) / 2;
    // typed is the width draw_text returns for the query, so the caret line goes right after the
    // text. With the placeholder shown, it stays at the start of the field.
    double typed = 0;
    if (m_query.empty())
        text.draw_text(scene, kPlaceholder, Point{inner_x, field_y}, kFieldTextSize, colors.placeholder, inner_width);
    else
        typed = text.draw_text(scene, m_query, Point{inner_x, field_y}, kFieldTextSize, colors.text, inner_width);
    scene.line(Point{inner_x + typed + 1, field_y}, Point{inner_x + typed + 1, field_y + field_line}, 1.5,
               colors.accent);
    // The hairline under the field is drawn only when some list content is shown.
    if (list_height > 0)
        scene.line(Point{m_panel.x, top + kFieldHeight}, Point{m_panel.right(), top + kFieldHeight}, 1, colors.hairline);

    // The list.
    double y = top + kFieldHeight;
    if (m_rows.empty() && !blank(m_query))
        text.draw_text(scene, kNoResults, Point{inner_x, y + 8}, kDetailSize, colors.text_muted, inner_width);
    for (std::size_t r = m_first_visible_row; r < end_row; ++r) {
        const Row& row = m_rows[r];
        if (!row.result) {
            text.draw_text_weighted(scene, row.section, Point{inner_x, y + 10}, kDetailSize, kWeightSemibold,
                                    colors.text_muted, inner_width);
            y += kSectionHeight;
            continue;
        }
        const SearchResult& result = m_results[*row.result].result;
        const Rect rect{m_panel.x + 4, y, width - 8, kResultHeight};
        // Both sides are optional indices, so only the row holding the selected result gets the
        // highlight.
        if (selected() == row.result) scene.fill_rounded_rect(rect, theme.corner_radius / 2, colors.accent_soft);
        double badge_width = 0;
        if (result.badge) {
            const double label = text.measure(*result.badge, kBadgeSize);
            // The pill is the label width plus 6 on each side. control_spacing is added afterwards
            // so the title stops short of the pill.
            badge_width = label + 12;
            const Rect pill{m_panel.right() - theme.padding - badge_width, y + (kResultHeight - 20) / 2, badge_width, 20};
            scene.fill_rounded_rect(pill, 10, colors.surface_hover);
            text.draw_text(scene, *result.badge, Point{pill.x + 6, pill.y + (20 - text.line_height(kBadgeSize)) / 2},
                           kBadgeSize, colors.text_muted);
            badge_width += theme.control_spacing;
        }
        const double text_width = std::max(0.0, inner_width - badge_width);
        const bool two_lines = result.subtitle.has_value();
        // With a subtitle, the title sits near the top of the row. Without one, it is centred
        // vertically in the 48-pixel row.
        const double title_y = two_lines ? y + 7 : y + (kResultHeight - text.line_height(kTitleSize)) / 2;
        text.draw_text_weighted(scene, result.title, Point{inner_x, title_y}, kTitleSize, kWeightMedium, colors.text,
                                text_width);
        if (two_lines)
            text.draw_text(scene, *result.subtitle, Point{inner_x, y + 26}, kDetailSize, colors.text_muted, text_width);
        // Records the drawn rectangle so handle_event can match clicks to results from this frame.
        m_result_rects.emplace_back(rect, *row.result);
        y += kResultHeight;
    }
    scene.pop_clip();
}

}  // namespace orvo_ui
