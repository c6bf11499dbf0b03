#include "doc/read_model.h"

#include <algorithm>
#include <limits>

#include "actions/record_json.h"
#include "doc/agent_work_reader.h"
#include "doc/document_access.h"

namespace chat {

using automerge::kRoot;
using automerge::ObjType;

const char* status_word(PersonStatus status) {
    switch (status) {
    case PersonStatus::Idle:
        return "idle";
    case PersonStatus::Dnd:
        return "dnd";
    case PersonStatus::Offline:
        return "offline";
    case PersonStatus::Online:
        break;
    }
    return "online";
}

PersonStatus status_from_word(std::string_view word) {
    if (word == "idle") return PersonStatus::Idle;
    if (word == "dnd") return PersonStatus::Dnd;
    if (word == "offline") return PersonStatus::Offline;
    return PersonStatus::Online;
}

namespace {

// Calls `read(id, map)` for every map entry of the root map `root_key`, in key order.
template <class Read>
void for_each_map_entry(const Document& doc, ObjId parent, std::string_view key, Read&& read) {
    auto table = get_map(doc, parent, key);
    if (!table) return;
    for (const std::string& id : doc.keys(*table))
        if (auto entry = get_map(doc, *table, id)) read(id, *entry);
}

template <class Record>
void sort_by_order(std::vector<Record>& records) {
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.order < b.order; });
}

std::uint32_t low_32_bits(std::int64_t value) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)); }

std::uint64_t non_negative(std::int64_t value) { return value < 0 ? 0 : static_cast<std::uint64_t>(value); }

// Calls `visit(item)` for every map element of a list, in order.
template <class Visit>
void for_each_map_item(const Document& doc, ObjId list, Visit&& visit) {
    for (const automerge::Value& item : doc.list_items(list))
        if (item.is_object && item.obj_type == ObjType::Map) visit(item.obj);
}

std::vector<Reaction> read_reactions(const Document& doc, ObjId message) {
    std::vector<Reaction> groups;
    auto list = get_list(doc, message, "reactions");
    if (!list) return groups;
    for_each_map_item(doc, *list, [&](ObjId entry) {
        std::string emoji = get_string(doc, entry, "emoji");
        if (emoji.empty()) return;
        std::string user = get_string(doc, entry, "user");
        auto group = std::find_if(groups.begin(), groups.end(), [&](const Reaction& r) { return r.emoji == emoji; });
        if (group == groups.end()) {
            groups.push_back(Reaction{std::move(emoji), {std::move(user)}});
        } else if (std::find(group->users.begin(), group->users.end(), user) == group->users.end()) {
            group->users.push_back(std::move(user));
        }
    });
    std::stable_sort(groups.begin(), groups.end(), [](const Reaction& a, const Reaction& b) {
        if (a.users.size() != b.users.size()) return a.users.size() > b.users.size();
        return a.emoji < b.emoji;
    });
    return groups;
}

std::vector<Mention> read_mentions(const Document& doc, ObjId message) {
    std::vector<Mention> mentions;
    auto list = get_list(doc, message, "mentions");
    if (!list) return mentions;
    for_each_map_item(doc, *list, [&](ObjId entry) {
        std::string user = get_string(doc, entry, "user");
        if (user.empty()) return;
        mentions.push_back(Mention{std::move(user), non_negative(get_i64(doc, entry, "start")),
                                   non_negative(get_i64(doc, entry, "len")), get_bool(doc, entry, "agent")});
    });
    return mentions;
}

std::vector<HistoryEntry> read_history(const Document& doc, ObjId message) {
    std::vector<HistoryEntry> history;
    auto list = get_list(doc, message, "history");
    if (!list) return history;
    for_each_map_item(doc, *list, [&](ObjId entry) {
        history.push_back(HistoryEntry{get_i64(doc, entry, "ts"), get_string(doc, entry, "text")});
    });
    return history;
}

