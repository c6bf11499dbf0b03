// What any input may expand to: the changes a document ends up holding after taking in `input_bytes`
// stay within the change-row budget of that input (see LoadOptions).
#pragma once

#include <automerge/document.h>

#include <algorithm>
#include <cstddef>

namespace fuzz {

inline size_t change_row_budget(size_t input_bytes) {
    return std::max<size_t>(size_t{1} << 16, 64 * input_bytes);
}

// Traps when `doc` gained more changes than `input_bytes` may list.
inline void check_change_rows(const automerge::Document& doc, size_t before, size_t input_bytes) {
    if (doc.changes_info().size() > before + change_row_budget(input_bytes)) __builtin_trap();
}

}  // namespace fuzz
