/*
 * Drives a text input with synthetic key, text, composition and pointer events and with semantic
 * actions, then checks the text, caret and selection. Caret and selection are byte offsets into
 * the UTF-8 text and always land on grapheme edges. The table test builds a fresh input for each
 * case, sets its text and starting caret or selection, feeds the events in order through an
 * `EventContext` holding a text renderer, and compares the result. Other tests cover the response
 * flags, single-line mode, pointer hit-testing against measured widths, accessibility actions,
 * growth up to a line limit, and the placeholder.
 */
#include <gtest/gtest.h>

#include "orvo_ui/clipboard.h"
#include "orvo_ui/offscreen_renderer.h"
#include "orvo_ui/scene.h"
#include "orvo_ui/text_input.h"
#include "orvo_ui/text_renderer.h"
#include "orvo_ui/theme.h"

using namespace orvo_ui;

namespace {

InputEvent key(Key k, uint32_t mods = 0) { return KeyEvent{k, true, false, mods}; }
InputEvent type(const char* text) { return TextEvent{text}; }
// Composition text is pre-edit only; it is not inserted until a plain `TextEvent` commits it.
InputEvent compose(const char* text, int cursor = 0) { return TextEditingEvent{text, cursor}; }

// All offsets are in bytes. When `anchor` is set, the case starts with anchor..caret selected. An
// empty `selection` means no selection is expected afterwards.
struct EditCase {
    const char* name;
    std::string start;
    size_t caret;
    std::optional<size_t> anchor;  // selection anchor at the start, when selecting
    std::vector<InputEvent> events;
    std::string text;
    size_t final_caret;
    std::optional<std::pair<size_t, size_t>> selection;
};

// Two 4-byte code points make 8 bytes. The family is three 4-byte emoji and two 3-byte joiners: 12
// + 6 = 18.
const std::string kEmoji = "👍🏽";       // thumbs up + skin tone: one grapheme of 8 bytes
const std::string kFamily = "👨‍👩‍👧";   // ZWJ sequence: one grapheme of 18 bytes

class TextInputEditing : public testing::Test {
protected:
    TextRenderer m_text;
};

}  // namespace

