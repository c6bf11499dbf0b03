#pragma once

// Caret stops and word edges of UTF-8 text, from Pango's text segmentation (toolkit internal).
#include <string_view>
#include <vector>

namespace orvo_ui::text_boundaries {

struct Stops {
    std::vector<size_t> caret;       // byte offsets where a caret may stand (grapheme edges)
    std::vector<size_t> word_start;  // byte offsets where words begin
    std::vector<size_t> word_end;    // byte offsets where words end
};

Stops compute(std::string_view text);

size_t next_caret(const Stops& s, size_t index, size_t size);
size_t previous_caret(const Stops& s, size_t index);
size_t next_word_end(const Stops& s, size_t index, size_t size);
size_t previous_word_start(const Stops& s, size_t index);
// The word around `index` (or the caret stops around it when it is not in a word).
std::pair<size_t, size_t> word_at(const Stops& s, size_t index, size_t size);

}  // namespace orvo_ui::text_boundaries
