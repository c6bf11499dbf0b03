#pragma once

// Mentions found in a message text when it is sent: "@" followed by a person's name, in any
// letter case, at the start of the text or after white space, and not running on into further
// letters or digits. Longer names win over names they start with.

#include <string_view>
#include <vector>

#include "doc/read_model_records.h"
#include "records/mention.h"

namespace chat {

// `start` and `len` are byte offsets into `text` (the "@" and the name after it).
std::vector<Mention> find_mentions(std::string_view text, const std::vector<Person>& people);

}  // namespace chat
