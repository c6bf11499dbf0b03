/*
 * Implements an editable text field, single- or multi-line, holding UTF-8 text with a caret and an
 * anchor as byte offsets; the selection is the span between them. An IME composition string is
 * shown at the caret without being part of the text. Every edit goes through replace_selection or
 * erase, which clean the input, record undo history through remember() and set the dirty flag that
 * take_dirty() reports once. Positions are snapped to grapheme stops that are recomputed from the
 * current text on each use. The rectangle comes from apply_layout_external, and draw() adjusts
 * scrolling to keep the caret in view and reports the caret position to the IME.
 */
#include "orvo_ui/text_input.h"

#include <algorithm>

#include "orvo_ui/clipboard.h"
#include "orvo_ui/rich_text_layout.h"
#include "orvo_ui/scene.h"
#include "orvo_ui/text_renderer.h"
#include "orvo_ui/theme.h"
#include "ime_caret.h"
#include "text_boundaries.h"
#include "utf8.h"

namespace orvo_ui {

namespace {

// Once the history holds this many snapshots, the oldest one is dropped.
constexpr size_t kUndoLimit = 200;
// A single-line field is shaped with this very large width so it never wraps; it scrolls
// horizontally instead.
constexpr double kSingleLineWidth = 1.0e6;

namespace tb = text_boundaries;

// Valid UTF-8 without control characters (line breaks kept only where allowed).
std::string clean(std::string_view text, bool multi_line) {
    // A CRLF pair becomes one line break and a lone CR also becomes one. Line breaks become spaces
    // in a single-line field and tabs always become spaces. All other bytes below 0x20 and DEL are
    // dropped. The unsigned cast keeps bytes of multi-byte UTF-8 sequences. For example, "a\r\nb"
    // in a single-line field becomes "a b".
    std::string valid = utf8::make_valid(text);
    std::string out;
    out.reserve(valid.size());
    for (size_t i = 0; i < valid.size(); ++i) {
        char c = valid[i];
        if (c == '\r') {
            if (i + 1 < valid.size() && valid[i + 1] == '\n') continue;
            c = '\n';
        }
        if (c == '\n') {
            out += multi_line ? '\n' : ' ';
        } else if (c == '\t') {
            out += ' ';
        } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
            out += c;
        }
    }
    return out;
}

// Clamps index to the text and moves it back to the nearest caret stop at or before it, so no
// offset splits a grapheme.
size_t snap(const tb::Stops& stops, size_t index, size_t size) {
    index = std::min(index, size);
    if (std::binary_search(stops.caret.begin(), stops.caret.end(), index)) return index;
    return tb::previous_caret(stops, index);
}

}  // namespace

// Passes true for multi_line.
TextInput TextInput::local(double text_size) { return TextInput(text_size, true); }

TextInput::TextInput(double text_size, bool multi_line) : m_text_size(text_size), m_multi_line(multi_line) {}

// Replaces the text without creating an undo step or setting the dirty flag, and puts the caret at
// the end.
void TextInput::set_text(std::string text) {
    m_text = clean(text, m_multi_line);
    m_caret = m_anchor = m_text.size();
    m_undo.clear();
    m_redo.clear();
    m_composition.clear();
    m_last_edit = EditKind::None;
    m_scroll = m_scroll_x = 0;
    m_preferred_x.reset();
}

void TextInput::set_cursor_pos(size_t index) {
    auto stops = tb::compute(m_text);
    m_caret = m_anchor = snap(stops, index, m_text.size());
    m_last_edit = EditKind::None;
    m_preferred_x.reset();
}

void TextInput::select(size_t anchor, size_t caret) {
    auto stops = tb::compute(m_text);
    m_anchor = snap(stops, anchor, m_text.size());
    m_caret = snap(stops, caret, m_text.size());
    m_last_edit = EditKind::None;
}

void TextInput::insert_at_cursor(std::string_view text) { replace_selection(text, EditKind::Other); }

std::optional<std::pair<size_t, size_t>> TextInput::selection_range_public() const {
    if (m_caret == m_anchor) return std::nullopt;
    return std::make_pair(std::min(m_caret, m_anchor), std::max(m_caret, m_anchor));
}

// Reports whether an edit happened since the last call, then clears the flag.
bool TextInput::take_dirty() {
    bool dirty = m_dirty;
    m_dirty = false;
    return dirty;
}

void TextInput::apply_layout_external(const Rect& rect) { m_rect = rect; }

