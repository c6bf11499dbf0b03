/*
 * Turns the document's maps into the read model's records: workspaces, categories, channels,
 * people, messages, voice participants, drafts and unread counts. List readers walk a root map's
 * entries and build one record per map entry. Workspaces, categories and channels are then stably
 * sorted by order. read_message_into reads each message in one pass over its keys. It can also
 * record the id of every object it looked at, for callers that track them. Missing maps or lists
 * give empty results or zeros rather than failures.
 */
#include "doc/read_model.h"

#include <algorithm>
#include <limits>

#include "doc/agent_work_reader.h"
#include "doc/document_access.h"
#include "records/record_json.h"

namespace chat {

using automerge::kRoot;
using automerge::ObjType;

// Online is also the fallback after the switch, so a value outside the enumerators reads as
// "online".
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

// Any unknown or empty word maps to Online.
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
    // Entries that are not maps are skipped; ids come in the order keys returns.
    auto table = get_map(doc, parent, key);
    if (!table) return;
    for (const std::string& id : doc.keys(*table))
        if (auto entry = get_map(doc, *table, id)) read(id, *entry);
}

template <class Record>
void sort_by_order(std::vector<Record>& records) {
    // Stable, so records with equal order keep the key order they were read in.
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.order < b.order; });
}

// Keeps the low 32 bits: -1 gives 4294967295, and 4294967301 (2^32 + 5) gives 5.
std::uint32_t low_32_bits(std::int64_t value) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)); }

// Clamps negatives to zero: -3 gives 0, and 7 stays 7.
std::uint64_t non_negative(std::int64_t value) { return value < 0 ? 0 : static_cast<std::uint64_t>(value); }

// Calls `visit(item)` for every map element of a list, in order.
template <class Visit>
void for_each_map_item(const Document& doc, ObjId list, Visit&& visit) {
    for (const automerge::Value& item : doc.list_items(list))
        if (item.is_object && item.obj_type == ObjType::Map) visit(item.obj);
}

// A message's lists and maps are read from the value under their key, each entry map in one
// walk over its keys.
// Where the ids of the objects read are wanted (the map, the list and each entry map), they
// are added to `objects`.
using ObjectSink = std::vector<ObjId>*;

// A null sink means the caller wants no object ids.
void note(ObjectSink objects, ObjId obj) {
    if (objects) objects->push_back(obj);
}

