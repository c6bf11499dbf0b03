/*
 * Builds the resource tree that clients browse. Each resource has an id of the form
 * "chat.<kind>:<id>", a kind, a label and the action specs that can be invoked on it. A Model
 * snapshot of workspaces, categories, channels and people is read once per request and shared by
 * the builders, while messages, reactions and call participants are looked up in the document when
 * needed. root_resources returns a bounded tree of workspaces with their channels and categories,
 * followed by a People node. resource_by_id parses one id back into the resource it names, with
 * that resource's children. Both mark every "delete" action destructive before returning.
 */
#include "actions/chat_resources.h"

#include <algorithm>

#include <orvo_base/wall_clock.h>
#include <orvo_base/utf8.h>

#include "actions/chat_action_definitions.h"
#include "actions/white_space.h"
#include "doc/message_store.h"
#include "doc/new_id.h"
#include "doc/read_model.h"

namespace chat {
namespace {

using orvo_actions::ActionParameter;
using orvo_actions::Resource;

// Upper bound for a message label's text, applied with orvo_base::utf8::prefix.
constexpr size_t kMessageSnippetChars = 72;

// Everything a resource builder looks up, read once per request.
struct Model {
    std::vector<Workspace> workspaces;
    std::vector<Category> categories;
    std::vector<Channel> channels;
    std::vector<Person> people;
    std::string local_user;

    // Each list is read from the document exactly once, when the Model is built. Builders then
    // search these vectors instead of the document.
    explicit Model(const automerge::Document& doc, std::string_view user)
        : workspaces(list_workspaces(doc)), categories(list_categories(doc)), channels(list_channels(doc)),
          people(list_people(doc)), local_user(user) {}