// Losing focus drops any unfinished composition and ends a drag.
void TextInput::set_focused(bool focused) {
    m_focused = focused;
    if (!focused) {
        m_composition.clear();
        m_dragging = false;
    }
}

void TextInput::remember(EditKind kind) {
    // Consecutive edits of the same Typing or Deleting kind share one snapshot, so a run of typed
    // characters is undone in one step. Other always starts a new snapshot, and caret moves break
    // a run by setting None. Any edit clears the redo stack.
    bool coalesce = kind != EditKind::Other && kind == m_last_edit;
    if (!coalesce) {
        m_undo.push_back({m_text, m_caret, m_anchor});
        if (m_undo.size() > kUndoLimit) m_undo.erase(m_undo.begin());
    }
    m_redo.clear();
    m_last_edit = kind;
}

void TextInput::replace_selection(std::string_view text, EditKind kind) {
    std::string insert = clean(text, m_multi_line);
    auto selection = selection_range_public();
    // Inserting nothing with nothing selected changes nothing and records no history.
    if (insert.empty() && !selection) return;
    remember(kind);
    size_t start = selection ? selection->first : m_caret;
    if (selection) m_text.erase(selection->first, selection->second - selection->first);
    m_text.insert(start, insert);
    // The caret ends up after the inserted text with the selection collapsed.
    m_caret = m_anchor = start + insert.size();
    m_dirty = true;
    m_preferred_x.reset();
}

void TextInput::erase(size_t from, size_t to, EditKind kind) {
    // An empty or reversed range is ignored, so Backspace at the start of the text does nothing.
    if (from >= to) return;
    remember(kind);
    m_text.erase(from, to - from);
    m_caret = m_anchor = from;
    m_dirty = true;
    m_preferred_x.reset();
}

void TextInput::move_caret(size_t index, bool extend) {
    // Does not snap; callers pass offsets that are already caret stops.
    m_caret = index;
    if (!extend) m_anchor = index;
    m_last_edit = EditKind::None;
}

void TextInput::undo() {
    if (m_undo.empty()) return;
    // The current state is moved onto the redo stack, and last_edit is reset so the next typed
    // character starts a new undo step.
    m_redo.push_back({m_text, m_caret, m_anchor});
    Snapshot s = std::move(m_undo.back());
    m_undo.pop_back();
    m_text = std::move(s.text);
    m_caret = s.caret;
    m_anchor = s.anchor;
    m_dirty = true;
    m_last_edit = EditKind::None;
}

void TextInput::redo() {
    if (m_redo.empty()) return;
    m_undo.push_back({m_text, m_caret, m_anchor});
    Snapshot s = std::move(m_redo.back());
    m_redo.pop_back();
    m_text = std::move(s.text);
    m_caret = s.caret;
    m_anchor = s.anchor;
    m_dirty = true;
    m_last_edit = EditKind::None;
}

// Never below 1, so a field without a layout still shapes at a positive width.
double TextInput::content_width() const { return std::max(1.0, m_rect.width - 2 * kPaddingX); }

size_t TextInput::index_at_point(Point p, TextRenderer* text) {
    if (!text) return m_text.size();
    TextStyle style;
    style.size = m_text_size;
    style.wrap = m_multi_line;
    style.max_width = m_multi_line ? content_width() : kSingleLineWidth;
    auto shaped = text->shape(m_text, style);
    // Converts a window point to text coordinates by removing the field origin and padding and
    // adding the scroll offsets, using the same shaping style as draw().
    Point local{p.x - (m_rect.x + kPaddingX) + m_scroll_x, p.y - (m_rect.y + kPaddingY) + m_scroll};
    return snap(tb::compute(m_text), text_index_at(*shaped, local), m_text.size());
}

std::optional<size_t> TextInput::vertical_move(int direction, TextRenderer* text) {
    if (!m_multi_line) return std::nullopt;
    if (!text) return std::nullopt;
    TextStyle style;
    style.size = m_text_size;
    style.wrap = true;
    style.max_width = content_width();
    auto shaped = text->shape(m_text, style);
    // The x found on the first vertical move is kept for the next ones, so Up and Down hold a
    // column across shorter lines.
    double x = m_preferred_x.value_or(caret_rect(*shaped, m_caret).x);
    auto target = index_on_adjacent_line(*shaped, m_caret, direction, x);
    // Returns nothing when there is no line in that direction, and then the key is reported as not
    // consumed.
    if (!target) return std::nullopt;
    m_preferred_x = x;
    return snap(tb::compute(m_text), *target, m_text.size());
}