TEST_F(TextInputEditing, KeySequencesGiveTextCaretAndSelection) {
    const size_t e = kEmoji.size(), f = kFamily.size();
    // For "héllo", the é is 2 bytes, so caret 3 sits after it and Backspace leaves caret 1. Up
    // from the end of "de" (column 2) lands at 2, and down from column 1 lands at 4 + 1 = 5.
    // Cutting " world" (5..11), then pasting at Home, gives " worldhello" with the caret after the
    // 6 pasted bytes. Committing "日本" (6 bytes) after "a" leaves the caret at 7. In "a\x01\x7f"
    // "b", the literal is split so that `b` is not read as part of the hex escape.
    const std::vector<EditCase> cases = {
        {"typing at the caret", "helo", 3, {}, {type("l")}, "hello", 4, {}},
        {"typing replaces the selection", "hello world", 11, 6, {type("there")}, "hello there", 11, {}},
        {"backspace removes one character", "héllo", 3, {}, {key(Key::Backspace)}, "hllo", 1, {}},
        {"backspace removes a whole emoji", "a" + kEmoji + "b", 1 + e, {}, {key(Key::Backspace)}, "ab", 1, {}},
        {"delete removes a ZWJ family at once", "x" + kFamily, 1, {}, {key(Key::Delete)}, "x", 1, {}},
        {"left steps over an emoji", "a" + kEmoji, 1 + e, {}, {key(Key::Left)}, "a" + kEmoji, 1, {}},
        {"right steps over multi-byte letters", "ñandú", 0, {}, {key(Key::Right), key(Key::Right)}, "ñandú", 3, {}},
        {"shift+left selects", "hello", 5, {}, {key(Key::Left, kModShift), key(Key::Left, kModShift)}, "hello", 3,
         std::make_pair(size_t{3}, size_t{5})},
        {"left collapses a selection to its start", "hello", 5, 1, {key(Key::Left)}, "hello", 1, {}},
        {"ctrl+left moves by word", "one two three", 13, {}, {key(Key::Left, kModCtrl)}, "one two three", 8, {}},
        {"ctrl+right moves to the word end", "one two three", 0, {}, {key(Key::Right, kModCtrl), key(Key::Right, kModCtrl)},
         "one two three", 7, {}},
        {"ctrl+backspace deletes a word", "one two", 7, {}, {key(Key::Backspace, kModCtrl)}, "one ", 4, {}},
        {"home and end work per line", "ab\ncd", 4, {}, {key(Key::Home)}, "ab\ncd", 3, {}},
        {"end stops at the line break", "ab\ncd", 0, {}, {key(Key::End)}, "ab\ncd", 2, {}},
        {"ctrl+end goes to the very end", "ab\ncd", 0, {}, {key(Key::End, kModCtrl)}, "ab\ncd", 5, {}},
        {"shift+home selects to the line start", "ab cd", 5, {}, {key(Key::Home, kModShift)}, "ab cd", 0,
         std::make_pair(size_t{0}, size_t{5})},
        {"shift+enter inserts a line break", "ab", 1, {}, {key(Key::Enter, kModShift)}, "a\nb", 2, {}},
        {"enter does not change the text", "ab", 1, {}, {key(Key::Enter)}, "ab", 1, {}},
        {"up moves to the previous line", "abc\nde", 6, {}, {key(Key::Up)}, "abc\nde", 2, {}},
        {"down moves to the next line", "abc\nde", 1, {}, {key(Key::Down)}, "abc\nde", 5, {}},
        {"ctrl+a selects everything", "héllo", 2, {}, {key(Key::A, kModCtrl)}, "héllo", 6,
         std::make_pair(size_t{0}, size_t{6})},
        {"cut then paste moves text", "hello world", 11, 5, {key(Key::X, kModCtrl), key(Key::Home), key(Key::V, kModCtrl)},
         " worldhello", 6, {}},
        {"copy keeps the text", "abc", 3, 0, {key(Key::C, kModCtrl), key(Key::End), key(Key::V, kModCtrl)}, "abcabc", 6,
         {}},
        {"undo reverts a typing run at once", "", 0, {}, {type("h"), type("i"), key(Key::Z, kModCtrl)}, "", 0, {}},
        {"redo brings it back", "", 0, {}, {type("h"), type("i"), key(Key::Z, kModCtrl), key(Key::Y, kModCtrl)}, "hi", 2,
         {}},
        {"undo after deleting", "abc", 3, {}, {key(Key::Backspace), key(Key::Backspace), key(Key::Z, kModCtrl)}, "abc", 3,
         {}},
        {"composition is not text until committed", "a", 1, {}, {compose("に"), compose("にほ")}, "a", 1, {}},
        {"committed composition is inserted", "a", 1, {}, {compose("にほ"), type("日本")}, "a日本", 7, {}},
        {"typed emoji is one caret step", "", 0, {}, {type(kEmoji.c_str()), key(Key::Left)}, kEmoji, 0, {}},
        {"control characters are dropped", "", 0, {}, {type("a\x01\x7f" "b")}, "ab", 2, {}},
        {"backspace at the start does nothing", "ab", 0, {}, {key(Key::Backspace)}, "ab", 0, {}},
        {"left moves over a family to its start", "a" + kFamily, 1 + f, {}, {key(Key::Left)}, "a" + kFamily, 1, {}},
    };
    for (const auto& c : cases) {
        // Every case starts from a new input, so undo history and clipboard state within a case do
        // not leak into the next. The 400×120 layout leaves room for several lines.
        TextInput input = TextInput::local(15);
        input.apply_layout_external({0, 0, 400, 120});
        input.set_focused(true);
        input.set_text(c.start);
        if (c.anchor)
            input.select(*c.anchor, c.caret);
        else
            input.set_cursor_pos(c.caret);
        EventContext ctx;
        ctx.text = &m_text;
        for (const auto& event : c.events) input.handle_event(event, ctx);
        EXPECT_EQ(input.text(), c.text) << c.name;
        EXPECT_EQ(input.cursor_pos(), c.final_caret) << c.name;
        EXPECT_EQ(input.selection_range_public(), c.selection) << c.name;
    }
}

