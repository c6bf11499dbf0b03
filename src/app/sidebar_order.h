#pragma once

// The channels of one workspace in the order the sidebar lists them: channels outside any
// category first, then each category (in category order) with its channels, all in
// channel-list order.

#include <string_view>
#include <vector>

#include "doc/read_model_cache.h"

namespace chat {

std::vector<const Channel*> sidebar_channels(const ReadModelSnapshot& model, std::string_view workspace);
// The first text channel in that order: the conversation a workspace opens on; null for none.
const Channel* first_text_channel(const ReadModelSnapshot& model, std::string_view workspace);

}  // namespace chat