std::optional<Attachment> read_attachment(const Document& doc, ObjId message) {
    auto map = get_map(doc, message, "attachment");
    if (!map) return std::nullopt;
    std::string blob = get_string(doc, *map, "blob");
    if (blob.empty()) blob = get_string(doc, *map, "path");
    const std::string kind = get_string(doc, *map, "kind");
    auto w = [&] { return low_32_bits(get_i64(doc, *map, "w")); };
    auto h = [&] { return low_32_bits(get_i64(doc, *map, "h")); };
    auto size = [&] { return static_cast<std::uint64_t>(get_i64(doc, *map, "size")); };
    if (kind == "image") return Attachment{Attachment::Image{get_string(doc, *map, "name"), std::move(blob), w(), h()}};
    if (kind == "video")
        return Attachment{Attachment::Video{get_string(doc, *map, "name"), std::move(blob), w(), h(), size()}};
    if (kind == "file") return Attachment{Attachment::File{get_string(doc, *map, "name"), std::move(blob), size()}};
    return std::nullopt;
}

std::optional<ResourceRef> read_reference(const Document& doc, ObjId message) {
    std::string text = get_string(doc, message, "reference");
    if (text.empty()) return std::nullopt;
    auto parsed = read_resource_ref(text);
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
}

}

std::vector<Workspace> list_workspaces(const Document& doc) {
    std::vector<Workspace> out;
    for_each_map_entry(doc, kRoot, "workspaces", [&](const std::string& id, ObjId map) {
        out.push_back(Workspace{id, get_string(doc, map, "name"), get_string(doc, map, "glyph"),
                                get_i64(doc, map, "color_idx"), low_32_bits(get_i64(doc, map, "order"))});
    });
    sort_by_order(out);
    return out;
}

std::vector<Category> list_categories(const Document& doc) {
    std::vector<Category> out;
    for_each_map_entry(doc, kRoot, "categories", [&](const std::string& id, ObjId map) {
        out.push_back(Category{id, get_string(doc, map, "workspace"), get_string(doc, map, "name"),
                               low_32_bits(get_i64(doc, map, "order")), get_bool(doc, map, "collapsed")});
    });
    sort_by_order(out);
    return out;
}

std::vector<Channel> list_channels(const Document& doc) {
    std::vector<Channel> out;
    for_each_map_entry(doc, kRoot, "channels", [&](const std::string& id, ObjId map) {
        Channel channel;
        channel.id = id;
        channel.workspace_id = get_string(doc, map, "workspace");
        channel.category_id = get_string(doc, map, "category");
        channel.name = get_string(doc, map, "name");
        channel.topic = get_string(doc, map, "topic");
        channel.kind = get_string(doc, map, "kind") == "voice" ? ChannelKind::Voice : ChannelKind::Text;
        channel.order = low_32_bits(get_i64(doc, map, "order"));
        channel.archived = get_bool(doc, map, "archived");
        out.push_back(std::move(channel));
    });
    sort_by_order(out);
    return out;
}

std::vector<Person> list_people(const Document& doc) {
    std::vector<Person> out;
    for_each_map_entry(doc, kRoot, "users", [&](const std::string& id, ObjId map) {
        out.push_back(Person{id, get_string(doc, map, "name"), get_string(doc, map, "initials"),
                             get_i64(doc, map, "color_idx"), status_from_word(get_string(doc, map, "status")),
                             get_bool(doc, map, "agent")});
    });
    return out;
}

namespace {

// Fills a default-constructed record in place (a message record is large to move).
void read_message_into(const Document& doc, ObjId map, std::string_view channel_id, Message& message) {
    if (std::string parent = get_string(doc, map, "parent"); !parent.empty()) message.parent = std::move(parent);
    message.id = get_string(doc, map, "id");
    message.channel_id = channel_id;
    message.author_id = get_string(doc, map, "author");
    message.ts = get_i64(doc, map, "ts");
    message.text = get_text(doc, map, "text");
    message.edited = get_bool(doc, map, "edited");
    message.history = read_history(doc, map);
    message.reactions = read_reactions(doc, map);
    message.mentions = read_mentions(doc, map);
    message.reference = read_reference(doc, map);
    message.attachment = read_attachment(doc, map);
    message.work = read_agent_work(doc, map);
    message.pinned = get_bool(doc, map, "pinned");
}

}

