/*
 * Applies one ChatAction to an Automerge document. write_chat_action sends the action's variant to
 * its apply overload. Each overload checks its preconditions, returns a refusal reason or nullopt,
 * and on its refusing paths returns before writing anything. Overloads that change messages report
 * the affected message slots through a ChangeFootprint (append, touch, remove, reset).
 * apply_chat_action_reporting commits pending changes, notes the heads, applies, commits again,
 * and hands the before and after heads with the footprint to ChangeJournal only when a change was
 * committed.
 */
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

using Refusal = ChatActionRefusal;

// A map entry of the root map `table`, when both exist.
std::optional<ObjId> root_entry(const Document& doc, std::string_view table, std::string_view key) {
    // Nullopt when either the root table map or the entry under it is missing.
    auto map = get_map(doc, kRoot, table);
    return map ? get_map(doc, *map, key) : std::nullopt;
}

// An id as a reason shows it. One that does not have the form of an id is not repeated: it
// may hold anything (a path, control characters, megabytes).
std::string shown(std::string_view id) { return is_valid_message_id(id) ? std::string(id) : "(invalid id)"; }

// The reason for a `what` (channel, message, ...) that was not found.
std::string unknown(std::string_view what, std::string_view id) {
    // An id that fails the id check is not echoed into the reason.
    if (!is_valid_message_id(id)) return "invalid " + std::string(what) + " id";
    return "unknown " + std::string(what) + " " + std::string(id);
}

// The reason a message could not be found in `channel`.
std::string missing_message(const Document& doc, std::string_view channel, std::string_view id) {
    // The channel is checked first, so an unknown channel is reported as such rather than as an
    // unknown message.
    if (!root_entry(doc, "channels", channel)) return unknown("channel", channel);
    return unknown("message", id);
}

// The order of checks decides which reason is given: channel, id form, text size, attachment,
// reply depth, then duplicate id. The duplicate check is not limited to this channel.
Refusal send_message_refusal(const Document& doc, const ChatAction::SendMessage& send) {
    if (!root_entry(doc, "channels", send.channel)) return unknown("channel", send.channel);
    if (!is_valid_message_id(send.id)) return "invalid message id";
    if (send.text.size() > kMaxMessageTextBytes)
        return "text longer than " + std::to_string(kMaxMessageTextBytes) + " bytes";
    if (send.attachment) {
        if (Refusal problem = attachment_problem(*send.attachment)) return problem;
    }
    // An empty parent string counts as no parent.
    if (send.parent && !send.parent->empty()) {
        // A reply to a reply is refused; a parent missing from the channel does not block.
        if (auto parent = find_message(doc, send.channel, *send.parent); parent && !get_string(doc, *parent, "parent").empty())
            return "parent " + shown(*send.parent) + " is itself a reply";
    }
    // The id is echoed as is here because it has already passed the id check.
    if (message_exists(doc, send.id)) return "message " + send.id + " already exists";
    return std::nullopt;
}

Refusal apply(Document& doc, const ChatAction::SendMessage& send, ChangeFootprint& footprint) {
    if (Refusal refusal = send_message_refusal(doc, send)) return refusal;
    MessageRecord record;
    record.author = send.author;
    record.ts = send.ts;
    record.text = send.text;
    record.parent = send.parent;
    record.attachment = send.attachment;
    record.mentions = send.mentions;
    record.reference = send.reference;
    footprint.append(send.channel, append_message(doc, send.channel, send.id, record), send.id);
    return std::nullopt;
}

// Unchanged text writes nothing and leaves the footprint untouched.
Refusal apply(Document& doc, const ChatAction::EditMessage& edit, ChangeFootprint& footprint) {
    auto found = locate_message(doc, edit.channel, edit.id);
    if (!found) return missing_message(doc, edit.channel, edit.id);
    const ObjId message = found->map;
    const std::string before = get_text(doc, message, "text");
    if (before == edit.text) return std::nullopt;
    footprint.touch(edit.channel, found->index);
    const ObjId history = ensure_list(doc, message, "history");
    // The previous text is saved with the edit's ts before the text object is changed in place by
    // a diffed splice, rather than replaced.
    const ObjId entry = append_map(doc, history, "hrec");
    put_i64(doc, entry, "ts", edit.ts);
    put_string(doc, entry, "text", before);
    orvo_ui::doc::splice_text_diffed(doc, ensure_text(doc, message, "text"), edit.text);
    put_bool(doc, message, "edited", true);
    return std::nullopt;
}

