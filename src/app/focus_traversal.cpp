/*
 * Wrapping focus order. Forward from index 2 of 3 nodes gives 0, and backward from 0 gives 2.
 */
#include "app/focus_traversal.h"

namespace chat {

std::optional<std::size_t> next_focus(std::optional<std::size_t> current, std::size_t node_count, bool reverse) {
    if (node_count == 0) return std::nullopt;
    if (!current || *current >= node_count) return reverse ? node_count - 1 : 0;
    if (reverse) return *current == 0 ? node_count - 1 : *current - 1;
    return *current + 1 == node_count ? 0 : *current + 1;
}

}  // namespace chat