Message read_message(const Document& doc, ObjId map, std::string_view channel_id) {
    Message message;
    read_message_into(doc, map, channel_id, message);
    return message;
}

PositionedMessages read_positioned_messages(const Document& doc, std::string_view channel_id) {
    PositionedMessages out;
    auto messages = get_map(doc, kRoot, "messages");
    if (!messages) return out;
    auto list = get_list(doc, *messages, channel_id);
    if (!list) return out;
    const std::vector<automerge::Value> items = doc.list_items(*list);
    out.list_length = items.size();
    out.messages.reserve(items.size());
    out.positions.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].is_object || items[i].obj_type != ObjType::Map) continue;
        read_message_into(doc, items[i].obj, channel_id, out.messages.emplace_back());
        out.positions.push_back(i);
    }
    return out;
}

std::vector<Message> read_messages(const Document& doc, std::string_view channel_id) {
    std::vector<Message> out;
    auto messages = get_map(doc, kRoot, "messages");
    if (!messages) return out;
    auto list = get_list(doc, *messages, channel_id);
    if (!list) return out;
    const std::vector<automerge::Value> items = doc.list_items(*list);
    out.reserve(items.size());
    for (const automerge::Value& item : items)
        if (item.is_object && item.obj_type == ObjType::Map) read_message_into(doc, item.obj, channel_id, out.emplace_back());
    return out;
}

std::vector<VoiceParticipant> voice_participants(const Document& doc, std::string_view channel_id) {
    std::vector<VoiceParticipant> out;
    auto voice = get_map(doc, kRoot, "voice");
    if (!voice) return out;
    for_each_map_entry(doc, *voice, channel_id, [&](const std::string& id, ObjId map) {
        VoiceParticipant participant;
        participant.person_id = id;
        if (std::string ticket = get_string(doc, map, "ticket"); !ticket.empty()) participant.ticket = std::move(ticket);
        participant.talking = get_bool(doc, map, "talking");
        participant.muted = get_bool(doc, map, "muted");
        participant.deafened = get_bool(doc, map, "deafened");
        participant.audio_only = get_bool(doc, map, "audio_only");
        participant.sharing = get_bool(doc, map, "sharing");
        out.push_back(std::move(participant));
    });
    std::stable_sort(out.begin(), out.end(), [](const VoiceParticipant& a, const VoiceParticipant& b) {
        if (a.talking != b.talking) return a.talking;
        return a.person_id < b.person_id;
    });
    return out;
}

std::string draft_text(const Document& doc, std::string_view draft_key) {
    auto drafts = get_map(doc, kRoot, "drafts");
    return drafts ? get_text(doc, *drafts, draft_key) : std::string{};
}

std::uint64_t top_level_count(const Document& doc, std::string_view channel_id) {
    // Counts what read_messages would return without a parent, reading only "parent".
    auto messages = get_map(doc, kRoot, "messages");
    if (!messages) return 0;
    auto list = get_list(doc, *messages, channel_id);
    if (!list) return 0;
    std::uint64_t count = 0;
    for_each_map_item(doc, *list, [&](ObjId map) { count += get_string(doc, map, "parent").empty() ? 1 : 0; });
    return count;
}

std::int64_t read_count(const Document& doc, std::string_view channel_id, std::string_view person_id) {
    auto read = get_map(doc, kRoot, "read");
    if (!read) return 0;
    auto marks = get_map(doc, *read, person_id);
    return marks ? get_i64(doc, *marks, channel_id) : 0;
}

std::uint32_t unread_count(const Document& doc, std::string_view channel_id, std::string_view person_id) {
    return unread_count_of(top_level_count(doc, channel_id), read_count(doc, channel_id, person_id));
}

std::uint32_t unread_count_of(std::uint64_t top_level, std::int64_t read) {
    const __int128 unread = static_cast<__int128>(top_level) - read;
    if (unread <= 0) return 0;
    if (unread > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(unread);
}

bool is_seeded(const Document& doc) { return get_bool(doc, kRoot, "seeded"); }

}
