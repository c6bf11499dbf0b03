#pragma once

// Keyboard focus traversal over the region nodes: the focus key moves forward, with the reverse
// modifier backward, wrapping at both ends.

#include <cstddef>
#include <optional>

namespace chat {

// The focus after one press of the focus key. From no focus (or a focus past the end of the
// list) forward lands on the first node and backward on the last; with no nodes there is no focus.
std::optional<std::size_t> next_focus(std::optional<std::size_t> current, std::size_t node_count, bool reverse);

}  // namespace chat
