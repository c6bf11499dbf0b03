#pragma once

// Channels and categories: where a new one goes, and the writes CreateChannel, CreateCategory
// and the seeds share.

#include <automerge/document.h>

#include <cstdint>
#include <string_view>

#include "records/channel_kind.h"

namespace chat {

// 1 + the highest order among the channels of this workspace and category; 0 when none.
std::uint32_t next_channel_order(const automerge::Document& doc, std::string_view workspace, std::string_view category);
// 1 + the highest order among the categories of this workspace; 0 when none.
std::uint32_t next_category_order(const automerge::Document& doc, std::string_view workspace);

// Puts the channel at the end of `category` (empty: no category). Nothing when it is missing.
void move_channel_to_category(automerge::Document& doc, std::string_view channel, std::string_view category);

struct ChannelFields {
    std::string_view id;
    std::string_view workspace;
    std::string_view category;
    std::string_view name;
    std::string_view topic;
    ChannelKind kind = ChannelKind::Text;
    std::uint32_t order = 0;
};
// Writes the channel map (workspace, category, name, topic, kind, order), gives a voice
// channel its participant map and the channel its message list.
void write_channel(automerge::Document& doc, const ChannelFields& fields);

struct CategoryFields {
    std::string_view id;
    std::string_view workspace;
    std::string_view name;
    std::uint32_t order = 0;
};
// Writes the category map (workspace, name, order, collapsed false).
void write_category(automerge::Document& doc, const CategoryFields& fields);

}
