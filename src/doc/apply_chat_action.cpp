#include "doc/apply_chat_action.h"

#include <algorithm>

#include "doc/agent_work_reader.h"
#include "doc/agent_work_writer.h"
#include "doc/channel_order.h"
#include "doc/document_access.h"
#include "doc/document_commit.h"
#include "doc/message_store.h"
#include "doc/read_model.h"
#include "doc/send_message_checks.h"
#include "doc/splice_text_diffed.h"

namespace chat {

using automerge::kRoot;
using automerge::ObjType;

namespace {

// A map entry of the root map `table`, when both exist.
std::optional<ObjId> root_entry(const Document& doc, std::string_view table, std::string_view key) {
    auto map = get_map(doc, kRoot, table);
    return map ? get_map(doc, *map, key) : std::nullopt;
}

bool send_message_allowed(const Document& doc, const ChatAction::SendMessage& send) {
    if (!root_entry(doc, "channels", send.channel)) return false;
    if (!is_valid_message_id(send.id)) return false;
    if (send.text.size() > kMaxMessageTextBytes) return false;
    if (send.attachment && !is_valid_attachment(*send.attachment)) return false;
    if (send.parent && !send.parent->empty()) {
        // A reply to a reply is refused; a parent missing from the channel does not block.
        if (auto parent = find_message(doc, send.channel, *send.parent); parent && !get_string(doc, *parent, "parent").empty())
            return false;
    }
    return !message_exists(doc, send.id);
}

void apply(Document& doc, const ChatAction::SendMessage& send, MessageIdDelta& delta) {
    if (!send_message_allowed(doc, send)) return;
    MessageRecord record;
    record.author = send.author;
    record.ts = send.ts;
    record.text = send.text;
    record.parent = send.parent;
    record.attachment = send.attachment;
    record.mentions = send.mentions;
    record.reference = send.reference;
    insert_message(doc, send.channel, send.id, record);
    delta.added.push_back(send.id);
}

void apply(Document& doc, const ChatAction::EditMessage& edit, MessageIdDelta&) {
    auto message = find_message(doc, edit.channel, edit.id);
    if (!message) return;
    const std::string before = get_text(doc, *message, "text");
    if (before == edit.text) return;
    const ObjId history = ensure_list(doc, *message, "history");
    const ObjId entry = append_map(doc, history, "hrec");
    put_i64(doc, entry, "ts", edit.ts);
    put_string(doc, entry, "text", before);
    orvo_ui::doc::splice_text_diffed(doc, ensure_text(doc, *message, "text"), edit.text);
    put_bool(doc, *message, "edited", true);
}

void apply(Document& doc, const ChatAction::DeleteMessage& del, MessageIdDelta& delta) {
    auto messages = get_map(doc, kRoot, "messages");
    if (!messages) return;
    auto list = get_list(doc, *messages, del.channel);
    if (!list) return;
    const std::vector<automerge::Value> items = doc.list_items(*list);
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].is_object || items[i].obj_type != ObjType::Map) continue;
        if (get_string(doc, items[i].obj, "id") != del.id) continue;
        if (doc.del(*list, i)) delta.removed.push_back(del.id);
        return;
    }
}

// The index of the first reaction entry with this emoji and user, if any.
std::optional<size_t> find_reaction(const Document& doc, ObjId reactions, std::string_view emoji, std::string_view user) {
    const std::vector<automerge::Value> items = doc.list_items(reactions);
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].is_object || items[i].obj_type != ObjType::Map) continue;
        if (get_string(doc, items[i].obj, "emoji") == emoji && get_string(doc, items[i].obj, "user") == user) return i;
    }
    return std::nullopt;
}

void apply(Document& doc, const ChatAction::AddReaction& add, MessageIdDelta&) {
    auto message = find_message(doc, add.channel, add.msg);
    if (!message) return;
    const ObjId reactions = ensure_list(doc, *message, "reactions");
    if (find_reaction(doc, reactions, add.emoji, add.user)) return;
    const ObjId entry = append_map(doc, reactions, "rxentry");
    put_string(doc, entry, "emoji", add.emoji);
    put_string(doc, entry, "user", add.user);
}

void apply(Document& doc, const ChatAction::RemoveReaction& remove, MessageIdDelta&) {
    auto message = find_message(doc, remove.channel, remove.msg);
    if (!message) return;
    auto reactions = get_list(doc, *message, "reactions");
    if (!reactions) return;
    if (auto index = find_reaction(doc, *reactions, remove.emoji, remove.user)) (void)doc.del(*reactions, *index);
}

void apply(Document& doc, const ChatAction::PinMessage& pin, MessageIdDelta&) {
    if (auto message = find_message(doc, pin.channel, pin.msg)) put_bool_if_changed(doc, *message, "pinned", pin.pinned);
}

void apply(Document& doc, const ChatAction::CreateChannel& create, MessageIdDelta&) {
    write_channel(doc, ChannelFields{create.id, create.workspace, create.category, create.name, "", create.kind,
                                     next_channel_order(doc, create.workspace, create.category)});
}

void apply(Document& doc, const ChatAction::CreateCategory& create, MessageIdDelta&) {
    write_category(doc, CategoryFields{create.id, create.workspace, create.name, next_category_order(doc, create.workspace)});
}

void apply(Document& doc, const ChatAction::RenameCategory& rename, MessageIdDelta&) {
    if (auto category = root_entry(doc, "categories", rename.id)) put_string(doc, *category, "name", rename.name);
}

void apply(Document& doc, const ChatAction::DeleteCategory& del, MessageIdDelta&) {
    for (const Channel& channel : list_channels(doc))
        if (channel.category_id == del.id) move_channel_to_category(doc, channel.id, "");
    if (auto categories = get_map(doc, kRoot, "categories")) (void)doc.del(*categories, del.id);
}