TEST_F(TextInputEditing, ResponsesReportSubmitChangeAndUnusedKeys) {
    TextInput input = TextInput::local(15);
    input.apply_layout_external({0, 0, 300, 60});
    EventContext ctx;
    ctx.text = &m_text;

    // Unfocused inputs ignore keys and text.
    EXPECT_FALSE(input.handle_event(type("x"), ctx).consumed);
    input.set_focused(true);

    auto typed = input.handle_event(type("hi"), ctx);
    // `take_dirty` reports a user change once and then clears.
    EXPECT_TRUE(typed.consumed && typed.changed);
    EXPECT_TRUE(input.take_dirty());
    EXPECT_FALSE(input.take_dirty());

    // Plain Enter asks to submit and leaves the text alone; Shift+Enter inserts a line break
    // instead.
    auto enter = input.handle_event(key(Key::Enter), ctx);
    EXPECT_TRUE(enter.submit);
    EXPECT_FALSE(enter.changed);
    auto shift_enter = input.handle_event(key(Key::Enter, kModShift), ctx);
    EXPECT_FALSE(shift_enter.submit);
    EXPECT_TRUE(shift_enter.changed);

    // Keys the owner handles are left alone: Tab, Escape, and Up with no line above.
    input.set_text("");
    EXPECT_FALSE(input.handle_event(key(Key::Tab), ctx).consumed);
    EXPECT_FALSE(input.handle_event(key(Key::Escape), ctx).consumed);
    EXPECT_FALSE(input.handle_event(key(Key::Up), ctx).consumed);

    // Programmatic text is not a user change.
    input.take_dirty();
    // `set_text` neither marks the input dirty nor adds an undo step.
    input.set_text("draft");
    EXPECT_FALSE(input.take_dirty());
    EXPECT_FALSE(input.can_undo());
}

TEST_F(TextInputEditing, SingleLineInputsTurnBreaksIntoSpacesAndSubmitOnShiftEnter) {
    // Constructed with false, the input is single-line. A pasted line break becomes a space, and
    // Shift+Enter submits rather than inserting a break.
    TextInput rename(14, false);
    rename.set_focused(true);
    EventContext ctx;
    ctx.text = &m_text;
    clipboard::set_text("two\nlines");
    rename.handle_event(key(Key::V, kModCtrl), ctx);
    EXPECT_EQ(rename.text(), "two lines");
    EXPECT_TRUE(rename.handle_event(key(Key::Enter, kModShift), ctx).submit);
    EXPECT_EQ(rename.text(), "two lines");
}

TEST_F(TextInputEditing, PointerPlacesCaretSelectsWordsAndDrags) {
    TextInput input = TextInput::local(16);
    input.apply_layout_external({100, 50, 400, 40});
    input.set_text("alpha beta gamma");
    EventContext ctx;
    ctx.text = &m_text;
    // A pointer x is worked out as the left edge, plus the padding, plus the measured width of the
    // text before it. One pixel further snaps the hit test to the gap right after that text,
    // offset 5.
    double x_after_alpha = 100 + TextInput::kPaddingX + m_text.measure("alpha", 16);
    double y = 50 + TextInput::kPaddingY + 5;

    auto press = input.handle_event(PointerButtonEvent{{x_after_alpha + 1, y}, PointerButton::Primary, true, 1, 0}, ctx);
    EXPECT_TRUE(press.consumed);
    EXPECT_TRUE(input.focused());
    EXPECT_EQ(input.cursor_pos(), 5u);
    double x_after_beta = 100 + TextInput::kPaddingX + m_text.measure("alpha beta", 16);
    // Pressing at 5 and releasing after "alpha beta" selects 5..10.
    input.handle_event(PointerMoveEvent{{x_after_beta + 1, y}, 0}, ctx);
    input.handle_event(PointerButtonEvent{{x_after_beta + 1, y}, PointerButton::Primary, false, 1, 0}, ctx);
    EXPECT_EQ(input.selection_range_public(), std::make_pair(size_t{5}, size_t{10}));

    double x_in_gamma = 100 + TextInput::kPaddingX + m_text.measure("alpha beta ga", 16);
    // A press with click count 2 selects the whole word under the pointer: "gamma" at 11..16.
    input.handle_event(PointerButtonEvent{{x_in_gamma, y}, PointerButton::Primary, true, 2, 0}, ctx);
    EXPECT_EQ(input.selection_range_public(), std::make_pair(size_t{11}, size_t{16}));

    // A press outside gives up focus and is not consumed.
    auto outside = input.handle_event(PointerButtonEvent{{10, 10}, PointerButton::Primary, true, 1, 0}, ctx);
    EXPECT_FALSE(outside.consumed);
    EXPECT_FALSE(input.focused());
}

