#pragma once

#include <automerge/document.h>

#include <string_view>

namespace orvo_ui::doc {

// Leaves the text object `text` holding `new_text`, splicing only the middle part that differs
// from its current content (the common prefix and suffix stay untouched), so concurrent edits
// elsewhere in the same text survive a merge. Returns whether anything was changed; a text the
// document refuses (not valid UTF-8, not a text object) changes nothing.
bool splice_text_diffed(automerge::Document& doc, automerge::ObjId text, std::string_view new_text);

}