    // A linear search by id. It returns nullptr for an unknown id, and the pointer is valid only
    // while the Model lives.
    const Channel* channel(std::string_view id) const {
        for (const Channel& c : channels)
            if (c.id == id) return &c;
        return nullptr;
    }
    // An unknown author falls back to the raw id, so a message still gets a label such as "p_9:
    // hello".
    std::string person_name(std::string_view id) const {
        for (const Person& p : people)
            if (p.id == id) return p.name;
        return std::string(id);
    }
};

// workspace is the workspace of the channel that holds the message. The reveal operations need it.
struct FoundMessage {
    Message message;
    std::string workspace;
};

// The message id index says whether the message exists and where it stands in a channel's list:
// only that one message is read.
std::optional<FoundMessage> find_message_anywhere(const automerge::Document& doc, const Model& model,
                                                  std::string_view id) {
    // message_exists filters out unknown ids before any channel is scanned. Channels are then
    // tried in order until locate_message finds the message, and only that one message is read. If
    // no channel holds it, the result is nullopt.
    if (!message_exists(doc, id)) return std::nullopt;
    for (const Channel& channel : model.channels)
        if (std::optional<MessageLocation> location = locate_message(doc, channel.id, id))
            return FoundMessage{read_message(doc, location->map, channel.id), channel.workspace_id};
    return std::nullopt;
}

// For example, a voice channel named "  lobby " becomes "🔊 lobby", and a text channel with a blank
// name becomes "# channel".
std::string channel_label(const Channel& channel) {
    const std::string_view name = trim_white_space(channel.name);
    return std::string(channel.kind == ChannelKind::Voice ? "🔊" : "#") + " " +
           (name.empty() ? std::string("channel") : std::string(name));
}

// Text is trimmed first. A blank message falls back to its attachment's name, or to "Attachment"
// when it has none. Longer text is cut to kMessageSnippetChars.
std::string message_snippet(const Message& message) {
    std::string_view text = trim_white_space(message.text);
    if (text.empty()) return message.attachment ? message.attachment->name() : std::string("Attachment");
    return std::string(orvo_base::utf8::prefix(text, kMessageSnippetChars));
}

// The message's parent is passed along with its workspace, channel and id.
ChatOperation reveal(const Message& message, const std::string& workspace) {
    return ChatOperation{ChatOperation::RevealMessage{workspace, message.channel_id, message.id, message.parent}};
}

Resource person_resource(const Person& person) {
    return Resource("chat.person:" + person.id, "chat.person", person.name)
        .with_action(make_operation_spec("open", "Open person", ChatOperation{ChatOperation::OpenPerson{person.id}}));
}

Resource workspace_resource(const Workspace& workspace) {
    const std::string_view name = trim_white_space(workspace.name);
    const std::string ws = workspace.id;
    // A blank workspace name is labelled "Workspace".
    return Resource("chat.workspace:" + ws, "chat.workspace", name.empty() ? "Workspace" : std::string(name))
        .with_action(make_operation_spec("open", "Open workspace", ChatOperation{ChatOperation::OpenWorkspace{ws}}))
        .with_action(make_text_action_spec("new-channel", "New channel", ActionParameter{"Name", "channel name…"},
                                           [ws](std::string_view text) {
                                               std::string_view name = trim_white_space(text);
                                               return ChatAction{ChatAction::CreateChannel{
                                                   ws, "", new_id("c_"),
                                                   name.empty() ? "new-channel" : std::string(name),
                                                   ChannelKind::Text}};
                                           }))
        .with_action(make_text_action_spec("new-category", "New category", ActionParameter{"Name", "category name…"},
                                           [ws](std::string_view text) {
                                               std::string_view name = trim_white_space(text);
                                               return ChatAction{ChatAction::CreateCategory{
                                                   ws, new_id("cat_"),
                                                   name.empty() ? "New Category" : std::string(name)}};
                                           }));
}

// A call offers "join" while the local user is not among the participants. Otherwise it offers
// "leave" and three toggles built from that user's current state.
Resource call_resource(const automerge::Document& doc, const Model& model, const Channel& channel) {
    Resource call("chat.call:" + channel.id, "chat.call", "Call: " + channel.name);
    call.add_action(make_operation_spec("open", "Open call conversation",
                                        ChatOperation{ChatOperation::OpenChannel{channel.workspace_id, channel.id}}));
    std::optional<VoiceParticipant> me;
    // The loop keeps the last participant entry that belongs to the local user.
    for (VoiceParticipant& p : voice_participants(doc, channel.id))
        if (p.person_id == model.local_user) me = std::move(p);
    if (!me) {
        call.add_action(make_action_spec("join", "Join call", ChatAction{ChatAction::JoinCall{channel.id, model.local_user}}));
        return call;
    }
    call.add_action(make_action_spec("leave", "Leave call", ChatAction{ChatAction::LeaveCall{channel.id, model.local_user}}));
    // Each toggle sends the whole state with exactly one flag flipped, and the slot before muted
    // is filled with !muted. For example, with muted false and deafened true, "mute" sends muted
    // true, deafened true and audio_only unchanged.
    auto state = [&](bool muted, bool deafened, bool audio_only) {
        return ChatAction{ChatAction::SetCallState{channel.id, model.local_user, !muted, muted, deafened, audio_only}};
    };
    // Both the action id and the label follow the current state, so a client sees either "mute" or
    // "unmute", never both.
    call.add_action(make_action_spec(me->muted ? "unmute" : "mute", me->muted ? "Unmute" : "Mute",
                                     state(!me->muted, me->deafened, me->audio_only)));
    call.add_action(make_action_spec(me->deafened ? "undeafen" : "deafen", me->deafened ? "Undeafen" : "Deafen",
                                     state(me->muted, !me->deafened, me->audio_only)));
    call.add_action(make_action_spec(me->audio_only ? "enable-camera" : "audio-only",
                                     me->audio_only ? "Enable camera" : "Audio only",
                                     state(me->muted, me->deafened, !me->audio_only)));
    return call;
}

Resource channel_resource(const automerge::Document& doc, const Model& model, const Channel& channel) {
    const std::string id = channel.id;
    const std::string user = model.local_user;
    Resource resource("chat.channel:" + id, "chat.channel", channel_label(channel));
    resource.add_action(make_operation_spec("open", "Open conversation",
                                            ChatOperation{ChatOperation::OpenChannel{channel.workspace_id, id}}));
    // The message id and timestamp are taken when the action is invoked, not when the resource is
    // built. The text is posted untrimmed.
    resource.add_action(make_text_action_spec("post", "Post message", ActionParameter{"Message", "type a message…"},
                                              [id, user](std::string_view text) {
                                                  ChatAction::SendMessage send;
                                                  send.channel = id;
                                                  send.id = new_id("m_");
                                                  send.author = user;
                                                  send.ts = orvo_base::wall_clock_seconds();
                                                  send.text = std::string(text);
                                                  return ChatAction{std::move(send)};
                                              }));
    // The trimmed text is taken as a file path. It is carried as an Effect operation, which
    // decode_chat_operation requires for an import.
    resource.add_action(make_text_effect_spec("attach", "Attach file",
                                              ActionParameter{"File path", "/var/workspace/report.pdf"},
                                              [id](std::string_view text) {
                                                  return ChatOperation{ChatOperation::ImportAttachment{
                                                      id, std::string(trim_white_space(text))}};
                                              }));
    resource.add_action(make_text_action_spec("rename", "Rename channel", ActionParameter{"Name", "channel name…"},
                                              [id](std::string_view text) {
                                                  return ChatAction{ChatAction::RenameChannel{
                                                      id, std::string(trim_white_space(text))}};
                                              }));
    // Only the opposite of the current archived state is offered.
    if (channel.archived)
        resource.add_action(make_action_spec("unarchive", "Unarchive channel", ChatAction{ChatAction::ArchiveChannel{id, false}}));
    else
        resource.add_action(make_action_spec("archive", "Archive channel", ChatAction{ChatAction::ArchiveChannel{id, true}}));
    // The count is taken from top_level_count when the resource is built and is fixed into the
    // action. Invoking it later sends that count, even if messages arrived since.
    const auto count = static_cast<std::int64_t>(top_level_count(doc, id));
    resource.add_action(make_action_spec("mark-read", "Mark as read", ChatAction{ChatAction::MarkRead{id, user, count}}));
    resource.add_action(make_action_spec("delete", "Delete channel", ChatAction{ChatAction::DeleteChannel{id}}));
    // A voice channel nests its call resource as a child; a text channel has none.
    if (channel.kind == ChannelKind::Voice) resource.add_child(call_resource(doc, model, channel));
    return resource;
}

std::string workspace_of_category(const Category& category) { return category.workspace_id; }

Resource category_resource(const Category& category) {
    const std::string id = category.id;
    Resource resource("chat.category:" + id, "chat.category", category.name);
    resource.add_action(make_operation_spec("open", "Open category",
                                            ChatOperation{ChatOperation::OpenCategory{workspace_of_category(category), id}}));
    resource.add_action(make_text_action_spec("rename", "Rename category", ActionParameter{"Name", "category name…"},
                                              [id](std::string_view text) {
                                                  return ChatAction{ChatAction::RenameCategory{
                                                      id, std::string(trim_white_space(text))}};
                                              }));
    // Only the opposite of the current collapsed state is offered.
    if (category.collapsed)
        resource.add_action(make_action_spec("expand", "Expand category", ChatAction{ChatAction::SetCategoryCollapsed{id, false}}));
    else
        resource.add_action(make_action_spec("collapse", "Collapse category", ChatAction{ChatAction::SetCategoryCollapsed{id, true}}));
    resource.add_action(make_action_spec("delete", "Delete category", ChatAction{ChatAction::DeleteCategory{id}}));
    return resource;
}

Resource attachment_resource(const FoundMessage& found) {
    const Message& message = found.message;
    // Requires message.attachment to be set. Both callers check this before calling.
    return Resource("chat.attachment:" + message.id, "chat.attachment", message.attachment->name())
        .with_action(make_operation_spec("open-message", "Reveal shared message", reveal(message, found.workspace)));
}

Resource reaction_resource(const FoundMessage& found, const Reaction& reaction, const std::string& user) {
    const Message& message = found.message;
    // The id joins the message id and the emoji with ":", which resolve splits at the first colon.
    // The label shows the user count, for example "👍 · 3".
    Resource resource("chat.reaction:" + message.id + ":" + reaction.emoji, "chat.reaction",
                      reaction.emoji + " · " + std::to_string(reaction.users.size()));
    resource.add_action(make_operation_spec("open-message", "Reveal message", reveal(message, found.workspace)));
    // The toggle depends on whether the local user already reacted with this emoji: "remove" if
    // so, "add" otherwise.
    const bool mine = std::find(reaction.users.begin(), reaction.users.end(), user) != reaction.users.end();
    if (mine)
        resource.add_action(make_action_spec("remove", "Remove my reaction",
                                             ChatAction{ChatAction::RemoveReaction{message.channel_id, message.id,
                                                                                   reaction.emoji, user}}));
    else
        resource.add_action(make_action_spec("add", "Add my reaction",
                                             ChatAction{ChatAction::AddReaction{message.channel_id, message.id,
                                                                                reaction.emoji, user}}));
    return resource;
}

Resource message_resource(const Model& model, const FoundMessage& found) {
    const Message& message = found.message;
    const std::string channel = message.channel_id;
    const std::string id = message.id;
    const std::string user = model.local_user;
    // The label is the author's name and the snippet, for example "Ana: see the report".
    Resource resource("chat.message:" + id, "chat.message",
                      model.person_name(message.author_id) + ": " + message_snippet(message));
    resource.add_action(make_operation_spec("open", "Reveal message", reveal(message, found.workspace)));
    // The new text is kept untrimmed, and the edit time is read when the action is invoked.
    resource.add_action(make_text_action_spec("edit", "Edit message", ActionParameter{"Message", "new text…"},
                                              [channel, id](std::string_view text) {
                                                  return ChatAction{ChatAction::EditMessage{
                                                      channel, id, std::string(text), orvo_base::wall_clock_seconds()}};
                                              }));
    // The emoji is trimmed, so " 👍 " and "👍" add the same reaction.
    resource.add_action(make_text_action_spec("react", "Add reaction", ActionParameter{"Emoji", "👍"},
                                              [channel, id, user](std::string_view text) {
                                                  return ChatAction{ChatAction::AddReaction{
                                                      channel, id, std::string(trim_white_space(text)), user}};
                                              }));
    if (message.pinned)
        resource.add_action(make_action_spec("unpin", "Unpin message", ChatAction{ChatAction::PinMessage{channel, id, false}}));
    else
        resource.add_action(make_action_spec("pin", "Pin message", ChatAction{ChatAction::PinMessage{channel, id, true}}));
    resource.add_action(make_action_spec("delete", "Delete message", ChatAction{ChatAction::DeleteMessage{channel, id}}));
    // Children are the attachment, if any, then one child per reaction in the message's order.
    if (message.attachment) resource.add_child(attachment_resource(found));
    for (const Reaction& reaction : message.reactions) resource.add_child(reaction_resource(found, reaction, user));
    return resource;
}

Resource people_resource() { return Resource("chat.people", "chat.people", "People"); }

// The id is matched against each known prefix in turn. An unknown prefix, or an entity that is no
// longer in the document, gives nullopt.
std::optional<Resource> resolve(const automerge::Document& doc, const Model& model, std::string_view id) {
    if (id == "chat.people") return people_resource();
    // Returns the part after the prefix, or nullopt when id does not start with it.
    auto rest_after = [&](std::string_view prefix) -> std::optional<std::string_view> {
        if (!id.starts_with(prefix)) return std::nullopt;
        return id.substr(prefix.size());
    };
    if (auto rest = rest_after("chat.workspace:")) {
        for (const Workspace& w : model.workspaces)
            if (w.id == *rest) return workspace_resource(w);
        return std::nullopt;
    }
    if (auto rest = rest_after("chat.channel:")) {
        if (const Channel* c = model.channel(*rest)) return channel_resource(doc, model, *c);
        return std::nullopt;
    }
    if (auto rest = rest_after("chat.category:")) {
        for (const Category& c : model.categories)
            if (c.id == *rest) return category_resource(c);
        return std::nullopt;
    }
    if (auto rest = rest_after("chat.person:")) {
        for (const Person& p : model.people)
            if (p.id == *rest) return person_resource(p);
        return std::nullopt;
    }
    if (auto rest = rest_after("chat.call:")) {
        const Channel* c = model.channel(*rest);
        // A call id is resolved only for a voice channel; a text channel's id under "chat.call:"
        // gives nullopt.
        if (c && c->kind == ChannelKind::Voice) return call_resource(doc, model, *c);
        return std::nullopt;
    }
    if (auto rest = rest_after("chat.attachment:")) {
        auto found = find_message_anywhere(doc, model, *rest);
        if (found && found->message.attachment) return attachment_resource(*found);
        return std::nullopt;
    }
    if (auto rest = rest_after("chat.reaction:")) {
        // Message ids hold no ":", so the first one ends the message id; the emoji may hold more.
        const size_t colon = rest->find(':');
        // For example, "chat.reaction:m_1:👍" splits into message "m_1" and emoji "👍". An id
        // without a colon is unresolvable.
        if (colon == std::string_view::npos) return std::nullopt;
        auto found = find_message_anywhere(doc, model, rest->substr(0, colon));
        if (!found) return std::nullopt;
        const std::string_view emoji = rest->substr(colon + 1);
        for (const Reaction& reaction : found->message.reactions)
            if (reaction.emoji == emoji) return reaction_resource(*found, reaction, model.local_user);
        return std::nullopt;
    }
    if (auto rest = rest_after("chat.message:")) {
        auto found = find_message_anywhere(doc, model, *rest);
        if (found) return message_resource(model, *found);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// Matching is by the spec id "delete" alone, whatever its payload is. The walk recurses through
// every child.
void mark_delete_actions_destructive(Resource& resource) {
    for (orvo_actions::ActionSpec& spec : resource.actions_mut())
        if (spec.id() == "delete" && !spec.is_destructive()) spec = spec.destructive();
    for (Resource& child : resource.children_mut()) mark_delete_actions_destructive(child);
}

std::vector<Resource> root_resources(const automerge::Document& doc, const ResourceSelection& selection,
                                     std::string_view local_user) {
    // Lists are positioned once here, so every builder below sees the same snapshot.
    const Model model(doc, local_user);
    std::vector<const Workspace*> workspaces;
    for (const Workspace& w : model.workspaces) workspaces.push_back(&w);
    // stable_partition moves the selected workspace to the front and keeps the others in their
    // order. If no workspace matches, the order is unchanged.
    std::stable_partition(workspaces.begin(), workspaces.end(),
                          [&](const Workspace* w) { return w->id == selection.workspace; });
    // Workspaces beyond kRootWorkspaceLimit are dropped after the selected one has been moved to
    // the front.
    if (workspaces.size() > kRootWorkspaceLimit) workspaces.resize(kRootWorkspaceLimit);

    std::vector<Resource> roots;
    // One budget is shared by the whole tree: each workspace, channel and category costs one.
    // Later workspaces may therefore get fewer children, or be left out once the budget is gone.
    size_t budget = kRootResourceBudget;
    for (const Workspace* workspace : workspaces) {
        if (budget == 0) break;
        --budget;
        // A workspace that takes the last unit of budget is still added, but with no children.
        Resource resource = workspace_resource(*workspace);
        // list_channels and list_categories are already sorted by position.
        for (const Channel& channel : model.channels) {
            if (budget == 0) break;
            if (channel.workspace_id != workspace->id) continue;
            resource.add_child(channel_resource(doc, model, channel));
            --budget;
        }
        // Categories are added after all of the workspace's channels, as siblings rather than
        // parents of them. When the budget runs short, categories are dropped first.
        for (const Category& category : model.categories) {
            if (budget == 0) break;
            if (category.workspace_id != workspace->id) continue;
            resource.add_child(category_resource(category));
            --budget;
        }
        mark_delete_actions_destructive(resource);
        roots.push_back(std::move(resource));
    }

    // The People node is not charged to the budget and is always appended, even when there are no
    // people. Only the first kRootPeopleLimit people become its children.
    Resource people = people_resource();
    for (size_t i = 0; i < model.people.size() && i < kRootPeopleLimit; ++i)
        people.add_child(person_resource(model.people[i]));
    roots.push_back(std::move(people));
    return roots;
}

std::optional<Resource> resource_by_id(const automerge::Document& doc, const ResourceSelection& selection,
                                       std::string_view local_user, std::string_view id) {
    // A fresh Model is read for every lookup, so each resolved resource reflects the document as
    // it is at that moment.
    const Model model(doc, local_user);
    std::optional<Resource> resource = resolve(doc, model, id);
    if (resource) mark_delete_actions_destructive(*resource);
    return resource;
}

}