Refusal apply(Document& doc, const ChatAction::DeleteMessage& del, ChangeFootprint& footprint) {
    auto found = locate_message(doc, del.channel, del.id);
    if (!found) return missing_message(doc, del.channel, del.id);
    // The slot is reported as removed only when the delete succeeds; a failed delete is still not
    // a refusal.
    if (doc.del(found->list, found->index)) footprint.remove(del.channel, found->index);
    return std::nullopt;
}

// The index of the first reaction entry with this emoji and user, if any.
std::optional<size_t> find_reaction(const Document& doc, ObjId reactions, std::string_view emoji, std::string_view user) {
    // Only map entries are compared, and the first one with both the same emoji and the same user
    // is returned.
    const std::vector<automerge::Value> items = doc.list_items(reactions);
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].is_object || items[i].obj_type != ObjType::Map) continue;
        if (get_string(doc, items[i].obj, "emoji") == emoji && get_string(doc, items[i].obj, "user") == user) return i;
    }
    return std::nullopt;
}

Refusal apply(Document& doc, const ChatAction::AddReaction& add, ChangeFootprint& footprint) {
    auto found = locate_message(doc, add.channel, add.msg);
    if (!found) return missing_message(doc, add.channel, add.msg);
    // The slot is touched even when the same emoji and user already exist and nothing is written.
    footprint.touch(add.channel, found->index);
    const ObjId reactions = ensure_list(doc, found->map, "reactions");
    if (find_reaction(doc, reactions, add.emoji, add.user)) return std::nullopt;
    const ObjId entry = append_map(doc, reactions, "rxentry");
    put_string(doc, entry, "emoji", add.emoji);
    put_string(doc, entry, "user", add.user);
    return std::nullopt;
}

Refusal apply(Document& doc, const ChatAction::RemoveReaction& remove, ChangeFootprint& footprint) {
    auto found = locate_message(doc, remove.channel, remove.msg);
    if (!found) return missing_message(doc, remove.channel, remove.msg);
    auto reactions = get_list(doc, found->map, "reactions");
    // A missing reactions list or a missing reaction is not a refusal, and then nothing is
    // touched.
    if (!reactions) return std::nullopt;
    if (auto index = find_reaction(doc, *reactions, remove.emoji, remove.user)) {
        (void)doc.del(*reactions, *index);
        footprint.touch(remove.channel, found->index);
    }
    return std::nullopt;
}

Refusal apply(Document& doc, const ChatAction::PinMessage& pin, ChangeFootprint& footprint) {
    auto found = locate_message(doc, pin.channel, pin.msg);
    if (!found) return missing_message(doc, pin.channel, pin.msg);
    // Touched only when the stored flag actually changes.
    if (put_bool_if_changed(doc, found->map, "pinned", pin.pinned)) footprint.touch(pin.channel, found->index);
    return std::nullopt;
}

// A new channel needs an id of the message id form that no channel has yet (creating it again
// would move an existing channel and its messages and could change its kind), a workspace that
// exists, and no category or one of that workspace.
Refusal create_channel_refusal(const Document& doc, const ChatAction::CreateChannel& create) {
    if (!is_valid_channel_id(create.id)) return "invalid channel id";
    if (root_entry(doc, "channels", create.id)) return "channel " + create.id + " already exists";
    if (!root_entry(doc, "workspaces", create.workspace)) return unknown("workspace", create.workspace);
    // An empty category means the channel sits outside any category, so no category check is made.
    if (create.category.empty()) return std::nullopt;
    auto category = root_entry(doc, "categories", create.category);
    if (!category) return unknown("category", create.category);
    if (get_string(doc, *category, "workspace") != create.workspace)
        return "category " + shown(create.category) + " is not in workspace " + shown(create.workspace);
    return std::nullopt;
}

Refusal apply(Document& doc, const ChatAction::CreateChannel& create, ChangeFootprint&) {
    if (Refusal refusal = create_channel_refusal(doc, create)) return refusal;
    write_channel(doc, ChannelFields{create.id, create.workspace, create.category, create.name, "", create.kind,
                                     next_channel_order(doc, create.workspace, create.category)});
    return std::nullopt;
}

Refusal apply(Document& doc, const ChatAction::CreateCategory& create, ChangeFootprint&) {
    // Nothing is checked here, so this action is never refused, whatever its id or workspace.
    write_category(doc, CategoryFields{create.id, create.workspace, create.name, next_category_order(doc, create.workspace)});
    return std::nullopt;
}

