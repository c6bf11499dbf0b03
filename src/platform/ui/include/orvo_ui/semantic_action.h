#pragma once

#include <cstddef>
#include <string>

namespace orvo_ui {

// Actions an assistive tool (or a test) sends to an accessibility node.
enum class SemanticActionKind {
    Activate,   // Enter or a click
    Focus,
    Press,      // a secondary activation: runs the click effect on non-text nodes
    SetValue,   // replace a text field's value with `text`
    Insert,     // insert `text` at the caret
    Delete,     // delete the selection, or `count` characters before the caret
    Select,     // select bytes `start`..`end`
};

struct SemanticAction {
    SemanticActionKind kind = SemanticActionKind::Activate;
    std::string text;
    size_t start = 0;
    size_t end = 0;
    size_t count = 1;

    bool is_text_editing() const {
        return kind == SemanticActionKind::SetValue || kind == SemanticActionKind::Insert ||
               kind == SemanticActionKind::Delete || kind == SemanticActionKind::Select;
    }
};

}  // namespace orvo_ui