TextInputResponse TextInput::handle_key(const KeyEvent& key, EventContext& ctx) {
    TextInputResponse r;
    if (!key.pressed) return r;
    bool shift = key.has(kModShift), ctrl = key.has(kModCtrl);
    auto stops = tb::compute(m_text);
    auto selection = selection_range_public();
    size_t size = m_text.size();
    r.consumed = true;
    // The preferred x is saved and cleared so that only Up and Down carry it over.
    std::optional<double> keep_x = m_preferred_x;
    m_preferred_x.reset();
    switch (key.key) {
        case Key::Left:
            // Left without Shift collapses a selection to its start instead of moving; Right
            // collapses it to its end.
            if (selection && !shift)
                move_caret(selection->first, false);
            else
                move_caret(ctrl ? tb::previous_word_start(stops, m_caret) : tb::previous_caret(stops, m_caret), shift);
            break;
        case Key::Right:
            if (selection && !shift)
                move_caret(selection->second, false);
            else
                move_caret(ctrl ? tb::next_word_end(stops, m_caret, size) : tb::next_caret(stops, m_caret, size), shift);
            break;
        case Key::Home: {
            size_t start = 0;
            // Moves to the byte after the previous newline. Searching from caret - 1 keeps a caret
            // that sits just after a newline on its own line: in "ab\ncd" with the caret at 3, the
            // newline at 2 gives 3. Ctrl goes to the start of the text.
            if (!ctrl && m_caret > 0) {
                size_t nl = m_text.rfind('\n', m_caret - 1);
                start = nl == std::string::npos ? 0 : nl + 1;
            }
            move_caret(start, shift);
            break;
        }
        case Key::End: {
            size_t end = size;
            if (!ctrl) {
                // Moves to the next newline, or to the end of the text; a caret already on a
                // newline stays where it is.
                size_t nl = m_text.find('\n', m_caret);
                end = nl == std::string::npos ? size : nl;
            }
            move_caret(end, shift);
            break;
        }
        case Key::Up:
        case Key::Down: {
            m_preferred_x = keep_x;
            auto target = vertical_move(key.key == Key::Up ? -1 : 1, ctx.text);
            if (!target) {
                r.consumed = false;
                break;
            }
            m_caret = *target;
            if (!shift) m_anchor = m_caret;
            m_last_edit = EditKind::None;
            break;
        }
        case Key::Backspace:
            if (selection)
                erase(selection->first, selection->second, EditKind::Deleting);
            else
                erase(ctrl ? tb::previous_word_start(stops, m_caret) : tb::previous_caret(stops, m_caret), m_caret,
                      EditKind::Deleting);
            break;
        case Key::Delete:
            if (selection)
                erase(selection->first, selection->second, EditKind::Deleting);
            else
                erase(m_caret, ctrl ? tb::next_word_end(stops, m_caret, size) : tb::next_caret(stops, m_caret, size),
                      EditKind::Deleting);
            break;
        case Key::Enter:
            // Enter submits, except that Shift+Enter in a multi-line field inserts a line break.
            if (shift && m_multi_line)
                replace_selection("\n", EditKind::Other);
            else
                r.submit = true;
            break;
        default:
            r.consumed = false;
            // Keys without Ctrl that have no case above are left for other handlers.
            if (!ctrl) break;
            r.consumed = true;
            if (key.key == Key::A) {
                m_anchor = 0;
                m_caret = size;
            } else if (key.key == Key::C || key.key == Key::X) {
                if (selection) {
                    clipboard::set_text(m_text.substr(selection->first, selection->second - selection->first));
                    if (key.key == Key::X) erase(selection->first, selection->second, EditKind::Other);
                }
            } else if (key.key == Key::V) {
                replace_selection(clipboard::get_text(), EditKind::Other);
            } else if (key.key == Key::Z) {
                // Ctrl+Shift+Z redoes an undone edit, just as Ctrl+Y does.
                shift ? redo() : undo();
            } else if (key.key == Key::Y) {
                redo();
            } else {
                r.consumed = false;
            }
    }
    return r;
}