Refusal apply(Document& doc, const ChatAction::RenameCategory& rename, ChangeFootprint&) {
    auto category = root_entry(doc, "categories", rename.id);
    if (!category) return unknown("category", rename.id);
    put_string(doc, *category, "name", rename.name);
    return std::nullopt;
}

// Channels are moved out first, then the entry is deleted. The action is refused only if neither
// happened, so a category already deleted but still named by channels is still cleaned up.
Refusal apply(Document& doc, const ChatAction::DeleteCategory& del, ChangeFootprint&) {
    // Channels left naming a category that is gone still move out of it.
    bool moved = false;
    for (const Channel& channel : list_channels(doc))
        if (channel.category_id == del.id) {
            move_channel_to_category(doc, channel.id, "");
            moved = true;
        }
    auto categories = get_map(doc, kRoot, "categories");
    // The key is looked up before it is deleted, so an absent id never reaches del.
    const bool deleted = categories && doc.get(*categories, del.id) && doc.del(*categories, del.id);
    if (!moved && !deleted) return unknown("category", del.id);
    return std::nullopt;
}

Refusal apply(Document& doc, const ChatAction::SetCategoryCollapsed& collapse, ChangeFootprint&) {
    auto category = root_entry(doc, "categories", collapse.id);
    if (!category) return unknown("category", collapse.id);
    put_bool(doc, *category, "collapsed", collapse.collapsed);
    return std::nullopt;
}

Refusal apply(Document& doc, const ChatAction::ReorderChannel& reorder, ChangeFootprint&) {
    const std::vector<Channel> all = list_channels(doc);
    auto self = std::find_if(all.begin(), all.end(), [&](const Channel& c) { return c.id == reorder.id; });
    if (self == all.end()) return unknown("channel", reorder.id);
    // Siblings share the channel's workspace and category and keep the order list_channels gives.
    // Moving swaps the "order" values with the neighbour on that side: with orders 10, 20, 30,
    // moving the middle channel up gives it 10 and the first 20.
    std::vector<const Channel*> siblings;
    for (const Channel& channel : all)
        if (channel.workspace_id == self->workspace_id && channel.category_id == self->category_id)
            siblings.push_back(&channel);
    const size_t position =
        static_cast<size_t>(std::find(siblings.begin(), siblings.end(), &*self) - siblings.begin());
    // At the edge, or when both order values are equal (so a swap would change nothing), nothing
    // is written.
    if (reorder.up ? position == 0 : position + 1 >= siblings.size()) return std::nullopt;
    const Channel& neighbour = *siblings[reorder.up ? position - 1 : position + 1];
    if (neighbour.order == self->order) return std::nullopt;
    const ObjId channels = *get_map(doc, kRoot, "channels");
    put_i64(doc, *get_map(doc, channels, self->id), "order", neighbour.order);
    put_i64(doc, *get_map(doc, channels, neighbour.id), "order", self->order);
    return std::nullopt;
}

Refusal apply(Document& doc, const ChatAction::RenameChannel& rename, ChangeFootprint&) {
    auto channel = root_entry(doc, "channels", rename.id);
    if (!channel) return unknown("channel", rename.id);
    put_string(doc, *channel, "name", rename.name);
    return std::nullopt;
}

Refusal apply(Document& doc, const ChatAction::DeleteChannel& del, ChangeFootprint& footprint) {
    bool found = false;
    // The id is removed from all four tables that hold it. Removing it from "messages" resets that
    // channel's footprint, and the action is refused only if no table had it.
    for (const char* table : {"channels", "messages", "voice", "drafts"}) {
        auto map = get_map(doc, kRoot, table);
        if (!map || !doc.get(*map, del.id)) continue;
        found = true;
        if (std::string_view(table) == "messages") footprint.reset(del.id);
        (void)doc.del(*map, del.id);
    }
    if (!found) return unknown("channel", del.id);
    return std::nullopt;
}

Refusal apply(Document& doc, const ChatAction::ArchiveChannel& archive, ChangeFootprint&) {
    auto channel = root_entry(doc, "channels", archive.id);
    if (!channel) return unknown("channel", archive.id);
    put_bool_if_changed(doc, *channel, "archived", archive.archived);
    return std::nullopt;
}

// Read marks need neither the channel nor the person to exist: nothing is refused.
Refusal apply(Document& doc, const ChatAction::MarkRead& mark, ChangeFootprint&) {
    // A mark that already holds the count (0 when absent) writes nothing, not even its maps.
    if (read_count(doc, mark.channel, mark.user) == mark.count) return std::nullopt;
    const ObjId marks = ensure_map(doc, ensure_map(doc, kRoot, "read"), mark.user);
    put_i64_if_changed(doc, marks, mark.channel, mark.count);
    return std::nullopt;
}