TEST_F(TextInputEditing, SemanticActions) {
    TextInput input = TextInput::local(15);
    EXPECT_TRUE(input.perform_action({SemanticActionKind::SetValue, "hello"}));
    EXPECT_EQ(input.text(), "hello");
    EXPECT_TRUE(input.take_dirty());
    // Select 1..3 covers "el". Insert then replaces it with "EY" and leaves the caret at 3, after
    // the insert.
    EXPECT_TRUE(input.perform_action({SemanticActionKind::Select, "", 1, 3}));
    EXPECT_EQ(input.selection_range_public(), std::make_pair(size_t{1}, size_t{3}));
    EXPECT_TRUE(input.perform_action({SemanticActionKind::Insert, "EY"}));
    EXPECT_EQ(input.text(), "hEYlo");
    SemanticAction del{SemanticActionKind::Delete};
    del.count = 2;
    // A Delete of count 2 removes the two bytes before the caret ("EY"), giving "hlo".
    EXPECT_TRUE(input.perform_action(del));
    EXPECT_EQ(input.text(), "hlo");
    // A range past the text's end is rejected, and Press is an action the input does not support.
    EXPECT_FALSE(input.perform_action({SemanticActionKind::Select, "", 0, 99}));
    EXPECT_FALSE(input.perform_action({SemanticActionKind::Press}));
    EXPECT_TRUE(input.perform_action({SemanticActionKind::Focus}));
    EXPECT_TRUE(input.focused());
}

TEST_F(TextInputEditing, GrowsWithLinesUpToTheLimitThenScrolls) {
    TextInput input = TextInput::local(15);
    input.set_max_visible_lines(4);
    // One empty line is the baseline height. Three lines add two line heights; eight lines stop at
    // the limit of 4, adding three.
    double one = input.desired_height(m_text, 300);
    input.set_text("a\nb\nc");
    double three = input.desired_height(m_text, 300);
    input.set_text("1\n2\n3\n4\n5\n6\n7\n8");
    double many = input.desired_height(m_text, 300);
    double line = m_text.line_height(15);
    EXPECT_NEAR(three - one, 2 * line, 0.01);
    EXPECT_NEAR(many - one, 3 * line, 0.01);

    // Drawing with the caret on the last line scrolls it into view.
    input.apply_layout_external({0, 0, 300, many});
    input.set_focused(true);
    Scene scene;
    Theme theme = Theme::dark();
    // The text is taller than four lines, so drawing has to scroll it. The check only confirms
    // that the scene is drawn and renders.
    input.draw(scene, m_text, theme);
    OffscreenRenderer renderer(300, static_cast<int>(many) + 1);
    ASSERT_TRUE(renderer.render_resilient(scene, theme.colors.background).is_ok());
    EXPECT_FALSE(scene.empty());
}

TEST_F(TextInputEditing, PlaceholderShowsOnlyWhenEmpty) {
    TextInput input = TextInput::local(15);
    input.set_placeholder("Message #crit");
    input.apply_layout_external({0, 0, 300, 40});
    Theme theme = Theme::dark();
    auto count_text = [&] {
        Scene scene;
        input.draw(scene, m_text, theme);
        size_t n = 0;
        // Counts only text commands in the drawn scene.
        for (const auto& c : scene.commands()) n += std::holds_alternative<Scene::Text>(c);
        return n;
    };
    // The placeholder is one text command while the input is empty. Once it holds "x", the single
    // text command is that text and the placeholder is gone.
    EXPECT_EQ(count_text(), 1u);
    input.set_text("x");
    EXPECT_EQ(count_text(), 1u);  // the text, not the placeholder
}
