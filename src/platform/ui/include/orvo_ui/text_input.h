#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvo_ui/application.h"
#include "orvo_ui/geometry.h"
#include "orvo_ui/input_event.h"
#include "orvo_ui/semantic_action.h"

namespace orvo_ui {

class Scene;
class TextRenderer;
struct Theme;

// What a text input did with an event.
struct TextInputResponse {
    bool consumed = false;  // the input used the event
    bool changed = false;   // the text changed
    bool submit = false;    // Enter without Shift: the owner should send / confirm
};

// An editable text field: caret and selection by mouse and keyboard, word and line movement,
// clipboard, undo/redo, input-method composition, multi-line growth and scrolling.
// Positions are byte offsets into the UTF-8 text, always on character (grapheme) edges.
class TextInput {
public:
    // A multi-line input owned by the local author (the composer kind).
    static TextInput local(double text_size = 15);

    TextInput(double text_size = 15, bool multi_line = true);

    void set_local_author(std::string author_id) { m_author = std::move(author_id); }
    const std::string& local_author() const { return m_author; }
    void set_placeholder(std::string placeholder) { m_placeholder = std::move(placeholder); }
    const std::string& placeholder() const { return m_placeholder; }

    // Replaces the text from the program (a loaded draft): caret at the end, history cleared,
    // not marked as changed by the user.
    void set_text(std::string text);
    const std::string& text() const { return m_text; }
    // Moves the caret (clamped into the text, onto a character edge) and drops the selection.
    void set_cursor_pos(size_t index);
    size_t cursor_pos() const { return m_caret; }
    // Inserts at the caret, replacing the selection; counts as a user edit.
    void insert_at_cursor(std::string_view text);
    // The selected byte range (start < end), or nothing.
    std::optional<std::pair<size_t, size_t>> selection_range_public() const;
    void select(size_t anchor, size_t caret);
    // Returns whether the user changed the text since the last call, and clears the mark.
    bool take_dirty();

    // The rectangle (logical pixels) the input occupies, from the owner's layout.
    void apply_layout_external(const Rect& rect);
    const Rect& rect() const { return m_rect; }
    void set_focused(bool focused);
    bool focused() const { return m_focused; }
    bool multi_line() const { return m_multi_line; }
    double text_size() const { return m_text_size; }
    // The input-method composition shown at the caret (not part of the text).
    const std::string& composition() const { return m_composition; }

    // Height the input wants at `width`: its text's lines, at most `max_visible_lines`, plus padding.
    double desired_height(TextRenderer& text, double width) const;
    void set_max_visible_lines(int lines) { m_max_lines = lines < 1 ? 1 : lines; }

    void draw(Scene& scene, TextRenderer& text, const Theme& theme);
    TextInputResponse handle_event(const InputEvent& event, EventContext& ctx);
    // Assistive-technology editing (set value, insert, delete, select); activation and focus
    // focus the input. Returns whether the action was taken.
    bool perform_action(const SemanticAction& action);

    bool can_undo() const { return !m_undo.empty(); }

    static constexpr double kPaddingX = 10;
    static constexpr double kPaddingY = 8;

private:
    enum class EditKind { None, Typing, Deleting, Other };
    struct Snapshot {
        std::string text;
        size_t caret;
        size_t anchor;
    };

    TextInputResponse handle_key(const KeyEvent& key, EventContext& ctx);
    TextInputResponse handle_pointer(const PointerButtonEvent& button, EventContext& ctx);
    void replace_selection(std::string_view text, EditKind kind);
    void erase(size_t from, size_t to, EditKind kind);
    void remember(EditKind kind);
    void move_caret(size_t index, bool extend);
    void undo();
    void redo();
    size_t index_at_point(Point p, TextRenderer* text);
    std::optional<size_t> vertical_move(int direction, TextRenderer* text);
    double content_width() const;
    std::string display_text() const;

    std::string m_text;
    std::string m_placeholder;
    std::string m_author;
    std::string m_composition;
    int m_composition_cursor = 0;
    size_t m_caret = 0;
    size_t m_anchor = 0;
    double m_text_size;
    bool m_multi_line;
    bool m_focused = false;
    bool m_dirty = false;
    bool m_dragging = false;
    int m_max_lines = 8;
    Rect m_rect;
    double m_scroll = 0;    // vertical, multi-line
    double m_scroll_x = 0;  // horizontal, single line
    std::optional<double> m_preferred_x;  // kept across vertical moves
    std::vector<Snapshot> m_undo;
    std::vector<Snapshot> m_redo;
    EditKind m_last_edit = EditKind::None;
};

}  // namespace orvo_ui