Refusal apply(Document& doc, const ChatAction::SetAgentWork& set, ChangeFootprint& footprint) {
    auto found = locate_message(doc, set.channel, set.msg);
    if (!found) return missing_message(doc, set.channel, set.msg);
    // The slot is touched whether or not anything is written.
    footprint.touch(set.channel, found->index);
    const ObjId message = found->map;
    auto current = read_agent_work(doc, message);
    // A stored work that does not read counts as different, so it is overwritten.
    if (!current || *current != set.work) write_agent_work(doc, message, set.work);
    if (!set.say || set.say->empty()) return std::nullopt;
    // The "say" text goes only into an existing, empty text, so a message that already has text
    // keeps it.
    auto text = get_text_object(doc, message, "text");
    if (text && doc.length(*text) == 0) (void)doc.splice_text(*text, 0, 0, *set.say);
    return std::nullopt;
}

ObjId ensure_participant(Document& doc, std::string_view channel, std::string_view user) {
    // Creates the "voice", channel and user maps as needed and returns the user's map.
    return ensure_map(doc, ensure_map(doc, ensure_map(doc, kRoot, "voice"), channel), user);
}

// The call actions keep their participant maps whether or not the channel is known here: a
// call's state may arrive before the channel does. Nothing is refused.
Refusal apply(Document& doc, const ChatAction::JoinCall& join, ChangeFootprint&) {
    const ObjId participant = ensure_participant(doc, join.channel, join.user);
    // An existing "talking" flag marks a participant already joined, so joining again does not
    // reset the flags.
    if (doc.get(participant, "talking")) return std::nullopt;
    // On the first join all five flags start false.
    for (const char* flag : {"talking", "muted", "deafened", "audio_only", "sharing"}) put_bool(doc, participant, flag, false);
    return std::nullopt;
}

Refusal apply(Document& doc, const ChatAction::LeaveCall& leave, ChangeFootprint&) {
    // Only the user's entry is removed; the channel's map stays, even when empty.
    if (auto call = root_entry(doc, "voice", leave.channel)) (void)doc.del(*call, leave.user);
    return std::nullopt;
}

// Writes four flags and leaves "sharing" and "ticket" as they are.
Refusal apply(Document& doc, const ChatAction::SetCallState& state, ChangeFootprint&) {
    const ObjId participant = ensure_participant(doc, state.channel, state.user);
    put_bool(doc, participant, "talking", state.talking);
    put_bool(doc, participant, "muted", state.muted);
    put_bool(doc, participant, "deafened", state.deafened);
    put_bool(doc, participant, "audio_only", state.audio_only);
    return std::nullopt;
}

Refusal apply(Document& doc, const ChatAction::SetScreenShare& share, ChangeFootprint&) {
    put_bool_if_changed(doc, ensure_participant(doc, share.channel, share.user), "sharing", share.sharing);
    return std::nullopt;
}

Refusal apply(Document& doc, const ChatAction::SetCallTicket& ticket, ChangeFootprint&) {
    put_string_if_changed(doc, ensure_participant(doc, ticket.channel, ticket.user), "ticket", ticket.ticket);
    return std::nullopt;
}

}

ChatActionRefusal write_chat_action(Document& doc, const ChatAction& action, ChangeFootprint* footprint) {
    // Without a footprint from the caller, a local one that is thrown away is used, so overloads
    // can always write to one.
    ChangeFootprint unused;
    ChangeFootprint& into = footprint ? *footprint : unused;
    return std::visit([&](const auto& variant) { return apply(doc, variant, into); }, action.value);
}

ChatActionOutcome apply_chat_action_reporting(Document& doc, const ChatAction& action) {
    // Pending changes are committed first, so the noted heads and the change committed below cover
    // only this action.
    commit_pending(doc);
    std::vector<automerge::ChangeHash> before = doc.heads();
    ChangeFootprint footprint;
    ChatActionOutcome outcome;
    outcome.refusal = write_chat_action(doc, action, &footprint);
    outcome.change = commit_change(doc);
    if (outcome.change) ChangeJournal::record(std::move(before), doc.heads(), std::move(footprint));
    return outcome;
}

std::optional<automerge::ChangeHash> apply_chat_action(Document& doc, const ChatAction& action) {
    // Only the change is returned, so callers of this form cannot tell a refusal from an action
    // that wrote nothing.
    return apply_chat_action_reporting(doc, action).change;
}

}
