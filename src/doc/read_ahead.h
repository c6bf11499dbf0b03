#pragma once

// One channel's messages read ahead of their first use, on another thread: the store's opener
// reads the conversation the window opens first while the window system starts, and the read
// model takes that result instead of reading the channel again, as long as the document is
// still the one read, at the same heads. One result is held at a time; the first attempt to
// take one drops it, whether it fits or not.

#include <automerge/document.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "doc/read_model.h"

namespace chat {

// `read` must come from read_positioned_messages(doc, channel, true) at the document's heads.
void offer_read_ahead(const automerge::Document& doc, std::string channel, PositionedMessages read);
std::optional<PositionedMessages> take_read_ahead(const automerge::Document& doc, std::string_view channel);

// Lets `use` look at the held read of `channel` without taking it, when it fits as a take would,
// and returns what `use` returned (false when nothing fits). A refresh that has no channel
// selected yet counts that channel's unread messages from it instead of listing the channel.
bool peek_read_ahead(const automerge::Document& doc, std::string_view channel,
                     const std::function<bool(const PositionedMessages& read)>& use);

}  // namespace chat