TextInputResponse TextInput::handle_pointer(const PointerButtonEvent& b, EventContext& ctx) {
    TextInputResponse r;
    if (b.button != PointerButton::Primary) return r;
    if (!b.pressed) {
        // A release is consumed only if it ends a drag.
        r.consumed = m_dragging;
        m_dragging = false;
        return r;
    }
    // A press outside the field takes focus away and is not consumed.
    if (!m_rect.contains(b.position)) {
        set_focused(false);
        return r;
    }
    set_focused(true);
    size_t index = index_at_point(b.position, ctx.text);
    auto stops = tb::compute(m_text);
    // A double click selects the word at the click point. Three or more clicks select all the
    // text.
    if (b.clicks == 2) {
        auto [start, end] = tb::word_at(stops, index, m_text.size());
        m_anchor = start;
        m_caret = end;
    } else if (b.clicks >= 3) {
        m_anchor = 0;
        m_caret = m_text.size();
    } else {
        // Shift+click extends the selection from the current anchor; any other single click starts
        // a drag.
        move_caret(index, (b.modifiers & kModShift) != 0);
        m_dragging = true;
    }
    m_last_edit = EditKind::None;
    m_preferred_x.reset();
    r.consumed = true;
    return r;
}

TextInputResponse TextInput::handle_event(const InputEvent& event, EventContext& ctx) {
    TextInputResponse r;
    // The text is copied before the event is handled, so that changed can report whether this
    // event altered it.
    std::string before_text = m_text;
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
        if (!m_focused) return r;
        r = handle_key(*key, ctx);
    } else if (const auto* text = std::get_if<TextEvent>(&event)) {
        if (!m_focused) return r;
        // Committed text replaces any composition in progress.
        m_composition.clear();
        replace_selection(text->text, EditKind::Typing);
        r.consumed = true;
    } else if (const auto* editing = std::get_if<TextEditingEvent>(&event)) {
        if (!m_focused) return r;
        m_composition = clean(editing->text, false);
        // The composition is cleaned as single-line text. Its cursor counts characters and is
        // never allowed below 0.
        m_composition_cursor = std::max(0, editing->cursor);
        r.consumed = true;
    } else if (const auto* button = std::get_if<PointerButtonEvent>(&event)) {
        r = handle_pointer(*button, ctx);
    } else if (const auto* move = std::get_if<PointerMoveEvent>(&event)) {
        if (m_dragging) {
            // Only the caret follows the pointer, so the anchor set on the press remains one end
            // of the selection.
            m_caret = index_at_point(move->position, ctx.text);
            r.consumed = true;
        }
    } else if (const auto* wheel = std::get_if<WheelEvent>(&event)) {
        if (m_multi_line && m_rect.contains(wheel->position) && ctx.text) {
            double line = ctx.text->line_height(m_text_size);
            // Precise wheel deltas are divided by the scale factor; other deltas count lines.
            // Positive dy scrolls toward the top, and draw() applies the upper limit.
            double amount = wheel->precise ? wheel->dy / std::max(1.0, ctx.scale_factor) : wheel->dy * line;
            double before = m_scroll;
            m_scroll = std::max(0.0, m_scroll - amount);
            r.consumed = m_scroll != before;
        }
    } else if (const auto* focus = std::get_if<FocusChangeEvent>(&event)) {
        if (!focus->focused) m_composition.clear();
    }
    r.changed = m_text != before_text;
    return r;
}

bool TextInput::perform_action(const SemanticAction& action) {
    switch (action.kind) {
        case SemanticActionKind::SetValue: {
            std::string value = clean(action.text, m_multi_line);
            // SetValue records history only if the text actually changes, but it always moves the
            // caret to the end.
            if (value != m_text) {
                remember(EditKind::Other);
                m_text = std::move(value);
                m_dirty = true;
            }
            m_caret = m_anchor = m_text.size();
            return true;
        }
        case SemanticActionKind::Insert:
            replace_selection(action.text, EditKind::Other);
            return true;
        case SemanticActionKind::Delete: {
            if (auto selection = selection_range_public()) {
                erase(selection->first, selection->second, EditKind::Other);
                return true;
            }
            auto stops = tb::compute(m_text);
            size_t from = m_caret;
            // Steps back count graphemes from the caret. For example, count 2 with the caret after
            // "abc" gives from = 1 and deletes "bc"; a count of 0 deletes nothing.
            for (size_t i = 0; i < action.count && from > 0; ++i) from = tb::previous_caret(stops, from);
            erase(from, m_caret, EditKind::Other);
            return true;
        }
        case SemanticActionKind::Select:
            // Offsets past the end are rejected. Offsets in range are snapped to caret stops.
            if (action.start > m_text.size() || action.end > m_text.size()) return false;
            select(action.start, action.end);
            return true;
        case SemanticActionKind::Activate:
        case SemanticActionKind::Focus:
            set_focused(true);
            return true;
        case SemanticActionKind::Press:
            return false;
    }
    return false;
}

