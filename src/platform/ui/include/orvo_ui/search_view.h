#pragma once

// The quick switcher: Ctrl+K opens a search field over the window. Typing searches the
// application's catalog; results are listed under their section titles with their badges and
// subtitles. Up and Down move the selection, Enter or a click runs the selected result's action
// through the application's dispatcher, Escape (or a click beside the panel) closes it.
//
//   orvo_ui::SearchView search([&] { return &app.catalog(); },
//                              [&](const orvo_actions::ActionAddress& a) { app.invoke(a); });
//   if (search.handle_event(event)) return;    // before the application's own routing
//   search.paint(scene, text, theme, viewport); // last, over everything

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <orvo_actions/action_address.h>

#include "orvo_ui/geometry.h"
#include "orvo_ui/input_event.h"
#include "orvo_ui/search_catalog.h"

namespace orvo_ui {

class Scene;
class TextRenderer;
struct Theme;

class SearchView {
public:
    // The catalog to search, asked on every change of the query (it may be rebuilt in
    // between); null when there is none.
    using CatalogSource = std::function<const SearchCatalog*()>;
    // Runs a result's action; the view closes first.
    using Invoke = std::function<void(const orvo_actions::ActionAddress&)>;

    // One line of the list: a section title, or a result (index into results()).
    struct Row {
        std::string section;                // set for a section title
        std::optional<std::size_t> result;  // set for a result
    };

    SearchView(CatalogSource catalog, Invoke invoke);

    bool is_open() const { return m_open; }
    void open();
    void close();

    // Ctrl+K toggles the view; while it is open it takes every key, text and pointer event.
    // Returns whether the event was used.
    bool handle_event(const InputEvent& event);

    const std::string& query() const { return m_query; }
    void set_query(std::string query);
    const std::vector<SearchHit>& results() const { return m_results; }
    const std::vector<Row>& rows() const { return m_rows; }
    // The selected result (index into results()).
    std::optional<std::size_t> selected() const;
    // Runs the selected result's action, if any; the view closes.
    void activate_selected();

    // Paints the scrim, the panel, the field and the visible rows, and remembers where each
    // result was drawn for clicks.
    void paint(Scene& scene, TextRenderer& text, const Theme& theme, Rect viewport);

private:
    void search();
    void load_more();
    void regroup();
    void move_selection(int delta);
    void activate(std::size_t result);

    CatalogSource m_catalog;
    Invoke m_invoke;
    bool m_open = false;
    std::string m_query;
    std::vector<SearchHit> m_results;        // in rank order, as loaded so far
    std::optional<SearchCursor> m_next;      // where the next page starts
    std::vector<Row> m_rows;                 // grouped by section, in order of first appearance
    std::vector<std::size_t> m_display;      // results in display order
    std::optional<std::size_t> m_selected;   // position in m_display
    std::size_t m_first_visible_row = 0;
    Rect m_panel;
    std::vector<std::pair<Rect, std::size_t>> m_result_rects;
};

}  // namespace orvo_ui
