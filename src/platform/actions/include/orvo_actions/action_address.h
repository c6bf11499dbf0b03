#pragma once

#include <string>
#include <string_view>

#include "orvo_actions/action_error.h"

namespace orvo_actions {

// Names one action of one resource. Its text form is "{resource}#{action}" with "%", "#",
// control characters and DEL written as %XX, so any id survives the round trip and the text
// never holds a control character (search results embed it after U+001F).
struct ActionAddress {
    std::string resource_id;
    std::string action_id;

    std::string encode() const;
    // Reads text made by encode(). Fails on a missing or second "#", an empty part, a bad %
    // escape, a raw control character, or parts that are not valid UTF-8.
    static ActionResult<ActionAddress> decode(std::string_view text);

    bool operator==(const ActionAddress&) const = default;
};

}  // namespace orvo_actions