// Entries without an emoji are dropped, and the rest are grouped by emoji with each user counted
// once. Entries (x, a), (y, b), (x, c), (x, a) give x [a, c] before y [b]: larger groups come
// first, and ties sort by emoji.
std::vector<Reaction> read_reactions(const Document& doc, ObjId list, ObjectSink objects) {
    std::vector<Reaction> groups;
    note(objects, list);
    for_each_map_item(doc, list, [&](ObjId entry) {
        note(objects, entry);
        std::string emoji;
        std::string user;
        doc.for_each_entry(entry, [&](std::string_view key, const automerge::Value& value) {
            if (key == "emoji") emoji = string_of(value);
            else if (key == "user") user = string_of(value);
        });
        if (emoji.empty()) return;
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

// A mention without a user is dropped; a negative start or len becomes 0.
std::vector<Mention> read_mentions(const Document& doc, ObjId list, ObjectSink objects) {
    std::vector<Mention> mentions;
    note(objects, list);
    for_each_map_item(doc, list, [&](ObjId entry) {
        note(objects, entry);
        Mention mention;
        doc.for_each_entry(entry, [&](std::string_view key, const automerge::Value& value) {
            if (key == "user") mention.user = string_of(value);
            else if (key == "start") mention.start = non_negative(i64_of(value));
            else if (key == "len") mention.len = non_negative(i64_of(value));
            else if (key == "agent") mention.is_agent = bool_of(value);
        });
        if (!mention.user.empty()) mentions.push_back(std::move(mention));
    });
    return mentions;
}

// Every map entry yields a record, with ts 0 or empty text where a key is missing.
std::vector<HistoryEntry> read_history(const Document& doc, ObjId list, ObjectSink objects) {
    std::vector<HistoryEntry> history;
    note(objects, list);
    for_each_map_item(doc, list, [&](ObjId entry) {
        note(objects, entry);
        HistoryEntry& item = history.emplace_back();
        doc.for_each_entry(entry, [&](std::string_view key, const automerge::Value& value) {
            if (key == "ts") item.ts = i64_of(value);
            else if (key == "text") item.text = string_of(value);
        });
    });
    return history;
}

std::optional<Attachment> read_attachment(const Document& doc, ObjId map) {
    std::string blob, path, kind, name;
    std::int64_t w = 0, h = 0, size = 0;
    doc.for_each_entry(map, [&](std::string_view key, const automerge::Value& value) {
        if (key == "blob") blob = string_of(value);
        else if (key == "path") path = string_of(value);
        else if (key == "kind") kind = string_of(value);
        else if (key == "name") name = string_of(value);
        else if (key == "w") w = i64_of(value);
        else if (key == "h") h = i64_of(value);
        else if (key == "size") size = i64_of(value);
    });
    // "path" is used only when "blob" is empty, for attachments still in the layout
    // migrate_demo_paths upgrades.
    if (blob.empty()) blob = std::move(path);
    if (kind == "image") return Attachment{Attachment::Image{std::move(name), std::move(blob), low_32_bits(w), low_32_bits(h)}};
    if (kind == "video")
        return Attachment{Attachment::Video{std::move(name), std::move(blob), low_32_bits(w), low_32_bits(h),
                                            static_cast<std::uint64_t>(size)}};
    if (kind == "file") return Attachment{Attachment::File{std::move(name), std::move(blob), static_cast<std::uint64_t>(size)}};
    // An unknown or missing kind gives no attachment.
    return std::nullopt;
}

// Every object inside `obj`, at any depth (agent work is read by its own reader; this names
// what it may have looked at).
void note_everything_inside(const Document& doc, ObjId obj, ObjectSink objects) {
    // Text objects are recorded but not walked into. objects must be non-null here, and the caller
    // checks that.
    auto visit = [&](const automerge::Value& value) {
        if (!value.is_object) return;
        objects->push_back(value.obj);
        if (value.obj_type != ObjType::Text) note_everything_inside(doc, value.obj, objects);
    };
    if (doc.object_type(obj) == ObjType::Map)
        doc.for_each_entry(obj, [&](std::string_view, const automerge::Value& value) { visit(value); });
    else
        for (const automerge::Value& item : doc.list_items(obj)) visit(item);
}

// Empty text and text that read_resource_ref rejects both give nothing.
std::optional<ResourceRef> read_reference(std::string_view text) {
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
        // Any kind other than "voice", including none, is a text channel.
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
    // Unlike the other lists, people are not sorted and keep key order.
    for_each_map_entry(doc, kRoot, "users", [&](const std::string& id, ObjId map) {
        out.push_back(Person{id, get_string(doc, map, "name"), get_string(doc, map, "initials"),
                             get_i64(doc, map, "color_idx"), status_from_word(get_string(doc, map, "status")),
                             get_bool(doc, map, "agent")});
    });
    return out;
}

namespace {

// Fills a default-constructed record in place (a message record is large to move), in one
// walk over the message map's keys.
void read_message_into(const Document& doc, ObjId map, std::string_view channel_id, Message& message,
                       ObjectSink objects) {
    // Fields whose keys are absent keep their defaults, and unrecognised keys are ignored.
    message.channel_id = channel_id;
    note(objects, map);
    doc.for_each_entry(map, [&](std::string_view key, const automerge::Value& value) {
        if (key == "id") {
            message.id = string_of(value);
        } else if (key == "text") {
            if (auto text = object_of(value, ObjType::Text)) {
                note(objects, *text);
                message.text = doc.text(*text);
            }
        } else if (key == "author") {
            message.author_id = string_of(value);
        } else if (key == "ts") {
            message.ts = i64_of(value);
        } else if (key == "parent") {
            // An empty parent string, which append_message writes when there is none, leaves
            // parent unset.
            if (std::string parent = string_of(value); !parent.empty()) message.parent = std::move(parent);
        } else if (key == "reactions") {
            if (auto list = object_of(value, ObjType::List)) message.reactions = read_reactions(doc, *list, objects);
        } else if (key == "edited") {
            message.edited = bool_of(value);
        } else if (key == "pinned") {
            message.pinned = bool_of(value);
        } else if (key == "history") {
            if (auto list = object_of(value, ObjType::List)) message.history = read_history(doc, *list, objects);
        } else if (key == "mentions") {
            if (auto list = object_of(value, ObjType::List)) message.mentions = read_mentions(doc, *list, objects);
        } else if (key == "reference") {
            // Only a string scalar is parsed; a reference stored in any other form is ignored.
            if (!value.is_object && value.scalar.type == automerge::ScalarType::String)
                message.reference = read_reference(value.scalar.bytes);
        } else if (key == "attachment") {
            if (auto attachment = object_of(value, ObjType::Map)) {
                note(objects, *attachment);
                message.attachment = read_attachment(doc, *attachment);
            }
        } else if (key == "work") {
            // Agent work is read whether or not objects are wanted. With a sink, the work object
            // and everything inside it are noted.
            message.work = read_agent_work_value(doc, value);
            if (objects && value.is_object) {
                objects->push_back(value.obj);
                note_everything_inside(doc, value.obj, objects);
            }
        }
    });
}

}

Message read_message(const Document& doc, ObjId map, std::string_view channel_id) {
    Message message;
    read_message_into(doc, map, channel_id, message, nullptr);
    return message;
}

// Same reader as above, but appends the id of every object read to objects.
Message read_message(const Document& doc, ObjId map, std::string_view channel_id, std::vector<ObjId>& objects) {
    Message message;
    read_message_into(doc, map, channel_id, message, &objects);
    return message;
}

PositionedMessages read_positioned_messages(const Document& doc, std::string_view channel_id, bool with_objects) {
    PositionedMessages out;
    auto messages = get_map(doc, kRoot, "messages");
    if (!messages) return out;
    auto list = get_list(doc, *messages, channel_id);
    if (!list) return out;
    // Read once, so positions and list_length describe the same items.
    const std::vector<automerge::Value> items = doc.list_items(*list);
    out.list = *list;
    // list_length counts every item, message or not, so positions can skip indexes: a list [map,
    // string, map] gives positions [0, 2] and list_length 3.
    out.list_length = items.size();
    out.messages.reserve(items.size());
    out.positions.reserve(items.size());
    if (with_objects) out.objects.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].is_object || items[i].obj_type != ObjType::Map) continue;
        read_message_into(doc, items[i].obj, channel_id, out.messages.emplace_back(),
                          with_objects ? &out.objects.emplace_back() : nullptr);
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
    // Same skip rule as read_positioned_messages, without positions or object ids.
    for (const automerge::Value& item : items)
        if (item.is_object && item.obj_type == ObjType::Map)
            read_message_into(doc, item.obj, channel_id, out.emplace_back(), nullptr);
    return out;
}

std::vector<VoiceParticipant> voice_participants(const Document& doc, std::string_view channel_id) {
    std::vector<VoiceParticipant> out;
    auto voice = get_map(doc, kRoot, "voice");
    if (!voice) return out;
    for_each_map_entry(doc, *voice, channel_id, [&](const std::string& id, ObjId map) {
        VoiceParticipant participant;
        participant.person_id = id;
        // An empty ticket leaves it unset.
        if (std::string ticket = get_string(doc, map, "ticket"); !ticket.empty()) participant.ticket = std::move(ticket);
        participant.talking = get_bool(doc, map, "talking");
        participant.muted = get_bool(doc, map, "muted");
        participant.deafened = get_bool(doc, map, "deafened");
        participant.audio_only = get_bool(doc, map, "audio_only");
        participant.sharing = get_bool(doc, map, "sharing");
        out.push_back(std::move(participant));
    });
    std::stable_sort(out.begin(), out.end(), [](const VoiceParticipant& a, const VoiceParticipant& b) {
        // Talking participants come first, then the rest by person id.
        if (a.talking != b.talking) return a.talking;
        return a.person_id < b.person_id;
    });
    return out;
}

std::string draft_text(const Document& doc, std::string_view draft_key) {
    auto drafts = get_map(doc, kRoot, "drafts");
    // A missing drafts map gives an empty string.
    return drafts ? get_text(doc, *drafts, draft_key) : std::string{};
}

std::uint64_t top_level_count(const Document& doc, std::string_view channel_id) {
    // Counts what read_messages would return without a parent, reading only "parent".
    auto messages = get_map(doc, kRoot, "messages");
    if (!messages) return 0;
    auto list = get_list(doc, *messages, channel_id);
    if (!list) return 0;
    std::uint64_t count = 0;
    // Counts message maps whose "parent" reads as empty, the same rule read_message_into uses to
    // leave parent unset.
    for_each_map_item(doc, *list, [&](ObjId map) { count += get_string(doc, map, "parent").empty() ? 1 : 0; });
    return count;
}

std::int64_t read_count(const Document& doc, std::string_view channel_id, std::string_view person_id) {
    auto read = get_map(doc, kRoot, "read");
    if (!read) return 0;
    auto marks = get_map(doc, *read, person_id);
    // A missing read map or person gives 0, so every top-level message counts as unread.
    return marks ? get_i64(doc, *marks, channel_id) : 0;
}

std::uint32_t unread_count(const Document& doc, std::string_view channel_id, std::string_view person_id) {
    return unread_count_of(top_level_count(doc, channel_id), read_count(doc, channel_id, person_id));
}

std::uint32_t unread_count_of(std::uint64_t top_level, std::int64_t read) {
    // 128-bit subtraction, so a uint64 count minus any int64 cannot overflow. 10 - 3 gives 7, 10 -
    // 12 gives 0, and any result above 4294967295 is clamped to it.
    const __int128 unread = static_cast<__int128>(top_level) - read;
    if (unread <= 0) return 0;
    if (unread > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(unread);
}

bool is_seeded(const Document& doc) { return get_bool(doc, kRoot, "seeded"); }

}