std::string TextInput::display_text() const {
    if (m_composition.empty()) return m_text;
    std::string shown = m_text;
    // The composition is spliced in at the caret only for display and measuring.
    shown.insert(m_caret, m_composition);
    return shown;
}

double TextInput::desired_height(TextRenderer& text, double width) const {
    double line = text.line_height(m_text_size);
    if (!m_multi_line) return line + 2 * kPaddingY;
    TextStyle style;
    style.size = m_text_size;
    style.wrap = true;
    style.max_width = std::max(1.0, width - 2 * kPaddingX);
    // Counts the lines of the displayed text, including any composition, and clamps the result to
    // between 1 and m_max_lines.
    int lines = m_text.empty() ? 1 : text.shape(display_text(), style)->line_count();
    return std::clamp(lines, 1, m_max_lines) * line + 2 * kPaddingY;
}

void TextInput::draw(Scene& scene, TextRenderer& text, const Theme& theme) {
    if (m_rect.is_empty()) return;
    const Palette& c = theme.colors;
    scene.fill_rounded_rect(m_rect, theme.corner_radius, c.surface_raised);
    scene.stroke_rounded_rect(m_rect, theme.corner_radius, m_focused ? 1.5 : 1,
                              m_focused ? c.focus_ring.with_alpha(0.85) : c.hairline);
    Rect content = m_rect.inset(Insets{kPaddingX, kPaddingY, kPaddingX, kPaddingY});
    scene.push_clip(m_rect.inset(1), std::max(0.0, theme.corner_radius - 1));

    std::string shown = display_text();
    if (shown.empty()) {
        text.draw_text(scene, m_placeholder, content.origin(), m_text_size, c.placeholder, content.width);
    }
    RichTextLayout layout(shown, m_text_size, c.text);
    // The selection highlight is hidden while a composition is shown, and the composition gets its
    // own span.
    if (auto selection = selection_range_public(); selection && m_composition.empty())
        layout.add_span({selection->first, selection->second, std::nullopt, c.accent_soft, 0});
    if (!m_composition.empty())
        layout.add_span({m_caret, m_caret + m_composition.size(), std::nullopt, std::nullopt, 0, true});
    layout.shape(text, m_multi_line ? content.width : kSingleLineWidth);

    // Keep the caret in view.
    size_t caret_index = m_caret;
    if (!m_composition.empty()) {
        size_t offset = 0;
        // The composition cursor counts characters, so it is turned into a byte offset one UTF-8
        // character at a time and the caret is drawn inside the composition.
        for (int i = 0; i < m_composition_cursor && offset < m_composition.size(); ++i)
            offset = utf8::next_char(m_composition, offset);
        caret_index += offset;
    }
    Rect caret = caret_rect(*layout.shaped(), caret_index);
    if (m_multi_line) {
        // Scrolls only as far as needed to bring the caret into view, then clamps the offset
        // between 0 and the overflow of the content.
        if (caret.y - m_scroll < 0) m_scroll = caret.y;
        if (caret.bottom() - m_scroll > content.height) m_scroll = caret.bottom() - content.height;
        m_scroll = std::clamp(m_scroll, 0.0, std::max(0.0, layout.height() - content.height));
    } else {
        if (caret.x - m_scroll_x < 0) m_scroll_x = caret.x;
        if (caret.x - m_scroll_x > content.width) m_scroll_x = caret.x - content.width;
        // The extra 2 pixels leave room for the caret when it sits at the end of the text.
        m_scroll_x = std::clamp(m_scroll_x, 0.0, std::max(0.0, layout.width() - content.width + 2));
    }
    Point origin{content.x - m_scroll_x, content.y - m_scroll};
    if (!shown.empty()) text.draw_rich(scene, layout, origin);
    if (m_focused) {
        Rect shown_caret{origin.x + caret.x, origin.y + caret.y, 1.5, std::max(caret.height, 1.0)};
        scene.fill_rect(shown_caret, c.text);
        // Reports the drawn caret rectangle so IME candidate windows appear next to it.
        ime_caret::report(shown_caret);
    }
    scene.pop_clip();
}

}  // namespace orvo_ui