void apply(Document& doc, const ChatAction::SetCategoryCollapsed& collapse, MessageIdDelta&) {
    if (auto category = root_entry(doc, "categories", collapse.id)) put_bool(doc, *category, "collapsed", collapse.collapsed);
}

void apply(Document& doc, const ChatAction::ReorderChannel& reorder, MessageIdDelta&) {
    const std::vector<Channel> all = list_channels(doc);
    auto self = std::find_if(all.begin(), all.end(), [&](const Channel& c) { return c.id == reorder.id; });
    if (self == all.end()) return;
    std::vector<const Channel*> siblings;
    for (const Channel& channel : all)
        if (channel.workspace_id == self->workspace_id && channel.category_id == self->category_id)
            siblings.push_back(&channel);
    const size_t position =
        static_cast<size_t>(std::find(siblings.begin(), siblings.end(), &*self) - siblings.begin());
    if (reorder.up ? position == 0 : position + 1 >= siblings.size()) return;
    const Channel& neighbour = *siblings[reorder.up ? position - 1 : position + 1];
    if (neighbour.order == self->order) return;
    const ObjId channels = *get_map(doc, kRoot, "channels");
    put_i64(doc, *get_map(doc, channels, self->id), "order", neighbour.order);
    put_i64(doc, *get_map(doc, channels, neighbour.id), "order", self->order);
}

void apply(Document& doc, const ChatAction::RenameChannel& rename, MessageIdDelta&) {
    if (auto channel = root_entry(doc, "channels", rename.id)) put_string(doc, *channel, "name", rename.name);
}

void apply(Document& doc, const ChatAction::DeleteChannel& del, MessageIdDelta& delta) {
    for (const char* table : {"channels", "messages", "voice", "drafts"}) {
        auto map = get_map(doc, kRoot, table);
        if (!map || !doc.get(*map, del.id)) continue;
        if (std::string_view(table) == "messages")
            if (auto list = get_list(doc, *map, del.id))
                for (const automerge::Value& item : doc.list_items(*list))
                    if (item.is_object && item.obj_type == ObjType::Map)
                        delta.removed.push_back(get_string(doc, item.obj, "id"));
        (void)doc.del(*map, del.id);
    }
}

void apply(Document& doc, const ChatAction::ArchiveChannel& archive, MessageIdDelta&) {
    if (auto channel = root_entry(doc, "channels", archive.id)) put_bool_if_changed(doc, *channel, "archived", archive.archived);
}

void apply(Document& doc, const ChatAction::MarkRead& mark, MessageIdDelta&) {
    // A mark that already holds the count (0 when absent) writes nothing, not even its maps.
    if (read_count(doc, mark.channel, mark.user) == mark.count) return;
    const ObjId marks = ensure_map(doc, ensure_map(doc, kRoot, "read"), mark.user);
    put_i64_if_changed(doc, marks, mark.channel, mark.count);
}

void apply(Document& doc, const ChatAction::SetAgentWork& set, MessageIdDelta&) {
    auto message = find_message(doc, set.channel, set.msg);
    if (!message) return;
    auto current = read_agent_work(doc, *message);
    if (!current || *current != set.work) write_agent_work(doc, *message, set.work);
    if (!set.say || set.say->empty()) return;
    auto text = get_text_object(doc, *message, "text");
    if (text && doc.length(*text) == 0) (void)doc.splice_text(*text, 0, 0, *set.say);
}

ObjId ensure_participant(Document& doc, std::string_view channel, std::string_view user) {
    return ensure_map(doc, ensure_map(doc, ensure_map(doc, kRoot, "voice"), channel), user);
}

void apply(Document& doc, const ChatAction::JoinCall& join, MessageIdDelta&) {
    const ObjId participant = ensure_participant(doc, join.channel, join.user);
    if (doc.get(participant, "talking")) return;
    for (const char* flag : {"talking", "muted", "deafened", "audio_only", "sharing"}) put_bool(doc, participant, flag, false);
}

void apply(Document& doc, const ChatAction::LeaveCall& leave, MessageIdDelta&) {
    if (auto call = root_entry(doc, "voice", leave.channel)) (void)doc.del(*call, leave.user);
}

void apply(Document& doc, const ChatAction::SetCallState& state, MessageIdDelta&) {
    const ObjId participant = ensure_participant(doc, state.channel, state.user);
    put_bool(doc, participant, "talking", state.talking);
    put_bool(doc, participant, "muted", state.muted);
    put_bool(doc, participant, "deafened", state.deafened);
    put_bool(doc, participant, "audio_only", state.audio_only);
}

void apply(Document& doc, const ChatAction::SetScreenShare& share, MessageIdDelta&) {
    put_bool_if_changed(doc, ensure_participant(doc, share.channel, share.user), "sharing", share.sharing);
}

void apply(Document& doc, const ChatAction::SetCallTicket& ticket, MessageIdDelta&) {
    put_string_if_changed(doc, ensure_participant(doc, ticket.channel, ticket.user), "ticket", ticket.ticket);
}

}

void write_chat_action(Document& doc, const ChatAction& action, MessageIdDelta* delta) {
    MessageIdDelta unused;
    MessageIdDelta& into = delta ? *delta : unused;
    std::visit([&](const auto& variant) { apply(doc, variant, into); }, action.value);
}

std::optional<automerge::ChangeHash> apply_chat_action(Document& doc, const ChatAction& action) {
    commit_pending(doc);
    const std::vector<automerge::ChangeHash> before = doc.heads();
    MessageIdDelta delta;
    write_chat_action(doc, action, &delta);
    auto change = commit_change(doc);
    if (change) MessageIdIndex::advance(before, doc.heads(), delta);
    return change;
}

}
