/*
 * Writes new messages into the channel lists of "messages" and finds them again. insert_message
 * asks message_exists, which goes through MessageIdIndex, before append_message builds the message
 * map field by field. locate_message asks the index for a position and confirms it against the
 * document. It scans the list instead when ops are uncommitted or when the index disagrees.
 */
#include "doc/message_store.h"

#include <orvo_base/verify.h>

#include "doc/agent_work_writer.h"
#include "doc/document_access.h"
#include "doc/message_id_index.h"
#include "doc/new_id.h"
#include "records/record_json.h"

namespace chat {

using automerge::kRoot;
using automerge::ObjType;

namespace {

// Creates a child object and checks the result with ORVO_VERIFY; step names the object in the
// message.
ObjId put_new_object(Document& doc, ObjId parent, std::string_view key, ObjType type, const char* step) {
    auto made = doc.put_object(parent, key, type);
    ORVO_VERIFY(made, std::string("chat: ") + step);
    return *made;
}

// Stores only the fields of the alternative in use, with "kind" naming it. Any other alternative
// leaves the map empty.
void write_attachment(Document& doc, ObjId message, const Attachment& attachment) {
    const ObjId map = put_new_object(doc, message, "attachment", ObjType::Map, "att");
    if (const auto* image = std::get_if<Attachment::Image>(&attachment.value)) {
        put_string(doc, map, "kind", "image");
        put_string(doc, map, "name", image->name);
        put_string(doc, map, "blob", image->blob);
        put_i64(doc, map, "w", image->w);
        put_i64(doc, map, "h", image->h);
    } else if (const auto* video = std::get_if<Attachment::Video>(&attachment.value)) {
        put_string(doc, map, "kind", "video");
        put_string(doc, map, "name", video->name);
        put_string(doc, map, "blob", video->blob);
        put_i64(doc, map, "w", video->w);
        put_i64(doc, map, "h", video->h);
        // Sizes are unsigned in the record and stored as signed 64-bit integers.
        put_i64(doc, map, "size", static_cast<std::int64_t>(video->size));
    } else if (const auto* file = std::get_if<Attachment::File>(&attachment.value)) {
        put_string(doc, map, "kind", "file");
        put_string(doc, map, "name", file->name);
        put_string(doc, map, "blob", file->blob);
        put_i64(doc, map, "size", static_cast<std::int64_t>(file->size));
    }
}

}

std::string insert_message(Document& doc, std::string_view channel, std::string_view id, const MessageRecord& record) {
    // The check spans every channel, so an id already used in another channel also stops the
    // write.
    if (!message_exists(doc, id)) append_message(doc, channel, id, record);
    return std::string(id);
}

size_t append_message(Document& doc, std::string_view channel, std::string_view id, const MessageRecord& record) {
    const ObjId messages = ensure_map(doc, kRoot, "messages");
    const ObjId list = ensure_list(doc, messages, channel);
    // Read before appending, so it is the new message's position: a list of 3 gives 3.
    const size_t index = doc.length(list);
    const ObjId message = append_map(doc, list, "insert msg");

    put_string(doc, message, "id", id);
    put_string(doc, message, "author", record.author);
    put_i64(doc, message, "ts", record.ts);
    // No parent is stored as an empty string, which the read model reads back as no parent.
    put_string(doc, message, "parent", record.parent.value_or(std::string{}));
    put_bool(doc, message, "edited", record.edited);

    // The text object always exists; splicing happens only when there is text.
    const ObjId text = put_new_object(doc, message, "text", ObjType::Text, "text");
    if (!record.text.empty()) (void)doc.splice_text(text, 0, 0, record.text);

    const ObjId reactions = put_new_object(doc, message, "reactions", ObjType::List, "rx");
    // Flattened to one entry per emoji and user; read_reactions groups them again.
    for (const Reaction& group : record.reactions)
        for (const std::string& user : group.users) {
            const ObjId entry = append_map(doc, reactions, "rxentry");
            put_string(doc, entry, "emoji", group.emoji);
            put_string(doc, entry, "user", user);
        }

    const ObjId mentions = put_new_object(doc, message, "mentions", ObjType::List, "mentions");
    for (const Mention& mention : record.mentions) {
        const ObjId entry = append_map(doc, mentions, "mention");
        put_string(doc, entry, "user", mention.user);
        put_i64(doc, entry, "start", static_cast<std::int64_t>(mention.start));
        put_i64(doc, entry, "len", static_cast<std::int64_t>(mention.len));
        put_bool(doc, entry, "agent", mention.is_agent);
    }

    // Stored as JSON text, and only when present.
    if (record.reference) put_string(doc, message, "reference", to_json_text(*record.reference));
    if (record.work) write_agent_work(doc, message, *record.work);

    const ObjId history = put_new_object(doc, message, "history", ObjType::List, "hist");
    for (const HistoryEntry& entry : record.history) {
        const ObjId map = append_map(doc, history, "hrec");
        put_i64(doc, map, "ts", entry.ts);
        put_string(doc, map, "text", entry.text);
    }

    if (record.attachment) write_attachment(doc, message, *record.attachment);
    return index;
}

std::string insert_new_message(Document& doc, std::string_view channel, const MessageRecord& record) {
    return insert_message(doc, channel, new_id("m_"), record);
}

std::optional<MessageLocation> locate_message(const Document& doc, std::string_view channel, std::string_view id) {
    auto messages = get_map(doc, kRoot, "messages");
    if (!messages) return std::nullopt;
    auto list = get_list(doc, *messages, channel);
    if (!list) return std::nullopt;
    // The index answers only for committed state, so uncommitted ops go straight to the scan.
    if (doc.pending_ops() == 0) {
        auto index = MessageIdIndex::position_in_channel(doc, channel, id);
        // When the index holds no such id the answer is nothing, with no scan.
        if (!index) return std::nullopt;
        auto item = doc.get(*list, *index);
        // Trusts the index only after confirming that the item at that position is a map carrying
        // this id.
        if (item && item->is_object && item->obj_type == ObjType::Map && get_string(doc, item->obj, "id") == id)
            return MessageLocation{*list, item->obj, *index};
        // An index that disagrees with the document must not decide: fall back to the scan.
    }
    // Returns the first map with the id, so the earlier copy wins when a merge left two.
    const std::vector<automerge::Value> items = doc.list_items(*list);
    for (size_t i = 0; i < items.size(); ++i) {
        const automerge::Value& item = items[i];
        if (item.is_object && item.obj_type == ObjType::Map && get_string(doc, item.obj, "id") == id)
            return MessageLocation{*list, item.obj, i};
    }
    return std::nullopt;
}

std::optional<ObjId> find_message(const Document& doc, std::string_view channel, std::string_view id) {
    auto location = locate_message(doc, channel, id);
    if (!location) return std::nullopt;
    return location->map;
}

// Searches every channel, unlike locate_message.
bool message_exists(const Document& doc, std::string_view id) { return MessageIdIndex::contains(doc, id); }

}
